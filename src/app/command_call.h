// One call of a command from the page: its name, its arguments and the way to answer it. The
// argument readers word every argument error the way the page expects them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/responder.h"
#include "platform/window.h"
#include "support/json_read.h"

namespace velmora::app {

class CommandCall {
 public:
  // `args` is the call's JSON argument object; nothing when the page sent raw bytes instead.
  CommandCall(std::string name, std::optional<Json> args, AppHandle& app,
              std::shared_ptr<platform::Window> calling_window, Responder responder)
      : name_(std::move(name)),
        args_(std::move(args)),
        app_(&app),
        calling_window_(std::move(calling_window)),
        responder_(std::move(responder)) {}

  const std::string& name() const { return name_; }
  AppHandle& app() const { return *app_; }
  const std::shared_ptr<platform::Window>& calling_window() const { return calling_window_; }
  const Responder& responder() const { return responder_; }
  void answer(Reply reply) const { responder_.answer(std::move(reply)); }

  Result<std::string> text(std::string_view key) const { return read(key, json_read::text); }
  Result<bool> boolean(std::string_view key) const { return read(key, json_read::boolean); }
  Result<std::uint16_t> u16(std::string_view key) const { return read(key, json_read::u16); }

  // The value under `key` read by `reader`; its failure becomes the argument error for `key`.
  template <class T>
  Result<T> read(std::string_view key, Result<T> (*reader)(const Json&)) const {
    auto value = lookup(key);
    if (!value) return fail(std::move(value).error());
    auto converted = reader(**value);
    if (!converted) return fail(argument_error(key, converted.error()));
    return converted;
  }

  // The registered state of type T, or the not-ready error.
  template <class T>
  Result<std::shared_ptr<T>> state() const {
    auto value = app_->state().get<T>();
    if (!value) return fail(not_ready_error());
    return value;
  }

 private:
  Result<const Json*> lookup(std::string_view key) const;
  std::string argument_error(std::string_view key, std::string_view cause) const;
  std::string not_ready_error() const;

  std::string name_;
  std::optional<Json> args_;
  AppHandle* app_;
  std::shared_ptr<platform::Window> calling_window_;
  Responder responder_;
};

}  // namespace velmora::app
