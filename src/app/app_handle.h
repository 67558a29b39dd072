// The application as the commands see it: its configuration, directories, shared state, the
// asynchronous runtime, the desktop shell and the printers.
#pragma once

#include <memory>
#include <mutex>

#include "app/config.h"
#include "app/runtime.h"
#include "app/state_registry.h"
#include "platform/app_directories.h"
#include "platform/printers.h"
#include "platform/shell.h"

namespace velmora::app {

class AppHandle {
 public:
  AppHandle(const AppConfig& config, std::shared_ptr<platform::Shell> shell,
            std::shared_ptr<platform::Printers> printers)
      : config_(config),
        directories_(config.identity.identifier),
        shell_(std::move(shell)),
        printers_(std::move(printers)) {}

  const AppConfig& config() const { return config_; }
  const platform::AppDirectories& directories() const { return directories_; }
  platform::Shell& shell() const { return *shell_; }
  std::shared_ptr<platform::EventSink> events() const { return shell_; }
  // Any thread: the printer commands run on the event loop and on the workers alike.
  platform::Printers& printers() const { return *printers_; }
  // Event-loop thread only.
  std::shared_ptr<platform::Window> main_window() const { return shell_->window(config_.main_window.label); }
  StateRegistry& state() { return state_; }

  // Created by the first task that needs it.
  Runtime& runtime() {
    std::call_once(runtime_once_, [this] { runtime_ = std::make_unique<Runtime>(); });
    return *runtime_;
  }

 private:
  const AppConfig& config_;
  platform::AppDirectories directories_;
  std::shared_ptr<platform::Shell> shell_;
  std::shared_ptr<platform::Printers> printers_;
  StateRegistry state_;
  std::once_flag runtime_once_;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace velmora::app
