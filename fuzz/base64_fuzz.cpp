// Strict Base64: a text is decoded only when it is the canonical encoding of its bytes, so encoding
// what was decoded gives the text back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto decoded = base64::decode(text);
  if (decoded && base64::encode(*decoded) != text) std::abort();
  if (base64::decode(base64::encode({data, size})).value() != std::vector<std::uint8_t>(data, data + size))
    std::abort();
  return 0;
}
