// What kind of image a file holds, judged from its first bytes, and the naming rules of stored
// photos: the eight accepted extension names and the extension a kind is stored under.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::photo_db {

enum class ImageKind {
  kJpeg,
  kPng,
  kGif,
  kWebp,
  kTiff,
  kBmp,
  kOther,    // an image format recognised by its signature that is none of the above
  kUnknown,  // no image signature at all
};

ImageKind sniff_image_kind(std::span<const std::uint8_t> bytes);

// The extension a photo of this kind is stored under: "png", "gif", "webp", "tif", "bmp", else "jpg".
std::string_view extension_for(ImageKind kind);

// Whether `name` (lower case) is one of jpg, jpeg, png, bmp, gif, webp, tif, tiff.
bool is_accepted_extension(std::string_view name);
// An accepted name as a stored file's extension: "jpeg" becomes "jpg", "tiff" becomes "tif".
std::optional<std::string> stored_extension(std::string_view name);

// The extension of a path's last component: the text after its last dot, none for a name without a
// dot or one whose only dot leads it (".profile").
std::optional<std::string> extension_of(std::string_view path);

std::string ascii_lower(std::string_view text);

}  // namespace velmora::photo_db
