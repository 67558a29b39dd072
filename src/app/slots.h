// The state slots that commands receive under the argument key `state`.
#pragma once

#include <optional>

#include "http_server/app_state.h"
#include "support/guarded.h"

namespace velmora::app {

// The upload server's state behind an asynchronous mutex; registered empty at start.
using ServerSlot = Guarded<std::optional<http_server::AppState>>;

}  // namespace velmora::app
