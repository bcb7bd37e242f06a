#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::sim {

using Ms = std::chrono::milliseconds;

// The misbehaviours and settings the KSIM_* variables ask for (README.md lists them).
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

// From the environment; a number that does not parse is ignored with a warning.
Knobs read_knobs();

}  // namespace kestrova::sim
