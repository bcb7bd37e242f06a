// How the framework answers a failure that its caller can recover from: a value or the reason
// there is none, or nothing but the reason. Failures nobody can recover from go to the
// application's fatal hook instead (see FrameworkBuilder::set_fatal_hook).
#pragma once

#include <string>

#include "src/base/result.h"

namespace framework {

// Why something did not happen, in words fit for a log line or the page.
struct Error {
  std::string message;
};

template <class T>
using Result = base::Result<T, Error>;

// Nothing when it worked, else the Error.
using Status = base::Result<void, Error>;

using base::fail;

}  // namespace framework
