#include "support/image_policy.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "support/vips_start.h"

namespace velmora::image_policy {
namespace {

struct TrustedLoader {
  std::string_view type_name;
  Format format;
};

constexpr std::array<TrustedLoader, 7> kTrustedLoaders = {{
    {"VipsForeignLoadJpegBuffer", Format::kJpeg},
    {"VipsForeignLoadPngBuffer", Format::kPng},
    {"VipsForeignLoadNsgifBuffer", Format::kGif},
    {"VipsForeignLoadWebpBuffer", Format::kWebp},
    {"VipsForeignLoadTiffBuffer", Format::kTiff},
    {"VipsForeignLoadHeifBuffer", Format::kHeif},
    {"VipsForeignLoadMagickBuffer", Format::kBmp},  // only for bitmaps, see is_bitmap
}};

constexpr std::string_view kUnknownFormat = "VipsForeignLoad: buffer is not in a known format";

std::uint32_t little_endian_u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

bool flagged_untrusted(const char* type_name) {
  const GType type = g_type_from_name(type_name);
  if (type == 0) return true;
  auto* operation_class = static_cast<VipsOperationClass*>(g_type_class_ref(type));
  const bool untrusted = (operation_class->flags & VIPS_OPERATION_UNTRUSTED) != 0;
  g_type_class_unref(operation_class);
  return untrusted;
}

// The format of the bytes when libvips would read them with a loader of the table.
Result<Format> trusted_format(std::span<const std::uint8_t> bytes) {
  const char* loader = vips_foreign_find_load_buffer(bytes.data(), bytes.size());
  vips_error_clear();
  if (!loader) return fail(std::string(kUnknownFormat));
  const auto* trusted =
      std::ranges::find(kTrustedLoaders, std::string_view(loader), &TrustedLoader::type_name);
  if (trusted == kTrustedLoaders.end()) return fail(std::string(kUnknownFormat));
  if (trusted->format == Format::kBmp ? !is_bitmap(bytes) : flagged_untrusted(loader))
    return fail(std::string(kUnknownFormat));
  return trusted->format;
}

std::string joined_lines(std::string_view text) {
  std::string joined;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) joined.append(joined.empty() ? "" : "; ").append(text.substr(start, end - start));
    start = end + 1;
  }
  return joined;
}

bool is_interlaced(const vips::VImage& image) {
  return image.get_typeof("interlaced") != 0 && image.get_int("interlaced") != 0;
}

// The samples a pixel has in a JPEG: the first component in full, the others as subsampled.
double jpeg_samples_per_pixel(const vips::VImage& image) {
  double chroma = 1.0;
  if (image.get_typeof("jpeg-chroma-subsample") != 0) {
    const std::string_view subsampling = image.get_string("jpeg-chroma-subsample");
    if (subsampling == "4:2:0") chroma = 0.25;
    if (subsampling == "4:2:2") chroma = 0.5;
  }
  return 1.0 + (image.bands() - 1) * chroma;
}

struct DecodedWhole {
  std::string_view kind;  // for the operator, as "the GIF is too large"
  std::uint64_t bytes;
};

// What the decoder holds of the picture before it gives its first row, when it holds it whole.
std::optional<DecodedWhole> decoded_whole(const vips::VImage& image, Format format) {
  const auto pixels = static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height());
  switch (format) {
    case Format::kGif:
      // The screen in RGBA, whatever the bands, and about as much again beside it while it is
      // read: storing one takes 6.3 bytes a pixel at its peak.
      return DecodedWhole{"GIF", pixels * 8};
    case Format::kPng:
      if (!is_interlaced(image)) return std::nullopt;
      return DecodedWhole{"interlaced PNG", pixels * VIPS_IMAGE_SIZEOF_PEL(image.get_image())};
    case Format::kJpeg:
      if (!is_interlaced(image)) return std::nullopt;
      return DecodedWhole{"progressive JPEG", static_cast<std::uint64_t>(static_cast<double>(pixels) * 2 *
                                                                         jpeg_samples_per_pixel(image))};
    case Format::kHeif:
      // libheif decodes the whole picture, once for the thumbnail and once more for the web view's
      // copy: storing one takes about 12 bytes a pixel at its peak. Counted as a GIF is, it lets in
      // 67 million pixels, a 48-megapixel phone's photo and then some.
      return DecodedWhole{"HEIF image", pixels * 8};
    default:
      return std::nullopt;
  }
}

std::string too_large(const vips::VImage& image, std::string_view kind) {
  return "The " + std::string(kind) + " is too large: " + std::to_string(image.width()) + "x" +
         std::to_string(image.height()) + " pixels";
}

}  // namespace

bool is_bitmap(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 18 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  constexpr std::array<std::uint32_t, 7> kDibHeaderSizes = {12, 40, 52, 56, 64, 108, 124};
  return std::ranges::find(kDibHeaderSizes, little_endian_u32(bytes, 14)) != kDibHeaderSizes.end();
}

bool shrinks_on_load(Format format) {
  return format == Format::kJpeg || format == Format::kWebp;
}

Result<OpenedImage> open_image(std::span<const std::uint8_t> bytes, const OpenOptions& options) {
  if (auto started = start_vips(); !started) return fail(std::move(started).error());
  auto format = trusted_format(bytes);
  if (!format) return fail(std::move(format).error());
  try {
    auto* load = vips::VImage::option()
                     ->set("access", options.random_access ? VIPS_ACCESS_RANDOM : VIPS_ACCESS_SEQUENTIAL)
                     // libjpeg reports damaged entropy data only as warnings, and patches it grey.
                     ->set("fail_on", *format == Format::kJpeg ? VIPS_FAIL_ON_WARNING : VIPS_FAIL_ON_ERROR);
    if (options.shrink > 1 && *format == Format::kJpeg) load->set("shrink", options.shrink);
    if (options.shrink > 1 && *format == Format::kWebp) load->set("scale", 1.0 / options.shrink);
    vips::VImage image = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "", load);
    const auto pixels =
        static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height());
    if (pixels > kMaxPixels)
      return fail(too_large(image, "image") + ", more than " + std::to_string(kMaxPixels));
    // Only the picture at its full size is judged: a shrunk open follows one that passed.
    if (const auto whole = decoded_whole(image, *format);
        options.shrink == 1 && whole && whole->bytes > kMaxBytesDecodedWhole) {
      return fail(too_large(image, whole->kind) + ", decoded whole in " + std::to_string(whole->bytes) +
                  " bytes, more than " + std::to_string(kMaxBytesDecodedWhole));
    }
    return OpenedImage{std::move(image), *format};
  } catch (const vips::VError& error) {
    return fail(vips_error_text(error));
  }
}

int exif_orientation(const vips::VImage& image) {
  if (image.get_typeof(VIPS_META_ORIENTATION) == 0) return 1;
  const int orientation = image.get_int(VIPS_META_ORIENTATION);
  return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

std::string vips_error_text(const vips::VError& error) {
  std::string text = joined_lines(error.what());
  if (text.empty()) text = joined_lines(vips_error_buffer());
  vips_error_clear();
  return text.empty() ? "unknown libvips error" : text;
}

}  // namespace velmora::image_policy
