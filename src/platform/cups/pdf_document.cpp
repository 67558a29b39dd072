#include "platform/cups/pdf_document.h"

#include <cairo-pdf.h>
#include <glib.h>

#include <vips/vips8>

#include "support/vips_start.h"

namespace velmora::platform::cups {
namespace {

// Photographic pages are embedded as JPEG: cairo would otherwise deflate every pixel, which takes
// seconds for a full page at printer resolution. Quality 95 without chroma subsampling keeps the
// loss below what a print shows.
constexpr int kJpegQuality = 95;

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

Status cairo_failure(cairo_status_t status) {
  return fail(cairo_status_to_string(status));
}

// The bitmap as JPEG bytes (owned by GLib's allocator, which cairo frees with g_free).
Result<std::pair<void*, std::size_t>> encode_jpeg(const BgrxBitmap& bitmap, const Rect& area) {
  if (auto started = start_vips(); !started) return fail(std::move(started).error());
  try {
    // vips only reads here; it takes a mutable pointer for images it may own.
    const auto whole =
        vips::VImage::new_from_memory(const_cast<std::uint8_t*>(bitmap.bits.data()), bitmap.bits.size(),
                                      bitmap.width, bitmap.height, 4, VIPS_FORMAT_UCHAR);
    const auto pixels = whole.extract_area(area.x, area.y, area.width, area.height);
    const auto rgb = pixels.extract_band(2).bandjoin(pixels.extract_band(1)).bandjoin(pixels.extract_band(0));
    void* data = nullptr;
    std::size_t size = 0;
    rgb.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .write_to_buffer(".jpg", &data, &size,
                         vips::VImage::option()
                             ->set("Q", kJpegQuality)
                             ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF)
                             ->set("strip", true));
    return std::pair{data, size};
  } catch (const vips::VError& error) {
    return fail(error.what());
  }
}

}  // namespace

PdfDocument::PdfDocument() = default;
PdfDocument::~PdfDocument() = default;

Status PdfDocument::page_status() const {
  if (const auto status = cairo_status(page_.get()); status != CAIRO_STATUS_SUCCESS)
    return cairo_failure(status);
  return {};
}

Status PdfDocument::begin_page(double width, double height) {
  if (page_) return fail("a page is already open");
  if (!surface_) {
    surface_.reset(cairo_pdf_surface_create_for_stream(append_bytes, &bytes_, width, height));
  } else {
    cairo_pdf_surface_set_size(surface_.get(), width, height);
  }
  if (const auto status = cairo_surface_status(surface_.get()); status != CAIRO_STATUS_SUCCESS) {
    return cairo_failure(status);
  }
  page_.reset(cairo_create(surface_.get()));
  return page_status();
}

Status PdfDocument::draw_bitmap(const BgrxBitmap& bitmap, const Rect& area, const PdfRect& target,
                                const PdfRect& clip) {
  if (!page_) return fail("no page is open");
  const auto jpeg = encode_jpeg(bitmap, area);
  if (!jpeg) return fail(jpeg.error());
  auto [data, size] = *jpeg;
  bytes_.reserve(bytes_.size() + size + (std::size_t{1} << 16));  // the page's stream, in one piece
  // The PDF takes the JPEG as it is. cairo still wants a source surface, and copies it whole for the
  // page's recording: one pixel stands for the image, scaled to the target like a unit square.
  const std::unique_ptr<cairo_surface_t, SurfaceDeleter> image(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
  const auto attached = cairo_surface_set_mime_data(image.get(), CAIRO_MIME_TYPE_JPEG,
                                                    static_cast<unsigned char*>(data), size, g_free, data);
  if (attached != CAIRO_STATUS_SUCCESS) {
    g_free(data);
    return cairo_failure(attached);
  }
  cairo_t* cr = page_.get();
  cairo_save(cr);
  cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
  cairo_clip(cr);
  cairo_translate(cr, target.x, target.y);
  cairo_scale(cr, target.width, target.height);
  cairo_set_source_surface(cr, image.get(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return page_status();
}

Status PdfDocument::end_page() {
  if (!page_) return fail("no page is open");
  cairo_show_page(page_.get());
  auto status = page_status();
  page_.reset();
  if (status) ++finished_pages_;
  return status;
}

Result<std::vector<std::uint8_t>> PdfDocument::finish() {
  page_.reset();
  if (!surface_) return fail("the document has no page");
  cairo_surface_finish(surface_.get());
  const auto status = cairo_surface_status(surface_.get());
  surface_.reset();
  if (status != CAIRO_STATUS_SUCCESS) return fail(cairo_status_to_string(status));
  return std::move(bytes_);
}

}  // namespace velmora::platform::cups
