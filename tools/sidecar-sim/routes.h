#pragma once

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <utility>

#include "tools/sidecar-sim/http.h"
#include "tools/sidecar-sim/knobs.h"
#include "tools/sidecar-sim/link.h"

namespace kestrova::sim {

using Json = nlohmann::ordered_json;

// The sidecar API's answers and the service state behind them: the link, the key file flag, the
// shutdown request. Request threads of the server call it at once.
class Simulator {
 public:
  Simulator(Knobs knobs, Json devices)
      : knobs_(std::move(knobs)),
        devices_(std::move(devices)),
        link_(knobs_.stage, !knobs_.dial_never_up),
        has_certificate_(knobs_.certificate),
        random_(std::random_device{}()) {}

  // Every route, the CORS headers, the slow-answer delay and the request log.
  void install(httplib::Server& server);
  // Returns once POST /shutdown has been asked (and is not ignored).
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

}  // namespace kestrova::sim
