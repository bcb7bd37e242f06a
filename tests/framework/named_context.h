// The context of the application these tests stand in for: it names its page origin and page
// globals itself, as the host does.
#pragma once

#include "src/framework/testing.h"

namespace framework::test_context {

inline AppContext named_context() {
  auto context = testing::minimal_context();
  context.config.page = {"kestrova", "kestrova", "__KESTROVA_BRIDGE__", "__KESTROVA_EMIT__"};
  return context;
}

}  // namespace framework::test_context
