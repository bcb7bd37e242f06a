// Kestrova's build-time application context.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "src/framework/context.h"

namespace kestrova {

inline constexpr std::string_view PRODUCT_NAME = "Kestrova";
inline constexpr std::string_view APP_VERSION = "9.4.0";
inline constexpr std::string_view APP_IDENTIFIER = "com.dalvern.kestrova";

// The constants that need a parse while the context is built. They are fixed for the program;
// tests hand in broken ones to see the build stop.
struct ContextConstants {
  std::string_view dev_url = "http://localhost:1420/";
  std::string_view version = APP_VERSION;
};

// The build stopped: a constant did not parse. Unwinds whatever was built so far.
class ContextBuildPanic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

framework::AppContext build_app_context(framework::WebAssetSet assets,
                                        const ContextConstants& constants = ContextConstants{});

}  // namespace kestrova
