#pragma once

#include <nlohmann/json.hpp>

namespace kestrova::sim {

// The answer of POST /cloud/getClient for the demo account: two lists of cloud items, online and
// offline devices in nested groups, and a few items that are not devices.
nlohmann::ordered_json demo_devices();

}  // namespace kestrova::sim
