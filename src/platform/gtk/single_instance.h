// One running instance per user: a lock file and a Unix socket in the runtime directory, both
// named after the application identifier. A later start hands its working directory and arguments
// to the running instance instead of opening a window of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::platform::gtk {

struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
};

class SingleInstance {
 public:
  enum class Role {
    kFirst,      // this process holds the lock and receives hand-overs
    kHandedOver  // another instance runs and has been told; end this process
  };

  SingleInstance(const std::filesystem::path& directory, const std::string& identifier);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Takes the lock, or hands `hand_over` to the instance that holds it. When that instance cannot
  // be reached, this one starts as a first instance after all.
  Role acquire(const HandOver& hand_over);

  // Receives hand-overs on the main loop once it runs; call after acquire() answered kFirst.
  void listen(std::function<void(HandOver)> on_second_instance);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::platform::gtk
