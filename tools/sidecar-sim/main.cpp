// A stand-in for the VPN service: it serves the sidecar API on the service's fixed loopback
// address, so the program, the page and their tests run without the real thing. KSIM_* variables
// turn on the misbehaviours the tests need (see README.md).

#include "tools/sidecar-sim/demo_devices.h"
#include "tools/sidecar-sim/link.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wshadow"
#include <httplib.h>
#pragma GCC diagnostic pop

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kestrova::sim {

namespace {

using Ms = std::chrono::milliseconds;
using Json = nlohmann::ordered_json;

const char* const LISTEN_HOST = "127.0.0.1";
const int LISTEN_PORT = 47821;
const char* const PAGE_ORIGINS[] = {"kestrova://localhost", "http://kestrova.localhost"};

// The host forwards our output line by line, so every line goes out whole and at once.
std::mutex log_mutex;

void log_to(std::FILE* stream, const std::string& line) {
  const std::string text = "[ksim] " + line + "\n";
  std::lock_guard lock(log_mutex);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

void info(const std::string& line) { log_to(stdout, line); }
void warn(const std::string& line) { log_to(stderr, "warning: " + line); }

// Request text goes into the log; a line break in it would forge a line of its own.
std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool env_flag(const char* name) { return env(name) == "1"; }

std::optional<long> env_number(const char* name, long min, long max) {
  const auto value = env(name);
  if (!value) return std::nullopt;
  long number = 0;
  const char* end = value->data() + value->size();
  const auto [stop, error] = std::from_chars(value->data(), end, number);
  if (error != std::errc() || stop != end || number < min || number > max) {
    warn(std::string(name) + "=" + printable(*value) + " is out of range; ignored");
    return std::nullopt;
  }
  return number;
}

Ms env_ms(const char* name, Ms fallback) {
  const auto number = env_number(name, 0, 24L * 60 * 60 * 1000);
  return number ? Ms(*number) : fallback;
}

std::vector<std::string> split_list(std::string_view list) {
  std::vector<std::string> items;
  while (!list.empty()) {
    const auto comma = list.find(',');
    auto item = list.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (!item.empty()) items.emplace_back(item);
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return items;
}

struct Knobs {
  Ms listen_delay{0};
  bool never_listen = false;
  std::optional<long> exit_early;
  Ms slow{0};
  bool no_cors = false;
  bool non_json = false;
  bool invalid_utf8 = false;
  std::optional<std::string> devices_file;
  Ms stage{1500};
  bool certificate = false;
  std::vector<std::string> origins;
  std::string demo_email;
  std::string demo_password;
  bool dial_never_up = false;
  bool device_ping_fails = false;
  std::optional<long> ping_fails_after_up;
  bool ignore_shutdown = false;
};

Knobs read_knobs() {
  Knobs knobs;
  knobs.listen_delay = env_ms("KSIM_LISTEN_DELAY_MS", Ms(0));
  knobs.never_listen = env_flag("KSIM_NEVER_LISTEN");
  knobs.exit_early = env_number("KSIM_EXIT_EARLY", 0, 255);
  knobs.slow = env_ms("KSIM_SLOW_MS", Ms(0));
  knobs.no_cors = env_flag("KSIM_NO_CORS");
  knobs.non_json = env_flag("KSIM_NON_JSON");
  knobs.invalid_utf8 = env_flag("KSIM_INVALID_UTF8");
  knobs.devices_file = env("KSIM_DEVICES");
  knobs.stage = env_ms("KSIM_STAGE_MS", Ms(1500));
  knobs.certificate = env_flag("KSIM_CERTIFICATE");
  knobs.origins.assign(std::begin(PAGE_ORIGINS), std::end(PAGE_ORIGINS));
  for (auto& origin : split_list(env("KSIM_ALLOW_ORIGINS").value_or(""))) {
    knobs.origins.push_back(std::move(origin));
  }
  knobs.demo_email = env("KSIM_DEMO_EMAIL").value_or("demo@kestrova.test");
  knobs.demo_password = env("KSIM_DEMO_PASSWORD").value_or("demo-password");
  knobs.dial_never_up = env_flag("KSIM_DIAL_NEVER_UP");
  knobs.device_ping_fails = env_flag("KSIM_DEVICE_PING_FAIL");
  knobs.ping_fails_after_up = env_number("KSIM_PING_FAIL_AFTER_UP", 0, 1000000);
  knobs.ignore_shutdown = env_flag("KSIM_IGNORE_SHUTDOWN");
  return knobs;
}

std::optional<Json> load_devices(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  Json devices = Json::parse(file, nullptr, false);
  if (devices.is_discarded()) return std::nullopt;
  return devices;
}

class Simulator {
 public:
  Simulator(Knobs knobs, Json devices)
      : knobs_(std::move(knobs)),
        devices_(std::move(devices)),
        link_(knobs_.stage, !knobs_.dial_never_up),
        has_certificate_(knobs_.certificate),
        random_(std::random_device{}()) {}

  void install(httplib::Server& server);
  void wait_for_shutdown();

 private:
  using Request = httplib::Request;
  using Response = httplib::Response;

  void reply(Response& res, int status, const Json& body) const;
  void add_cors(const Request& req, Response& res) const;
  bool origin_allowed(const std::string& origin) const;

  void node(const Request& req, Response& res);
  void device_ping(Response& res);
  void ping(Response& res);
  void shutdown(Response& res);
  void upload_certificate(const Request& req, Response& res);
  void credentials(const Request& req, Response& res);
  void get_client(const Request& req, Response& res);

  const Knobs knobs_;
  const Json devices_;
  SimulatedLink link_;

  std::mutex mutex_;  // guards what follows
  bool has_certificate_;
  std::mt19937 random_;
  long pings_up_ = 0;  // /ping answers so far that reported the device link up
  bool shutdown_asked_ = false;
  std::condition_variable shutdown_cv_;
};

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

int run() {
  // Whoever reads our output may go away first; that must not end us.
  std::signal(SIGPIPE, SIG_IGN);
  const Knobs knobs = read_knobs();

  if (knobs.invalid_utf8) {
    static const char BROKEN[] = "[ksim] bytes that are not UTF-8: \xff\xfe\xc3\x28 end\n";
    std::fwrite(BROKEN, 1, sizeof BROKEN - 1, stdout);
    std::fflush(stdout);
    log_to(stderr, "a plain line on standard error after the broken one");
  }
  info("sidecar simulator starting, pid " + std::to_string(getpid()));
  if (knobs.exit_early) {
    info("exiting early with code " + std::to_string(*knobs.exit_early));
    return static_cast<int>(*knobs.exit_early);
  }

  Json devices = demo_devices();
  if (knobs.devices_file) {
    auto loaded = load_devices(*knobs.devices_file);
    if (!loaded) {
      warn("cannot read JSON from KSIM_DEVICES=" + printable(*knobs.devices_file));
      return 2;
    }
    devices = std::move(*loaded);
  }

  if (knobs.listen_delay.count() > 0) {
    info("waiting " + std::to_string(knobs.listen_delay.count()) + " ms before listening");
    std::this_thread::sleep_for(knobs.listen_delay);
  }
  if (knobs.never_listen) {
    info("never listening, as KSIM_NEVER_LISTEN asks");
    for (;;) pause();
  }

  Simulator simulator(knobs, std::move(devices));
  httplib::Server server;
  // The library's default shares the port with any other listener (SO_REUSEPORT), so a second
  // simulator would not notice that the address is taken. SO_REUSEADDR alone refuses a second
  // listener yet lets a new simulator bind while connections of the last one linger in TIME_WAIT.
  server.set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  simulator.install(server);
  if (!server.bind_to_port(LISTEN_HOST, LISTEN_PORT)) {
    warn("cannot listen on " + std::string(LISTEN_HOST) + ":" + std::to_string(LISTEN_PORT));
    return 1;
  }
  // Ends the process rather than stopping the server: an idle keep-alive connection of the page
  // would hold a clean stop for seconds, and the host ends us 600 ms after asking anyway.
  std::thread([&simulator] {
    simulator.wait_for_shutdown();
    std::this_thread::sleep_for(Ms(100));  // lets the answer go out first
    info("exiting");
    std::_Exit(0);
  }).detach();
  info("listening on " + std::string(LISTEN_HOST) + ":" + std::to_string(LISTEN_PORT));
  server.listen_after_bind();
  warn("server stopped");
  return 1;
}

}  // namespace

}  // namespace kestrova::sim

// An exception that escapes ends the simulator through std::terminate, loudly, as a test wants.
int main() { return kestrova::sim::run(); }  // NOLINT(bugprone-exception-escape)
