/*
 * Finds one argument in a call's JSON and words the argument and not-ready errors, each naming the
 * command.
 */
#include "app/command_call.h"

namespace velmora::app {

Result<const Json*> CommandCall::lookup(std::string_view key) const {
  // Without JSON, every key fails alike.
  if (!args_) {
    return fail(argument_error(key, "command " + name_ + " expected a value for key " + std::string(key) +
                                        " but the IPC call used a bytes payload"));
  }
  if (args_->is_object()) {
    if (const auto it = args_->find(key); it != args_->end()) return &*it;
  }
  // Arguments that are not an object land here too; key id on command x reads: invalid args `id`
  // for command `x`: command x missing required key id.
  return fail(argument_error(key, "command " + name_ + " missing required key " + std::string(key)));
}

std::string CommandCall::argument_error(std::string_view key, std::string_view cause) const {
  return "invalid args `" + std::string(key) + "` for command `" + name_ + "`: " + std::string(cause);
}

std::string CommandCall::not_ready_error() const {
  return "state not managed for field `state` on command `" + name_ +
         "`. You must call `.manage()` before using this command";
}

}  // namespace velmora::app
