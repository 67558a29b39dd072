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

}  // namespace velmora
