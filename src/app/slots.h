// The state slots that commands receive under the argument key `state`.
#pragma once

#include <optional>

#include "http_server/app_state.h"
#include "photo_db/photo_database.h"
#include "support/guarded.h"

namespace velmora::app {

// The upload server's state behind an asynchronous mutex; registered empty at start.
using ServerSlot = Guarded<std::optional<http_server::AppState>>;

// The photo library's database behind its asynchronous mutex; registered by the first successful
// init_photo_database.
using DatabaseSlot = Guarded<photo_db::PhotoDatabase>;

}  // namespace velmora::app
