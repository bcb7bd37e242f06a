#include "tools/sidecar-sim/knobs.h"

#include <charconv>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <utility>

#include "tools/sidecar-sim/log.h"

namespace kestrova::sim {

namespace {

const char* const PAGE_ORIGINS[] = {"kestrova://localhost", "http://kestrova.localhost"};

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

}  // namespace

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

}  // namespace kestrova::sim
