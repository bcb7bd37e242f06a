/*
 * Builds the fixed demo data that the simulator serves after a cloud sign-in, unless a file
 * replaces it. The data is put together anew at each call and keeps no state. Members stay in the
 * order written here, because ordered_json does not sort them.
 */
#include "tools/sidecar-sim/demo_devices.h"

namespace kestrova::sim {

namespace {

// The status is the string "1" or "0", not a number or a boolean; the simulator's test compares it
// as a string.
nlohmann::ordered_json box(const char* path, const char* name, const char* link, const char* ip,
                           bool online) {
  return {{"type", "box"}, {"path", path}, {"name", name},
          {"link", link},  {"ip", ip},     {"status", online ? "1" : "0"}};
}

}  // namespace

nlohmann::ordered_json demo_devices() {
  // The first path component is the account's own name; only what follows it makes groups.
  nlohmann::ordered_json own = nlohmann::ordered_json::array({
      box("Demo Works", "Office gateway", "9c41d07e2b6a5f13", "10.20.0.2", true),
      box("Demo Works||Plant North", "Pump station 1", "3f8a1c95e07b2d64", "10.20.0.11", true),
      box("Demo Works||Plant North", "Pump station 2", "b27e90d4c1a8f536", "10.20.0.12", false),
      box("Demo Works||Plant North||Line 1", "Press controller", "5d0c3b8e7f12a946", "10.20.0.13",
          true),
      box("Demo Works||Plant North||Line 1", "Packing robot", "e61f4a2c9b3d07d8", "10.20.0.14",
          false),
      box("Demo Works||Plant South", "Boiler house", "0a9d7e3f5c6b4128", "10.20.0.21", false),
      {{"type", "user"}, {"path", "Demo Works"}, {"name", "Demo operator"}},
      {{"type", "folder"}, {"path", "Demo Works||Plant South"}, {"name", "Plant South"}},
  });
  // A partner's list: its devices join the groups of the same names.
  nlohmann::ordered_json partner = nlohmann::ordered_json::array({
      box("Partner Service||Plant North", "Remote HMI", "71b5e8d2a4f0c39e", "10.20.0.15", true),
      box("Partner Service||Warehouse", "Forklift charger", "c84e2f6a1d9b7053", "10.20.0.31", true),
      {{"type", "box"},
       {"path", nullptr},
       {"name", "Test bench"},
       {"link", "2e7d9a0b4c18f6e5"},
       {"ip", "10.20.0.99"},
       {"status", "1"}},
      {{"type", "camera"}, {"path", "Partner Service||Warehouse"}, {"name", "Dock camera"}},
  });
  // The lists stay separate inside an outer array, so a reader has to walk two levels. The items
  // cover nested groups, a null path and types other than "box", which the test looks for.
  return nlohmann::ordered_json::array({own, partner});
}

}  // namespace kestrova::sim
