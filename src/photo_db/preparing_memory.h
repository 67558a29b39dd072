// How much memory preparing a photo takes at its peak, judged from its header alone.
#pragma once

#include <cstdint>
#include <span>

namespace velmora::photo_db {

// The bytes given, and what decoding them for the thumbnail and the web view's copy holds: the
// picture at the size it is decoded (shrunk on load for a JPEG or WebP) times what its kind's
// pipeline holds a pixel. Bytes that open as no picture count as themselves: they fail before
// anything is decoded.
std::uint64_t memory_to_prepare(std::span<const std::uint8_t> data);

}  // namespace velmora::photo_db
