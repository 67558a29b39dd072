// The one answer of a command call: a JSON result or an error text.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "support/json.h"
#include "support/result.h"

namespace velmora::app {

using Reply = Result<Json>;

// Settles a call exactly once, from any thread; copies share the call, later answers are dropped.
// The deliverer decides on which thread the page hears it.
class Responder {
 public:
  using Deliver = std::function<void(Reply)>;

  explicit Responder(Deliver deliver) : state_(std::make_shared<State>(std::move(deliver))) {}

  void answer(Reply reply) const {
    if (state_->answered.exchange(true)) return;
    state_->deliver(std::move(reply));
  }

 private:
  struct State {
    explicit State(Deliver d) : deliver(std::move(d)) {}
    std::atomic<bool> answered{false};
    Deliver deliver;
  };
  std::shared_ptr<State> state_;
};

// Runs `body`, which answers through `responder`. Whatever it throws (memory running out, a
// library's exception) goes no further: the call is answered with `prefix` and what was thrown,
// unless it was answered already.
template <class Body>
void answer_even_if_thrown(const Responder& responder, std::string_view prefix, Body&& body) noexcept {
  const auto answer_failure = [&](const char* what) noexcept {
    try {
      responder.answer(fail(std::string(prefix) + what));
    } catch (...) {  // no memory even for the text: the unsettled call is rejected when it goes
    }
  };
  try {
    std::forward<Body>(body)();
  } catch (const std::exception& error) {
    answer_failure(error.what());
  } catch (...) {
    answer_failure("unknown exception");
  }
}

// The answer of a task that ended by throwing, as the runtime words a job without a result.
inline constexpr std::string_view kTaskFailed = "Task join error: ";

}  // namespace velmora::app
