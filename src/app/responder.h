// The one answer of a command call: a JSON result or an error text.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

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

}  // namespace velmora::app
