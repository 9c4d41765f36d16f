// Managed state: one value per type, shared by everything that holds the ShellHandle.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace vordan::platform {

// A type-keyed map behind a mutex. Stored values keep their address for the life of the map,
// so a pointer from try_get is valid as long as the application lives. Any thread may call.
class StateMap {
 public:
  StateMap() = default;
  StateMap(const StateMap&) = delete;
  StateMap& operator=(const StateMap&) = delete;

  // Stores `value` when no value of type T is managed and returns true. Otherwise returns false and
  // destroys `value` only after the map's lock has been released, so a destructor that does real
  // work (stopping a child process) never runs under it.
  template <class T>
  bool manage(std::unique_ptr<T> value) {
    std::shared_ptr<void> holder(std::move(value));
    {
      std::lock_guard lock(mutex_);
      auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)), holder);
      if (inserted) return true;
    }
    holder.reset();  // the surplus value dies here, outside the lock
    return false;
  }

  template <class T>
  T* try_get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace vordan::platform
