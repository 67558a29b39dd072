// The bridge's wire form of one call from the page: {"cmd": name, "args": {...}} or, for a raw
// bytes payload, {"cmd": name, "bytes": true}; a call whose answer the page wants inside the
// operator's gesture also carries its number, "call": n.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"
#include "support/result.h"

namespace velmora::platform {

struct PageMessage {
  std::string command;
  std::optional<Json> args;                  // nothing for a raw bytes payload
  std::optional<std::int64_t> gesture_call;  // the page's number for an answer in the gesture
};

// Reads the page's message text; "Malformed call from the page" for anything else (no JSON, JSON
// nested too deeply, no text "cmd", a "bytes" that is not a boolean, a "call" that is not a whole
// number).
Result<PageMessage> parse_page_message(std::string_view text);

}  // namespace velmora::platform
