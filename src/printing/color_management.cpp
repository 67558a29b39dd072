#include "printing/color_management.h"

#include <lcms2.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "support/file_io.h"
#include "support/log.h"
#include "support/text.h"

namespace velmora::printing {
namespace {

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// Pixels looked at together for white: long enough that a call to Little CMS more or less is
// nothing beside them.
constexpr std::size_t kWhiteBlock = 16;

// Whether the kWhiteBlock 8-bit RGB pixels at `pixels` are all white.
bool all_white(const std::uint8_t* pixels) {
  constexpr std::size_t kWords = kWhiteBlock * 3 / sizeof(std::uint64_t);
  for (std::size_t i = 0; i < kWords; ++i) {
    std::uint64_t word = 0;
    std::memcpy(&word, pixels + i * sizeof word, sizeof word);
    if (word != ~std::uint64_t{0}) return false;  // in a photo, most blocks end at the first word
  }
  return true;
}

bool path_exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::string load_error(const std::string& path, const std::string& cause) {
  return "Failed to load printer ICC profile from " + path + ": " + cause;
}

}  // namespace

void PrinterTransform::Delete::operator()(void* transform) const {
  cmsDeleteTransform(transform);
}

PrinterTransform::PrinterTransform(void* transform) : transform_(transform) {
  const std::array<std::uint8_t, 3> white{255, 255, 255};
  cmsDoTransform(transform_.get(), white.data(), white_.data(), 1);
  white_kept_ = white_ == white;
}

void PrinterTransform::transform(std::uint8_t* pixels, std::size_t count) const {
  // One call per stretch; only one beyond four billion pixels needs more.
  while (count > 0) {
    const auto now = static_cast<cmsUInt32Number>(
        std::min<std::size_t>(count, std::numeric_limits<cmsUInt32Number>::max()));
    cmsDoTransform(transform_.get(), pixels, pixels, now);  // same size in and out: in place is safe
    pixels += std::size_t{now} * 3;
    count -= now;
  }
}

void PrinterTransform::convert(Image& image) const {
  // Converting in place cannot fail: every image handed here has room for RGBA.
  if (auto rgb = convert_to_rgb8(image); !rgb) return;
  // Blocks of white pixels, at whole blocks from the start, are given white's colour; everything
  // between them goes through the transform in one call. A white pixel outside such a block is
  // transformed like any other, to the same colour.
  std::uint8_t* pixels = image.pixels.data();
  const std::size_t count = image.pixel_count();
  std::size_t pending = 0;  // the first pixel not yet converted
  for (std::size_t block = 0; block + kWhiteBlock <= count; block += kWhiteBlock) {
    if (!all_white(pixels + block * 3)) continue;
    std::size_t end = block + kWhiteBlock;
    while (end + kWhiteBlock <= count && all_white(pixels + end * 3)) end += kWhiteBlock;
    transform(pixels + pending * 3, block - pending);
    if (!white_kept_) {
      for (std::uint8_t* at = pixels + block * 3; at < pixels + end * 3; at += 3)
        std::memcpy(at, white_.data(), 3);
    }
    pending = end;
    block = end - kWhiteBlock;
  }
  transform(pixels + pending * 3, count - pending);
}

Result<std::optional<PrinterTransform>> convert_to_printer_profile(const std::string& profile_path,
                                                                   const Log& log) {
  if (!path_exists(profile_path)) {
    log("Warning: Printer ICC profile not found at " + velmora::log::escaped(profile_path) +
        ", using original image");
    return std::optional<PrinterTransform>();
  }
  Profile srgb(cmsCreate_sRGBProfile());
  if (!srgb) return fail("Failed to create color transform: ObjectCreationError");
  const auto bytes = read_file_bytes_or_errno(profile_path);
  if (!bytes) {
    return fail(load_error(
        profile_path, os_error_text(bytes.error()) + " (os error " + std::to_string(bytes.error()) + ")"));
  }
  // Little CMS is not asked about an empty file.
  Profile printer(bytes->empty()
                      ? nullptr
                      : cmsOpenProfileFromMem(bytes->data(), static_cast<cmsUInt32Number>(bytes->size())));
  if (!printer) return fail(load_error(profile_path, "other error"));
  void* transform =
      cmsCreateTransform(srgb.get(), TYPE_RGB_8, printer.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  printer.reset();  // the profiles go as soon as the transform is made
  srgb.reset();
  if (!transform) return fail("Failed to create color transform: ObjectCreationError");
  return std::optional<PrinterTransform>(PrinterTransform(transform));
}

std::optional<PrinterTransform> prepare_color_stage(const std::optional<std::string>& profile_path,
                                                    const Log& log) {
  if (!profile_path) {
    log("No printer ICC profile specified, using original image");
    return std::nullopt;
  }
  log("Performing color conversion from sRGB to printer ICC profile: " +
      velmora::log::escaped(*profile_path));
  auto converted = convert_to_printer_profile(*profile_path, log);
  if (!converted) {
    log("Warning: Color conversion failed: " + converted.error() + ". Continuing with original image.");
    return std::nullopt;
  }
  // Nothing can fail once the transform exists: the bands go through it as they are decoded.
  if (*converted) log("Color conversion completed successfully");
  return std::move(*converted);
}

}  // namespace velmora::printing
