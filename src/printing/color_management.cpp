#include "printing/color_management.h"

#include <lcms2.h>
#include <sys/stat.h>

#include <algorithm>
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

void PrinterTransform::convert(Image& image) const {
  // Converting in place cannot fail: every image handed here has room for RGBA.
  if (auto rgb = convert_to_rgb8(image); !rgb) return;
  // One call per image; only one beyond four billion pixels needs more.
  std::uint8_t* pixels = image.pixels.data();
  for (std::size_t left = image.pixel_count(); left > 0;) {
    const auto count = static_cast<cmsUInt32Number>(
        std::min<std::size_t>(left, std::numeric_limits<cmsUInt32Number>::max()));
    cmsDoTransform(transform_.get(), pixels, pixels, count);  // same size in and out: in place is safe
    pixels += std::size_t{count} * 3;
    left -= count;
  }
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
