// How an operation answers when it can fail in a way its caller can recover from: the value, or
// the reason there is none. Every layer answers this way, with its own reason type (the system's
// std::error_code in the platform, the framework's Error above it). Failures nobody can recover
// from end the process through the program's one fatal path instead.
//
// It reads like C++23's std::expected (has_value, value, error, operator*, and fail() for
// std::unexpected), so callers would not change if it became that. It is a class of ours
// because the one clang on the build machine (which clang-tidy runs on) does not see the
// standard library's std::expected.
#pragma once

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

// The reason, on its way into a Result.
template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return {std::forward<E>(error)};
}

namespace detail {

// U makes a T; a Result of its own type is not a value of it, so copies and moves keep to the
// Result's own constructors.
template <class U, class T, class Self>
concept value_for = std::constructible_from<T, U&&> && !std::same_as<std::remove_cvref_t<U>, Self>;

template <class G, class E>
concept reason_for = std::constructible_from<E, G&&>;

}  // namespace detail

template <class T, class E>
class Result {
 public:
  template <detail::value_for<T, Result> U = T>
  Result(U&& value)  // NOLINT(bugprone-forwarding-reference-overload): constrained above
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <detail::reason_for<E> G>
  Result(Failure<G> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // The value; asking a failed result for it throws std::bad_variant_access.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  // Unchecked: only once has_value() said so.
  T& operator*() & { return *std::get_if<0>(&state_); }
  const T& operator*() const& { return *std::get_if<0>(&state_); }
  T&& operator*() && { return std::move(*std::get_if<0>(&state_)); }
  T* operator->() { return std::get_if<0>(&state_); }
  const T* operator->() const { return std::get_if<0>(&state_); }

  // The reason; only once has_value() said there is none.
  E& error() & { return *std::get_if<1>(&state_); }
  const E& error() const& { return *std::get_if<1>(&state_); }
  E&& error() && { return std::move(*std::get_if<1>(&state_)); }

 private:
  std::variant<T, E> state_;
};

// Nothing when it worked, else the reason.
template <class E>
class Result<void, E> {
 public:
  Result() = default;
  template <detail::reason_for<E> G>
  Result(Failure<G> failure) : error_(std::move(failure.error)) {}

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }

  // The reason; only once has_value() said there is none.
  E& error() & { return *error_; }
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

}  // namespace base
