#include "support/embedded_file.h"

#include <brotli/decode.h>

#include <algorithm>

namespace velmora {

std::optional<std::string> find_embedded(std::span<const EmbeddedFile> files, std::string_view key) {
  const auto it =
      std::find_if(files.begin(), files.end(), [&](const EmbeddedFile& f) { return f.key == key; });
  if (it == files.end()) return std::nullopt;
  const auto stored = static_cast<std::size_t>(it->end - it->begin);
  if (!it->compressed) return std::string(reinterpret_cast<const char*>(it->begin), stored);
  std::string out(it->size, '\0');
  std::size_t out_size = out.size();
  const auto result =
      BrotliDecoderDecompress(stored, it->begin, &out_size, reinterpret_cast<std::uint8_t*>(out.data()));
  // The table was written by the build from the same bytes, so this only fails on a broken build.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != it->size) return std::nullopt;
  return out;
}

}  // namespace velmora
