// The state slots that commands receive under the argument key `state`.
#pragma once

#include <memory>

#include "app/state_registry.h"
#include "http_server/app_state.h"
#include "http_server/upload_server.h"
#include "photo_db/photo_database.h"
#include "support/guarded.h"

namespace velmora::app {

// The upload servers and the state the running one serves with, behind an asynchronous mutex;
// registered with none at start.
using ServerSlot = Guarded<http_server::UploadServers>;

// The photo library's database behind its asynchronous mutex; registered by the first successful
// init_photo_database.
using DatabaseSlot = Guarded<photo_db::PhotoDatabase>;

// Registers the server slot with no server; answers it, through which the program stops every
// server at its end.
inline std::shared_ptr<ServerSlot> manage_server_slot(StateRegistry& registry) {
  registry.manage(ServerSlot::create({}));
  return registry.get<ServerSlot>();
}

}  // namespace velmora::app
