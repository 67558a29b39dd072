/*
 * Turns page bytes into pixels and converts pixels between layouts. The layout table below drives
 * sample sizes, the 8-bit conversions and the choice of layout for a decoded page. A PageDecoder
 * has one of three sources: an image opened and normalised by vips, whose rows are computed region
 * by region; raw 8-bit RGB wrapped as a vips image; or a LaidRows composition that paints each
 * band from the photo's rows and the marks. In every case decode_rows hands out consecutive bands
 * from the top, tracked by next_row, so bands must be asked for in page order. Converted pixels go
 * into PixelBuffers, which are over-allocated so most layout changes happen in place.
 */
#include "printing/image.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vips/vips8>

#include "support/image_policy.h"

namespace velmora::printing {
namespace {

// 2 MiB: buffers of at least this capacity are aligned to it and rounded up to a multiple of it.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

struct LayoutInfo {
  PixelLayout layout;
  std::string_view name;
  int channels;
  bool alpha;
  VipsBandFormat format;
};

// The order must match PixelLayout, because info() indexes this table by the enum's value;
// layout_of searches it by bands and format, and each such pair appears once.
constexpr std::array<LayoutInfo, 10> kLayouts = {{
    {PixelLayout::kL8, "L8", 1, false, VIPS_FORMAT_UCHAR},
    {PixelLayout::kLa8, "La8", 2, true, VIPS_FORMAT_UCHAR},
    {PixelLayout::kRgb8, "Rgb8", 3, false, VIPS_FORMAT_UCHAR},
    {PixelLayout::kRgba8, "Rgba8", 4, true, VIPS_FORMAT_UCHAR},
    {PixelLayout::kL16, "L16", 1, false, VIPS_FORMAT_USHORT},
    {PixelLayout::kLa16, "La16", 2, true, VIPS_FORMAT_USHORT},
    {PixelLayout::kRgb16, "Rgb16", 3, false, VIPS_FORMAT_USHORT},
    {PixelLayout::kRgba16, "Rgba16", 4, true, VIPS_FORMAT_USHORT},
    {PixelLayout::kRgb32F, "Rgb32F", 3, false, VIPS_FORMAT_FLOAT},
    {PixelLayout::kRgba32F, "Rgba32F", 4, true, VIPS_FORMAT_FLOAT},
}};

const LayoutInfo& info(PixelLayout layout) {
  return kLayouts[static_cast<std::size_t>(layout)];
}

// Only the three formats in the table reach here; anything else is taken as 4 bytes.
std::size_t sample_size(VipsBandFormat format) {
  return format == VIPS_FORMAT_UCHAR ? 1 : format == VIPS_FORMAT_USHORT ? 2 : 4;
}

// One sample as 8 bits.
std::uint8_t to_u8(const std::uint8_t* sample, VipsBandFormat format) {
  if (format == VIPS_FORMAT_UCHAR) return *sample;
  if (format == VIPS_FORMAT_USHORT) {
    std::uint16_t v;
    std::memcpy(&v, sample, sizeof v);
    // Rounds to the nearest 8-bit value: 65535 gives (65535 + 128) / 257 = 255, and 32896 gives
    // exactly 128.
    return static_cast<std::uint8_t>((v + 128u) / 257u);
  }
  float v;
  std::memcpy(&v, sample, sizeof v);
  // NaN counts as 0, and values are clamped to 0..1 before scaling, so 0.5 gives lround(127.5) =
  // 128.
  return static_cast<std::uint8_t>(std::lround(std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * 255.0f));
}

// A sample over white paper as far as it is transparent.
std::uint8_t on_white(unsigned sample, unsigned alpha) {
  // Rounded blend over white: alpha 0 gives 255 whatever the sample, alpha 255 keeps the sample,
  // and sample 0 at alpha 128 gives 32512 / 255 = 127.
  return static_cast<std::uint8_t>((sample * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

// Writes pixel i of `image` as 8-bit red, green, blue and, for four bytes, an opaque alpha.
void convert_pixel(const Image& image, const std::uint8_t* in_base, std::uint8_t* out_base,
                   std::size_t out_size, std::size_t i) {
  const auto& from = info(image.layout);
  const std::size_t step = sample_size(from.format);
  const std::uint8_t* in = in_base + i * from.channels * step;
  // La layouts have one grey sample and then alpha, so only the first sample is colour.
  const bool grey = from.channels <= 2;
  std::array<std::uint8_t, 4> out{};
  out[0] = to_u8(in, from.format);
  out[1] = grey ? out[0] : to_u8(in + step, from.format);
  out[2] = grey ? out[0] : to_u8(in + 2 * step, from.format);
  if (from.alpha) {
    const std::uint8_t alpha = to_u8(in + (from.channels - 1) * step, from.format);
    for (int c = 0; c < 3; ++c) out[c] = on_white(out[c], alpha);
  }
  // Set even for 3-byte output; only out_size bytes are copied, so the alpha is dropped there.
  out[3] = 255;
  // Every input sample has been read into `out` before this write, which lets the input and output
  // be the same buffer, as long as the caller walks in the right direction.
  std::memcpy(out_base + i * out_size, out.data(), out_size);
}

void lay_rgba8_on_white(std::span<std::uint8_t> rgba) {
  // Opaque pixels are left alone; a trailing partial pixel, if any, is never touched.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const std::uint8_t alpha = rgba[i + 3];
    if (alpha == 255) continue;
    for (std::size_t c = 0; c < 3; ++c) rgba[i + c] = on_white(rgba[i + c], alpha);
    rgba[i + 3] = 255;
  }
}

// The main road, RGB to RGBA in the same memory, back to front.
void expand_rgb8_in_place(std::uint8_t* p, std::size_t n) {
  // Back to front, because pixel i is written at 4i and read at 3i; no pixel still to be read lies
  // at or beyond 4i. The buffer must already hold 4n bytes.
  for (std::size_t i = n; i-- > 0;) {
    const std::uint8_t r = p[i * 3], g = p[i * 3 + 1], b = p[i * 3 + 2];
    p[i * 4] = r;
    p[i * 4 + 1] = g;
    p[i * 4 + 2] = b;
    p[i * 4 + 3] = 255;
  }
}

// Rewrites every pixel as 8-bit RGB or RGBA (`out_size` 3 or 4), in the same memory when it fits:
// front to back when pixels shrink, back to front when they grow.
Status convert_8bit(Image& image, std::size_t out_size, PixelLayout target) {
  const std::size_t n = image.pixel_count();
  const std::size_t in_size = bytes_per_pixel(image.layout);
  // Too little room: the new buffer is converted into out of place, with exactly n * out_size of
  // capacity and nothing to spare.
  if (n * out_size > image.pixels.capacity()) {
    auto fresh = PixelBuffer::allocate(n * out_size, n * out_size);
    if (!fresh) return fail(fresh.error());
    for (std::size_t i = 0; i < n; ++i) convert_pixel(image, image.pixels.data(), fresh->data(), out_size, i);
    image.pixels = std::move(*fresh);
  } else if (image.layout == PixelLayout::kRgb8 && out_size == 4) {
    image.pixels.resize(n * out_size);
    expand_rgb8_in_place(image.pixels.data(), n);
  } else if (out_size > in_size) {
    image.pixels.resize(n * out_size);
    for (std::size_t i = n; i-- > 0;)
      convert_pixel(image, image.pixels.data(), image.pixels.data(), out_size, i);
  } else {
    // Shrinking or equal sizes, for example Rgba16 at 8 bytes to Rgb8 at 3, run front to back; the
    // size is cut only after every pixel has been read.
    for (std::size_t i = 0; i < n; ++i)
      convert_pixel(image, image.pixels.data(), image.pixels.data(), out_size, i);
    image.pixels.resize(n * out_size);
  }
  image.layout = target;
  return {};
}

// The page in a layout of the table: other colour spaces to sRGB, other sample types to float.
vips::VImage normalise(vips::VImage image) {
  switch (image.interpretation()) {
    case VIPS_INTERPRETATION_B_W:
    case VIPS_INTERPRETATION_GREY16:
    case VIPS_INTERPRETATION_sRGB:
    case VIPS_INTERPRETATION_RGB:
    case VIPS_INTERPRETATION_RGB16:
    case VIPS_INTERPRETATION_scRGB:
    case VIPS_INTERPRETATION_MULTIBAND:
      break;
    // Any other interpretation is converted to sRGB, so that the bands are colour channels.
    default:
      image = image.colourspace(VIPS_INTERPRETATION_sRGB);
  }
  // Bands beyond the fourth are dropped, because no layout has more than four.
  if (image.bands() > 4) image = image.extract_band(0, vips::VImage::option()->set("n", 4));
  const auto format = image.format();
  if (format != VIPS_FORMAT_UCHAR && format != VIPS_FORMAT_USHORT && format != VIPS_FORMAT_FLOAT) {
    // A plain cast keeps the values; to_u8 later clamps floats to 0..1.
    image = image.cast(VIPS_FORMAT_FLOAT);
  }
  // Float layouts are RGB only: grey floats become RGB.
  if (image.format() == VIPS_FORMAT_FLOAT && image.bands() <= 2) {
    // Band 0 is repeated three times; a second band, the alpha, goes on as the fourth.
    const auto grey = image.extract_band(0);
    auto rgb = grey.bandjoin(grey).bandjoin(grey);
    image = image.bands() == 2 ? rgb.bandjoin(image.extract_band(1)) : rgb;
  }
  return image;
}

PixelLayout layout_of(const vips::VImage& image) {
  const auto* found = std::find_if(kLayouts.begin(), kLayouts.end(), [&](const LayoutInfo& l) {
    return l.channels == image.bands() && l.format == image.format();
  });
  // Expects a bands and format pair from the table, as normalise and the 3-band 8-bit raw page
  // give; the result is dereferenced without a check.
  return found->layout;
}

}  // namespace

std::string_view layout_name(PixelLayout layout) {
  return info(layout).name;
}

std::size_t bytes_per_pixel(PixelLayout layout) {
  return info(layout).channels * sample_size(info(layout).format);
}

Result<PixelBuffer> PixelBuffer::allocate(std::size_t size, std::size_t capacity) {
  // Capacity is never below size. aligned_alloc wants a multiple of the alignment, hence the
  // rounding: a 3 MiB capacity takes 4 MiB. Small requests take at least one byte, so malloc(0) is
  // never asked.
  capacity = std::max(size, capacity);
  const bool huge = capacity >= kHugePage;
  const std::size_t rounded =
      huge ? (capacity + kHugePage - 1) / kHugePage * kHugePage : std::max<std::size_t>(capacity, 1);
  void* memory = huge ? std::aligned_alloc(kHugePage, rounded) : std::malloc(rounded);
  if (!memory) return fail("out of memory");
  if (huge) ::madvise(memory, rounded, MADV_HUGEPAGE);  // a hint; without it pages are just smaller
  PixelBuffer buffer;
  buffer.bytes_.reset(static_cast<std::uint8_t*>(memory));
  buffer.size_ = size;
  // The capacity recorded is the one asked for, not the rounded one.
  buffer.capacity_ = capacity;
  return buffer;
}

void PixelBuffer::resize(std::size_t size) {
  // A larger size is silently clamped to the capacity.
  size_ = std::min(size, capacity_);
}

// A page laid from its photo's rows: every band is made from them as it is asked for.
struct LaidRows {
  PageArea area;
  std::vector<PageArea> marks;

  // Rows [top, top + rows) of a page `width` pixels wide, as 8-bit RGB into `out`.
  void lay(const std::vector<std::uint8_t>& area_rgb, std::uint32_t width, std::uint32_t top,
           std::uint32_t rows, std::uint8_t* out) const {
    const std::size_t row_bytes = std::size_t{width} * 3, area_bytes = std::size_t{area.width} * 3;
    // The whole band starts as white paper.
    std::memset(out, 255, row_bytes * rows);
    // The area's rows that fall in this band: with top 100, 50 rows and an area at y 120 with
    // height 10, rows 120 to 129 land at band rows 20 to 29. No overlap gives first >= end and
    // copies nothing.
    const std::uint32_t first = std::max(top, area.y), end = std::min(top + rows, area.y + area.height);
    for (std::uint32_t y = first; y < end; ++y)
      std::memcpy(out + (y - top) * row_bytes + std::size_t{area.x} * 3,
                  area_rgb.data() + (y - area.y) * area_bytes, area_bytes);
    // Bars are painted after the photo, so they lie over it, and each is clipped to the band in
    // the same way.
    for (const auto& bar : marks) {
      const std::uint32_t bar_first = std::max(top, bar.y),
                          bar_end = std::min(top + rows, bar.y + bar.height);
      for (std::uint32_t y = bar_first; y < bar_end; ++y) {
        std::uint8_t* at = out + (y - top) * row_bytes + std::size_t{bar.x} * 3;
        for (std::uint32_t x = 0; x < bar.width; ++x, at += 3) {
          at[0] = 255;
          at[1] = 0;
          at[2] = 0;
        }
      }
    }
  }
};

struct PageDecoder::State {
  std::vector<std::uint8_t> bytes;  // the decoder reads them as it goes
  vips::VImage page;
  std::optional<vips::VRegion> region;  // made by the thread that decodes
  std::optional<LaidRows> laid;         // instead of `page`: the bytes are the photo's rows
  std::uint32_t width = 0, height = 0;
  PixelLayout layout = PixelLayout::kRgb8;
  // Advances by each band's height, so every call continues where the last one stopped.
  int next_row = 0;

  void take_size_of_page() {
    width = static_cast<std::uint32_t>(page.width());
    height = static_cast<std::uint32_t>(page.height());
    layout = layout_of(page);
  }
};

PageDecoder::PageDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
PageDecoder::PageDecoder(PageDecoder&&) noexcept = default;
PageDecoder& PageDecoder::operator=(PageDecoder&&) noexcept = default;
PageDecoder::~PageDecoder() = default;

std::uint32_t PageDecoder::width() const {
  return state_->width;
}

std::uint32_t PageDecoder::height() const {
  return state_->height;
}

PixelLayout PageDecoder::layout() const {
  return state_->layout;
}

Status PageDecoder::decode_rows(Image& band) {
  // The laid path never uses the vips image; the state's bytes are the photo's rows.
  if (state_->laid) {
    state_->laid->lay(state_->bytes, state_->width, static_cast<std::uint32_t>(state_->next_row), band.height,
                      band.pixels.data());
    state_->next_row += static_cast<int>(band.height);
    return {};
  }
  try {
    // Made lazily on the first call, so that the region belongs to the decoding thread.
    if (!state_->region) state_->region = state_->page.region();
    const int rows = static_cast<int>(band.height);
    // Asks vips to compute just these rows; decoding errors surface here as VError.
    state_->region->prepare(0, state_->next_row, state_->page.width(), rows);
    VipsRegion* region = state_->region->get_region();
    const std::size_t stride = std::size_t{band.width} * bytes_per_pixel(band.layout);
    for (int row = 0; row < rows; ++row) {
      // The band's width and layout must be the page's, so one band row is exactly one page row.
      std::memcpy(band.pixels.data() + row * stride, VIPS_REGION_ADDR(region, 0, state_->next_row + row),
                  stride);
    }
    state_->next_row += rows;
    return {};
  } catch (const vips::VError& error) {
    return fail(image_policy::vips_error_text(error));
  }
}

Result<PageDecoder> decode_image(std::vector<std::uint8_t> bytes) {
  auto state = std::make_unique<PageDecoder::State>();
  state->bytes = std::move(bytes);  // the decoder reads them as it goes, so they live in the state
  // The format, the loader and the picture's size are checked before any pixel is decoded.
  auto opened = image_policy::open_image(state->bytes);
  // A refused or unreadable file fails here, before anything is normalised.
  if (!opened) return fail(std::move(opened).error());
  try {
    // Read from the top down as the bands are asked for; a damaged file fails where the damage is
    // found instead of printing a partly grey page.
    state->page = normalise(opened->image);
    state->take_size_of_page();
    return PageDecoder(std::move(state));
  } catch (const vips::VError& error) {
    return fail(image_policy::vips_error_text(error));
  }
}

Result<PageDecoder> raw_page(std::vector<std::uint8_t> rgb, std::uint32_t width, std::uint32_t height) {
  // Multiplied in 64 bits, so width times height cannot overflow; the byte count must be exactly
  // three per pixel.
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (width == 0 || height == 0 || pixels > image_policy::kMaxPixels || rgb.size() != pixels * 3)
    return fail("the page's pixels do not make a page of " + std::to_string(width) + "x" +
                std::to_string(height) + " pixels");
  auto state = std::make_unique<PageDecoder::State>();
  state->bytes = std::move(rgb);
  try {
    // The image reads the state's bytes, which is why they are moved into the state first. The
    // copy marks the three bands as sRGB.
    state->page =
        vips::VImage::new_from_memory(state->bytes.data(), state->bytes.size(), static_cast<int>(width),
                                      static_cast<int>(height), 3, VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    state->take_size_of_page();
    return PageDecoder(std::move(state));
  } catch (const vips::VError& error) {
    return fail(image_policy::vips_error_text(error));
  }
}

Result<PageDecoder> laid_page(std::vector<std::uint8_t> area_rgb, std::uint32_t width, std::uint32_t height,
                              PageArea area, std::vector<PageArea> marks) {
  const auto on_page = [&](const PageArea& a) {
    // Written as subtractions so nothing overflows: a.x <= width is tested first, so width - a.x
    // cannot wrap. With width 100, x 90 and a width of 20, 20 <= 10 fails.
    return a.x <= width && a.y <= height && a.width <= width - a.x && a.height <= height - a.y;
  };
  if (!on_page(area) || !std::all_of(marks.begin(), marks.end(), on_page) ||
      area_rgb.size() != std::size_t{area.width} * area.height * 3)
    return fail("the photo's rows and the marks do not lie on a page of " + std::to_string(width) + "x" +
                std::to_string(height) + " pixels");
  // Checked after placement, so a 0x0 page whose area is empty passes on_page and is refused here.
  if (width == 0 || height == 0 || std::uint64_t{width} * height > image_policy::kMaxPixels)
    return fail("the page's pixels do not make a page of " + std::to_string(width) + "x" +
                std::to_string(height) + " pixels");
  // Laid a band at a time as the page is decoded: the page never exists whole.
  auto state = std::make_unique<PageDecoder::State>();
  state->bytes = std::move(area_rgb);
  // No vips image is made, so the layout stays at its kRgb8 default, which is what lay writes.
  state->laid = LaidRows{area, std::move(marks)};
  state->width = width;
  state->height = height;
  return PageDecoder(std::move(state));
}

Status convert_to_rgb8(Image& image) {
  // Already 8-bit RGB carries no alpha, so there is nothing to do.
  if (image.layout == PixelLayout::kRgb8) return {};
  return convert_8bit(image, 3, PixelLayout::kRgb8);
}

Status convert_to_rgba8(Image& image) {
  if (image.layout == PixelLayout::kRgba8) {
    // RGBA8 keeps its layout; only its transparent pixels are laid on white, in place.
    lay_rgba8_on_white(image.pixels.bytes());
    return {};
  }
  return convert_8bit(image, 4, PixelLayout::kRgba8);
}

}  // namespace velmora::printing
