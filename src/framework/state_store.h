// Values that live as long as the application, one per type. Safe from any thread; a stored
// value keeps its address until the application ends.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace framework {

class StateStore {
 public:
  // Stores `value` unless a value of the same type is already there. Answers whether it was
  // stored; a refused value is released before this returns.
  template <class T>
  bool put_state(T value) {
    auto holder = std::make_unique<Holder<T>>(std::move(value));
    std::lock_guard lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(holder)).second;
  }

  // The stored value of type T, or nullptr when none was put.
  template <class T>
  T* get_state() {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : &static_cast<Holder<T>*>(it->second.get())->value;
  }

 private:
  struct Base {
    virtual ~Base() = default;
  };
  template <class T>
  struct Holder final : Base {
    explicit Holder(T v) : value(std::move(v)) {}
    T value;
  };

  std::mutex mutex_;
  std::unordered_map<std::type_index, std::unique_ptr<Base>> values_;
};

}  // namespace framework
