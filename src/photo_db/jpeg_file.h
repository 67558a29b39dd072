// Writing 8-bit RGB pixels as a baseline JPEG file with libjpeg.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "photo_db/photo_db_error.h"

namespace velmora::photo_db {

// Encodes straight into `path` (created or emptied): JFIF with square pixels, quality 85 (the
// Annex K tables scaled as libjpeg does), the Annex K Huffman tables, Y, Cb and Cr each sampled
// 1x1. A file that cannot be created is an IO error; a failure to encode or write is an image error.
DbStatus write_rgb_jpeg(const std::filesystem::path& path, std::span<const std::uint8_t> rgb, int width,
                        int height);

}  // namespace velmora::photo_db
