// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks). Decoding is strict: only the
// canonical encoding of some byte string is accepted.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace velmora::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
inline std::string encode(std::string_view bytes) {
  return encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The error text names the first fault: "Invalid symbol {byte}, offset {n}.", "Invalid padding",
// "Invalid last symbol {byte}, offset {n}." or "Invalid input length".
Result<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace velmora::base64
