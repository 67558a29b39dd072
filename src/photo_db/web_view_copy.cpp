#include "photo_db/web_view_copy.h"

#include <string>
#include <string_view>
#include <vips/vips8>

#include "support/image_policy.h"

namespace velmora::photo_db {
namespace {

using vips::VImage;

// The brands of HEIF files coded with AV1, which the web view decodes.
bool is_avif(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12) return false;
  const std::string_view brand(reinterpret_cast<const char*>(bytes.data()) + 8, 4);
  return brand == "avif" || brand == "avis";
}

bool web_view_decodes(image_policy::Format format, std::span<const std::uint8_t> bytes) {
  if (format == image_policy::Format::kTiff) return false;
  return format != image_policy::Format::kHeif || is_avif(bytes);
}

bool more_than_8_bits(VipsBandFormat format) {
  return format != VIPS_FORMAT_UCHAR && format != VIPS_FORMAT_CHAR;
}

bool is_rgb_or_grey(VipsInterpretation interpretation) {
  return interpretation == VIPS_INTERPRETATION_sRGB || interpretation == VIPS_INTERPRETATION_RGB16 ||
         interpretation == VIPS_INTERPRETATION_B_W || interpretation == VIPS_INTERPRETATION_GREY16;
}

// The photo upright, without the metadata that could turn it again: the web view applies an EXIF
// orientation it finds, and the pixels are already turned.
Result<VImage> upright(std::span<const std::uint8_t> data) {
  auto opened = image_policy::open_image(data);
  if (!opened) return fail(std::move(opened).error());
  VImage image = opened->image;
  if (image_policy::exif_orientation(image) != 1) {
    // Turning reads the picture out of order.
    auto whole = image_policy::open_image(data, {.random_access = true});
    if (!whole) return fail(std::move(whole).error());
    image = whole->image.autorot();
  }
  image = image.copy();
  for (const char* name : {VIPS_META_EXIF_NAME, VIPS_META_XMP_NAME, VIPS_META_ORIENTATION})
    image.remove(name);
  return image;
}

// sRGB, or grey for grey photos, in 8- or 16-bit samples; the alpha channel is kept.
VImage in_srgb(VImage image, bool deep) {
  const bool convertible = vips_colourspace_issupported(image.get_image()) != 0;
  const VipsInterpretation interpretation = image.interpretation();
  const bool grey = interpretation == VIPS_INTERPRETATION_B_W ||
                    interpretation == VIPS_INTERPRETATION_GREY16 || (!convertible && image.bands() <= 2);
  const VipsInterpretation target = grey ? (deep ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_B_W)
                                         : (deep ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB);
  if (convertible && interpretation != target) {
    image = image.colourspace(target);
    if (!is_rgb_or_grey(interpretation)) {
      // The embedded profile described the colour space the pixels have left.
      image = image.copy();
      image.remove(VIPS_META_ICC_NAME);
    }
  }
  const VipsBandFormat format = deep ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR;
  return image.format() == format ? image : image.cast(format);
}

// What a saver writes, up to a limit: a write beyond it fails, which ends the save.
struct CappedSink {
  std::vector<std::uint8_t> bytes;
  std::uint64_t limit = 0;
  bool overflowed = false;
};

gint64 write_to_sink(VipsTargetCustom* /*target*/, const void* data, gint64 length, gpointer user) {
  auto* sink = static_cast<CappedSink*>(user);
  if (length < 0 || sink->bytes.size() + static_cast<std::uint64_t>(length) > sink->limit) {
    sink->overflowed = true;
    return -1;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  sink->bytes.insert(sink->bytes.end(), bytes, bytes + length);
  return length;
}

// libjpeg optimises its Huffman tables in a second pass over the coefficients of the whole picture,
// which it holds meanwhile: 6 bytes a pixel without chroma subsampling, 1.6 GB for the largest
// photo. Above this (240 MB of them) the copy is written in one pass, a few percent larger.
constexpr std::uint64_t kMaxPixelsForOptimizedCoding = 40'000'000;

bool optimizes_coding(const VImage& image) {
  return static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height()) <=
         kMaxPixelsForOptimizedCoding;
}

// zlib's fastest level: a 16-bit 6000 x 4000 photo's copy is written in a quarter of the time that
// level 6 takes (8 s against 35 on a loaded machine), for a file 10 % larger.
constexpr int kPngCompression = 1;

struct Encoding {
  std::string format;  // "png" or "jpg"
  bool deep = false;
};

// The photo in `encoding`, or nothing when it would take more than `max_size` bytes. The photo is
// opened again for each encoding: its pixels are read once, from the top down.
Result<std::optional<std::vector<std::uint8_t>>> encode(std::span<const std::uint8_t> data,
                                                        const Encoding& encoding, std::uint64_t max_size) {
  auto image = upright(data);
  if (!image) return fail(std::move(image).error());
  const VImage pixels = in_srgb(*image, encoding.deep);
  CappedSink sink;
  sink.limit = max_size;
  VipsTargetCustom* custom = vips_target_custom_new();
  g_signal_connect(custom, "write", G_CALLBACK(write_to_sink), &sink);
  const vips::VTarget target(VIPS_TARGET(custom));
  try {
    if (encoding.format == "png") {
      pixels.write_to_target(".png", target, VImage::option()->set("compression", kPngCompression));
    } else {
      pixels.write_to_target(".jpg", target,
                             VImage::option()
                                 ->set("Q", 95)
                                 ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF)
                                 ->set("optimize_coding", optimizes_coding(pixels)));
    }
  } catch (const vips::VError& error) {
    if (!sink.overflowed) throw;
    vips_error_clear();
    return std::optional<std::vector<std::uint8_t>>{};
  }
  return std::optional(std::move(sink.bytes));
}

}  // namespace

Result<std::optional<WebViewCopy>> make_web_view_copy(std::span<const std::uint8_t> data,
                                                      std::uint64_t max_size) {
  auto opened = image_policy::open_image(data);
  if (!opened) return fail(std::move(opened).error());
  if (web_view_decodes(opened->format, data)) return std::optional<WebViewCopy>{};
  const bool alpha = opened->image.has_alpha();
  std::vector<Encoding> encodings;
  if (more_than_8_bits(opened->image.format())) encodings.push_back({"png", true});
  encodings.push_back({alpha ? "png" : "jpg", false});
  try {
    for (const Encoding& encoding : encodings) {
      auto bytes = encode(data, encoding, max_size);
      if (!bytes) return fail(std::move(bytes).error());
      if (*bytes) return std::optional(WebViewCopy{std::move(**bytes), encoding.format});
    }
  } catch (const vips::VError& error) {
    return fail(image_policy::vips_error_text(error));
  }
  return fail("The photo does not fit in " + std::to_string(max_size) + " bytes as a file the page can show");
}

}  // namespace velmora::photo_db
