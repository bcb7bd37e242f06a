// How an operation answers when it can fail in a way its caller can recover from: the value, or
// the reason there is none. Failures nobody can recover from end the process through the
// program's one fatal path instead.
#pragma once

#include <variant>

namespace base {

template <class T, class E>
using Result = std::variant<T, E>;

}  // namespace base
