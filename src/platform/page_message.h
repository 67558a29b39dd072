// The bridge's wire form of one call from the page: {"cmd": name, "args": {...}} or, for a raw
// bytes payload, {"cmd": name, "bytes": true}.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace velmora::platform {

struct PageMessage {
  std::string command;
  std::optional<Json> args;  // nothing for a raw bytes payload
};

// Reads the page's message text; "Malformed call from the page" for anything else (no JSON, JSON
// nested too deeply, no text "cmd", a "bytes" that is not a boolean).
Result<PageMessage> parse_page_message(std::string_view text);

}  // namespace velmora::platform
