/*
 * Finds the named command in the table, or returns false. A sync entry runs at once under
 * answer_even_if_thrown. A task entry moves the call into a runtime task, which leaves the
 * caller's call moved-from.
 */
#include "app/dispatcher.h"

namespace velmora::app {

bool dispatch_command(CommandCall& call) {
  const CommandEntry* entry = find_command(call.name());
  if (!entry) return false;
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
