// One call of a command from the page: its name, its arguments and the way to answer it. The
// argument readers word every argument error the way the page expects them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "app/app_handle.h"
#include "app/responder.h"
#include "platform/window.h"
#include "support/json_read.h"

namespace velmora::app {

// One argument of a command: its key and how its value is read.
template <class T>
struct Arg {
  std::string_view key;
  Result<T> (*read)(const Json&);
};

namespace arg {
constexpr Arg<std::string> text(std::string_view key) {
  return {key, json_read::text};
}
constexpr Arg<bool> boolean(std::string_view key) {
  return {key, json_read::boolean};
}
constexpr Arg<std::uint16_t> u16(std::string_view key) {
  return {key, json_read::u16};
}
}  // namespace arg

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

  // The values of the arguments described, read in their order; the first that cannot be read
  // gives the argument error for its key.
  template <class... T>
  Result<std::tuple<T...>> read(const Arg<T>&... args) const {
    std::optional<std::string> error;
    [[maybe_unused]] const auto next = [&]<class U>(const Arg<U>& arg) -> std::optional<U> {
      if (error) return std::nullopt;
      auto value = this->value(arg);
      if (!value) {
        error = std::move(value).error();
        return std::nullopt;
      }
      return std::move(*value);
    };
    // A braced list is evaluated in order, so the first argument's error is the one answered.
    std::tuple<std::optional<T>...> values{next(args)...};
    if (error) return fail(std::move(*error));
    return std::apply([](auto&... value) { return std::tuple<T...>(std::move(*value)...); }, values);
  }

  // The value of one argument; what cannot be read is the argument error for its key.
  template <class T>
  Result<T> value(const Arg<T>& arg) const {
    auto found = lookup(arg.key);
    if (!found) return fail(std::move(found).error());
    auto converted = arg.read(**found);
    if (!converted) return fail(argument_error(arg.key, converted.error()));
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

// Reads the arguments described and runs `body` with their values: the reply it gives answers the
// call (a body that gives nothing answers by itself, later). An argument that cannot be read is the
// answer instead, and `body` does not run.
template <class... T, class Body>
void with_arguments(CommandCall& call, const std::tuple<Arg<T>...>& described, Body&& body) {
  auto values = std::apply([&call](const auto&... arg) { return call.read(arg...); }, described);
  if (!values) return call.answer(fail(std::move(values).error()));
  if constexpr (std::is_void_v<decltype(std::apply(body, std::move(*values)))>) {
    std::apply(std::forward<Body>(body), std::move(*values));
  } else {
    call.answer(std::apply(std::forward<Body>(body), std::move(*values)));
  }
}

}  // namespace velmora::app
