#include "tools/sidecar-sim/routes.h"

#include <algorithm>
#include <string>
#include <thread>

#include "tools/sidecar-sim/log.h"

namespace kestrova::sim {

void Simulator::reply(Response& res, int status, const Json& body) const {
  res.status = status;
  if (knobs_.non_json) {
    res.set_content("sidecar simulator: this answer is not JSON", "text/plain");
  } else {
    res.set_content(body.dump(), "application/json");
  }
}

bool Simulator::origin_allowed(const std::string& origin) const {
  return std::find(knobs_.origins.begin(), knobs_.origins.end(), origin) != knobs_.origins.end();
}

void Simulator::add_cors(const Request& req, Response& res) const {
  if (knobs_.no_cors) return;
  res.set_header("Vary", "Origin");
  if (!req.has_header("Origin")) return;
  const auto origin = req.get_header_value("Origin");
  if (!origin_allowed(origin)) {
    warn("origin " + printable(origin) + " is not allowed");
    return;
  }
  res.set_header("Access-Control-Allow-Origin", origin);
  if (req.method == "OPTIONS") {
    res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "Content-Type");
  }
}

void Simulator::node(const Request& req, Response& res) {
  const Json body = Json::parse(req.body, nullptr, false);
  const auto command = body.is_object() ? body.value("command", Json()) : Json();
  if (command == "dial") {
    const auto ip = body.value("ip", Json());
    if (!ip.is_string() || ip.get_ref<const std::string&>().empty()) {
      warn("dial without an address");
      reply(res, 400, {{"error", "dial needs an ip"}});
      return;
    }
    info("dial " + printable(ip.get_ref<const std::string&>()));
    link_.dial(ip.get<std::string>(), SimulatedLink::Clock::now());
  } else if (command == "hangup") {
    info("hang-up");
    link_.hangup(SimulatedLink::Clock::now());
  } else {
    warn("POST /node without a known command");
    reply(res, 400, {{"error", "unknown command"}});
    return;
  }
  reply(res, 200, {{"ok", true}});
}

void Simulator::device_ping(Response& res) {
  if (knobs_.device_ping_fails) {
    warn("device ping fails, as KSIM_DEVICE_PING_FAIL asks");
    res.status = 500;
    res.set_content("sidecar simulator: device ping failed", "text/plain");
    return;
  }
  if (link_.status(SimulatedLink::Clock::now()).p != 1) {
    reply(res, 200, {{"ms", nullptr}});
    return;
  }
  std::lock_guard lock(mutex_);
  reply(res, 200, {{"ms", std::uniform_int_distribution<int>(14, 95)(random_)}});
}

// Fails as a broken service would, like the device ping: an error status with a body that is not
// JSON.
void Simulator::ping(Response& res) {
  const auto status = link_.status(SimulatedLink::Clock::now());
  {
    std::lock_guard lock(mutex_);
    if (knobs_.ping_fails_after_up && pings_up_ >= *knobs_.ping_fails_after_up) {
      warn("ping fails, as KSIM_PING_FAIL_AFTER_UP asks");
      res.status = 500;
      res.set_content("sidecar simulator: ping failed", "text/plain");
      return;
    }
    if (status.p == 1) ++pings_up_;
  }
  reply(
      res, 200,
      {{"O", status.o}, {"P", status.p}, {"N", status.interfaces}, {"deviceIp", status.device_ip}});
}

void Simulator::shutdown(Response& res) {
  reply(res, 200, {{"ok", true}});
  if (knobs_.ignore_shutdown) {
    info("shutdown requested; ignored, as KSIM_IGNORE_SHUTDOWN asks");
    return;
  }
  info("shutdown requested");
  std::lock_guard lock(mutex_);
  shutdown_asked_ = true;
  shutdown_cv_.notify_all();
}

void Simulator::upload_certificate(const Request& req, Response& res) {
  if (!req.has_file("filetoupload") || req.get_file_value("filetoupload").content.empty()) {
    warn("key upload without a non-empty part \"filetoupload\"");
    reply(res, 400, {{"error", "no key file"}});
    return;
  }
  const auto size = req.get_file_value("filetoupload").content.size();
  {
    std::lock_guard lock(mutex_);
    has_certificate_ = true;
  }
  info("key file received (" + std::to_string(size) + " bytes)");
  reply(res, 200, {{"ok", true}});
}

void Simulator::credentials(const Request& req, Response& res) {
  const Json body = Json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.value("email", Json()).is_string() ||
      !body.value("password", Json()).is_string()) {
    warn("POST /credentials without email and password");
    reply(res, 400, {{"error", "email and password needed"}});
    return;
  }
  // The password stays out of the log and out of memory: nothing here needs it later.
  info("credentials received for " + printable(body["email"].get<std::string>()));
  reply(res, 200, {{"ok", true}});
}

void Simulator::get_client(const Request& req, Response& res) {
  if (req.get_param_value("method") != "getClient") {
    warn("cloud request with an unknown method");
    reply(res, 400, {{"error", "unknown method"}});
    return;
  }
  const auto email = req.get_param_value("email");
  if (email != knobs_.demo_email || req.get_param_value("password") != knobs_.demo_password) {
    warn("cloud sign-in refused for " + printable(email));
    reply(res, 401, {{"error", "bad credentials"}});
    return;
  }
  info("cloud sign-in for " + printable(email));
  reply(res, 200, devices_);
}

void Simulator::install(httplib::Server& server) {
  server.set_pre_routing_handler([this](const Request&, Response&) {
    if (knobs_.slow.count() > 0) std::this_thread::sleep_for(knobs_.slow);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Runs for every answer, errors and unknown paths included.
  server.set_post_routing_handler(
      [this](const Request& req, Response& res) { add_cors(req, res); });
  server.set_logger([](const Request& req, const Response& res) {
    info(req.method + " " + printable(req.path) + " " + std::to_string(res.status));
  });

  server.Options(".*", [](const Request&, Response& res) { res.status = 204; });
  server.Get("/status", [this](const Request&, Response& res) {
    reply(
        res, 200,
        {{"service", "kestrova-sidecar-sim"}, {"link", link_.phase(SimulatedLink::Clock::now())}});
  });
  server.Post("/ping", [this](const Request&, Response& res) { ping(res); });
  server.Post("/node", [this](const Request& req, Response& res) { node(req, res); });
  server.Get("/device-ping", [this](const Request&, Response& res) { device_ping(res); });
  server.Get("/hascertificate", [this](const Request&, Response& res) {
    std::lock_guard lock(mutex_);
    reply(res, 200, {{"certificate", has_certificate_}});
  });
  server.Post("/uploadcertificate",
              [this](const Request& req, Response& res) { upload_certificate(req, res); });
  server.Post("/credentials", [this](const Request& req, Response& res) { credentials(req, res); });
  server.Post("/fulldisconnect", [this](const Request&, Response& res) {
    info("full disconnect");
    link_.drop();
    reply(res, 200, {{"ok", true}});
  });
  server.Post("/cloud/getClient",
              [this](const Request& req, Response& res) { get_client(req, res); });
  server.Post("/shutdown", [this](const Request&, Response& res) { shutdown(res); });
}

void Simulator::wait_for_shutdown() {
  std::unique_lock lock(mutex_);
  shutdown_cv_.wait(lock, [this] { return shutdown_asked_; });
}

}  // namespace kestrova::sim
