// The state slots that commands receive under the argument key `state`.
#pragma once

#include <memory>
#include <optional>

#include "app/state_registry.h"
#include "http_server/app_state.h"
#include "http_server/upload_server.h"
#include "photo_db/photo_database.h"
#include "support/guarded.h"

namespace velmora::app {

// The upload server's state behind an asynchronous mutex; registered empty at start.
using ServerSlot = Guarded<std::optional<http_server::AppState>>;

// The photo library's database behind its asynchronous mutex; registered by the first successful
// init_photo_database.
using DatabaseSlot = Guarded<photo_db::PhotoDatabase>;

// Registers the server slot, empty, and beside it the one set of upload servers that the server
// commands start and stop (a second start replaces the slot's state while the first server still
// serves, and stopping must still reach that one). Answers the set registered, through which the
// program stops every server at its end.
inline std::shared_ptr<http_server::UploadServers> manage_server_slot(StateRegistry& registry) {
  registry.manage(ServerSlot::create(std::nullopt));
  registry.manage(std::make_shared<http_server::UploadServers>());
  return registry.get<http_server::UploadServers>();
}

}  // namespace velmora::app
