/*
 * Checks the page's call text field by field and fails the whole message on the first wrong type.
 * "args" itself is never type-checked, and it is read only when "bytes" is absent or false.
 */
#include "platform/page_message.h"

namespace velmora::platform {

Result<PageMessage> parse_page_message(std::string_view text) {
  const auto message = parse_untrusted_json(text);
  const auto malformed = fail("Malformed call from the page");
  if (!message.is_object()) return malformed;
  const auto command = message.find("cmd");
  const auto bytes = message.find("bytes");
  const auto call = message.find("call");
  if (command == message.end() || !command->is_string()) return malformed;
  if (bytes != message.end() && !bytes->is_boolean()) return malformed;
  if (call != message.end() && !call->is_number_integer()) return malformed;
  PageMessage parsed{command->get<std::string>(), std::nullopt, std::nullopt};
  if (call != message.end()) parsed.gesture_call = call->get<std::int64_t>();
  if (bytes == message.end() || !bytes->get<bool>()) {
    const auto args = message.find("args");
    // A call without "args" gets an empty object, so the result tells "no arguments" apart from a
    // raw bytes payload, which leaves args empty.
    parsed.args = args != message.end() ? *args : Json::object();
  }
  return parsed;
}

}  // namespace velmora::platform
