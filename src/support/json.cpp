#include "support/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace velmora {

Json json_f32(float value) {
  if (!std::isfinite(value)) return nullptr;
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf - 1, value).ptr;
  *end = '\0';
  // The double nearest to the float's shortest text prints as that same text.
  return std::strtod(buf, nullptr);
}

namespace {

// Whether no array or object of the text nests deeper than `limit` (strings skipped).
bool nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

Json parse_untrusted_json(std::string_view text) {
  // Braces would make an array holding the value: the constructor is named on purpose.
  if (!nesting_within(text, kMaxJsonDepth))
    return Json(Json::value_t::discarded);  // NOLINT(modernize-return-braced-init-list)
  return Json::parse(text, nullptr, false);
}

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace velmora
