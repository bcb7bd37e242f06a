#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace kestrova::sim {

// What POST /ping reports of the link.
struct LinkStatus {
  int o = 0;
  int p = 0;
  std::string interfaces = "{}";  // JSON text of the interface map
  std::string device_ip;          // empty unless the device link is up
};

// The VPN link as the page sees it. Nothing runs in the background: every question works the
// answer out from the time of the last dial or hang-up, so the stages move on by themselves.
class SimulatedLink {
 public:
  using Clock = std::chrono::steady_clock;

  // `reaches_device` false: the tunnel comes up, the device link never does.
  SimulatedLink(std::chrono::milliseconds stage, bool reaches_device = true)
      : stage_(stage), reaches_device_(reaches_device) {}

  // Stage 0: tunnel being set up; one stage later O is 1; another stage later P is 1 too.
  void dial(std::string ip, Clock::time_point now);
  // The link keeps what it had for one more stage, then is down; a repeated hang-up does not
  // restart that stage.
  void hangup(Clock::time_point now);
  // Down at once.
  void drop();

  LinkStatus status(Clock::time_point now);
  // "down", "dialing", "up" or "hanging-up".
  std::string phase(Clock::time_point now);

 private:
  LinkStatus status_locked(Clock::time_point now);
  LinkStatus status_at(Clock::time_point at) const;
  void settle(Clock::time_point now);

  const std::chrono::milliseconds stage_;
  const bool reaches_device_;
  std::mutex mutex_;
  std::string ip_;
  std::optional<Clock::time_point> dialed_at_;
  std::optional<Clock::time_point> hung_up_at_;
};

}  // namespace kestrova::sim
