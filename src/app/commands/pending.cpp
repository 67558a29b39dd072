/*
 * Reads a pending command's arguments as its real entry would, so bad input still gets its
 * argument error, then answers not available.
 */
#include "app/commands/pending.h"

namespace velmora::app::commands {

void answer_not_available(CommandCall& call, std::initializer_list<PendingArgument> arguments) {
  for (const auto& argument : arguments) {
    if (argument.is_text) {
      // The first argument that fails answers the call, and later ones are not read.
      if (auto value = call.text(argument.key); !value) return call.answer(fail(std::move(value).error()));
    } else if (auto value = call.read(argument.key, json_read::any); !value) {
      return call.answer(fail(std::move(value).error()));
    }
  }
  call.answer(fail("Command " + call.name() + " is not available yet"));
}

}  // namespace velmora::app::commands
