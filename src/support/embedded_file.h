// A file built into the executable (see cmake/Embed.cmake).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

struct EmbeddedFile {
  const char* key;
  const unsigned char* begin;
  const unsigned char* end;
  std::size_t size;  // of the file itself, before any compression
  bool compressed;   // stored with Brotli
};

// The file's bytes, decompressed if need be; nothing when no file has that key.
std::optional<std::string> find_embedded(std::span<const EmbeddedFile> files, std::string_view key);

}  // namespace velmora
