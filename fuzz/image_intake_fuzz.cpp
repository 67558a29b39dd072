// The image intake's checks on bytes from outside: the kind judged from the first bytes, the
// extension it is stored under, and the decoding policy's format and header checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "photo_db/image_kind.h"
#include "support/image_policy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::span<const std::uint8_t> bytes(data, size);
  const auto kind = photo_db::sniff_image_kind(bytes);
  (void)photo_db::extension_for(kind);
  const std::string name(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 64));
  if (const auto extension = photo_db::extension_of(name))
    (void)photo_db::stored_extension(photo_db::ascii_lower(*extension));
  if (auto opened = image_policy::open_image(bytes)) {
    const auto pixels = static_cast<std::uint64_t>(opened->image.width()) * opened->image.height();
    if (pixels > image_policy::kMaxPixels) std::abort();
  }
  return 0;
}
