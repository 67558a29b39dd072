// The shared-state registry: at most one value per type, handed to the commands that ask for it.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace velmora::app {

class StateRegistry {
 public:
  // Registers `value` unless a value of its type is registered already; that one is kept and
  // false is answered.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard guard(mutex_);
    return values_.try_emplace(typeid(T), std::move(value)).second;
  }

  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard guard(mutex_);
    const auto it = values_.find(typeid(T));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace velmora::app
