// Commands whose subsystem has not landed yet read their arguments like the real entries and then
// answer that they are not available.
#pragma once

#include <initializer_list>
#include <string_view>

#include "app/command_call.h"

namespace velmora::app::commands {

struct PendingArgument {
  std::string_view key;
  bool is_text = true;  // else any value (a record, read by the real entry)
};

// Reads each argument in order (its argument error comes first), then answers the not-available error.
void answer_not_available(CommandCall& call, std::initializer_list<PendingArgument> arguments = {});

}  // namespace velmora::app::commands
