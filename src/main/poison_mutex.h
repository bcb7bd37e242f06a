// A mutex with a poisoned flag: a thread that is unwound by an exception while it holds the lock
// leaves the guarded value in a state nobody vouches for, and every later taker is told so.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

namespace kestrova {

template <class T>
class PoisonMutex {
  struct Inner {
    std::mutex mutex;
    std::atomic<bool> poisoned{false};
    T value{};
  };

 public:
  class Guard {
   public:
    explicit Guard(Inner& inner)
        : inner_(&inner), lock_(inner.mutex), exceptions_at_lock_(std::uncaught_exceptions()) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (std::uncaught_exceptions() > exceptions_at_lock_) inner_->poisoned = true;
    }

    // The lock is held either way; a taker that sees this leaves the value alone.
    bool poisoned() const { return inner_->poisoned; }
    T& value() { return inner_->value; }

   private:
    Inner* inner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
  };

  PoisonMutex() : inner_(std::make_unique<Inner>()) {}
  PoisonMutex(PoisonMutex&&) noexcept = default;
  PoisonMutex& operator=(PoisonMutex&&) noexcept = default;

  Guard lock() { return Guard(*inner_); }

 private:
  // Held behind a pointer so the whole can be moved into its final place before anyone locks it.
  std::unique_ptr<Inner> inner_;
};

}  // namespace kestrova
