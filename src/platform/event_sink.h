#pragma once

#include <string>

#include "support/json.h"

namespace velmora::platform {

// Sends named events to every listener of the page. Callable from any thread; delivery happens on
// the window's event-loop thread, and a failed delivery is dropped.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& event, const Json& payload) = 0;
};

}  // namespace velmora::platform
