#include "support/embedded_file.h"

#include <brotli/decode.h>

#include <algorithm>

namespace velmora {
namespace {

const EmbeddedFile* lookup(std::span<const EmbeddedFile> files, std::string_view key) {
  const auto it =
      std::find_if(files.begin(), files.end(), [&](const EmbeddedFile& f) { return f.key == key; });
  return it == files.end() ? nullptr : &*it;
}

std::string_view stored_bytes(const EmbeddedFile& file) {
  return {reinterpret_cast<const char*>(file.begin), static_cast<std::size_t>(file.end - file.begin)};
}

}  // namespace

std::optional<std::string_view> find_embedded_view(std::span<const EmbeddedFile> files,
                                                   std::string_view key) {
  const auto* file = lookup(files, key);
  if (!file || file->compressed) return std::nullopt;
  return stored_bytes(*file);
}

std::optional<std::string> find_embedded(std::span<const EmbeddedFile> files, std::string_view key) {
  const auto* file = lookup(files, key);
  if (!file) return std::nullopt;
  const auto stored = stored_bytes(*file);
  if (!file->compressed) return std::string(stored);
  std::string out(file->size, '\0');
  std::size_t out_size = out.size();
  const auto result = BrotliDecoderDecompress(stored.size(), file->begin, &out_size,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  // The table was written by the build from the same bytes, so this only fails on a broken build.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out_size != file->size) return std::nullopt;
  return out;
}

}  // namespace velmora
