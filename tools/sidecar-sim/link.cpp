/*
 * Works out the state of a simulated link from the times of the last dial and hang-up. The public
 * methods take the mutex and pass the caller's clock reading on; the private helpers expect it to
 * be held already and must not lock it again.
 */
#include "tools/sidecar-sim/link.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace kestrova::sim {

namespace {

const char* const TUNNEL_NAME = "tun0";
const char* const TUNNEL_ADDRESS = "10.8.0.6/24";

// The interfaces the device reports once its link is up; the tunnel itself is listed too.
std::string device_interfaces() {
  nlohmann::ordered_json map;
  map[TUNNEL_NAME] = TUNNEL_ADDRESS;
  map["lan0"] = "192.168.1.20/24";
  map["wwan0"] = "100.71.4.9/30";
  return map.dump();
}

std::string tunnel_only() {
  nlohmann::ordered_json map;
  map[TUNNEL_NAME] = TUNNEL_ADDRESS;
  return map.dump();
}

}  // namespace

void SimulatedLink::dial(std::string ip, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  ip_ = std::move(ip);
  dialed_at_ = now;
  hung_up_at_.reset();
}

void SimulatedLink::hangup(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  settle(now);
  if (dialed_at_ && !hung_up_at_) hung_up_at_ = now;
}

void SimulatedLink::drop() {
  std::lock_guard lock(mutex_);
  dialed_at_.reset();
  hung_up_at_.reset();
}

LinkStatus SimulatedLink::status(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  return status_locked(now);
}

std::string SimulatedLink::phase(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const LinkStatus current = status_locked(now);  // also ends a hang-up whose stage is over
  if (!dialed_at_) return "down";
  if (hung_up_at_) return "hanging-up";
  return current.p == 1 ? "up" : "dialing";
}

// A hang-up whose stage has run out leaves the link down for good.
void SimulatedLink::settle(Clock::time_point now) {
  if (hung_up_at_ && now - *hung_up_at_ >= stage_) {
    dialed_at_.reset();
    hung_up_at_.reset();
  }
}

LinkStatus SimulatedLink::status_locked(Clock::time_point now) {
  settle(now);
  if (!dialed_at_) return {};
  // During a hang-up the state is frozen at the moment it began. With stages of 1500 ms, a hang-up
  // 2000 ms after the dial keeps O at 1 and P at 0 until 3500 ms, when settle clears both times.
  return status_at(hung_up_at_ ? *hung_up_at_ : now);
}

LinkStatus SimulatedLink::status_at(Clock::time_point at) const {
  const auto elapsed = at - *dialed_at_;
  LinkStatus status;
  if (elapsed >= stage_) {
    status.o = 1;
    status.interfaces = tunnel_only();
  }
  // Overwrites the tunnel-only map set above: with stages of 1500 ms that happens 3000 ms after
  // the dial.
  if (reaches_device_ && elapsed >= 2 * stage_) {
    status.p = 1;
    status.interfaces = device_interfaces();
    status.device_ip = ip_;
  }
  return status;
}

}  // namespace kestrova::sim
