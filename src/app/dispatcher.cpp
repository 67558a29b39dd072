#include "app/dispatcher.h"

#include <algorithm>

namespace velmora::app {

bool dispatch_command(CommandCall& call) {
  const auto table = command_table();
  const auto entry =
      std::find_if(table.begin(), table.end(), [&](const CommandEntry& e) { return e.name == call.name(); });
  if (entry == table.end()) return false;
  if (entry->kind == CommandKind::kSync) {
    answer_even_if_thrown(call.responder(), "Command failed: ", [&] { entry->run(call); });
  } else {
    AppHandle& app = call.app();
    app.runtime().spawn([run = entry->run, task = std::move(call)]() mutable {
      answer_even_if_thrown(task.responder(), kTaskFailed, [&] { run(task); });
    });
  }
  return true;
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace velmora::app
