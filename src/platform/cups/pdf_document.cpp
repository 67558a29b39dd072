/*
 * Builds a PDF in memory with cairo. The first begin_page creates one stream surface whose output
 * is appended to bytes_, and later pages resize that surface. Each page has its own context in
 * page_ until end_page shows it. Calls go begin_page, any draw_jpeg, end_page, repeated, then
 * finish, which closes the surface and moves the bytes out.
 */
#include "platform/cups/pdf_document.h"

#include <cairo-pdf.h>

#include <cstdlib>

namespace velmora::platform::cups {
namespace {

// Cairo's write callback appends each chunk to the vector given as closure, and it never reports a
// write failure.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(closure);
  bytes->insert(bytes->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

Status cairo_failure(cairo_status_t status) {
  return fail(cairo_status_to_string(status));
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
    // The new size applies to the page about to be drawn. The pages already written keep theirs.
    cairo_pdf_surface_set_size(surface_.get(), width, height);
  }
  if (const auto status = cairo_surface_status(surface_.get()); status != CAIRO_STATUS_SUCCESS) {
    return cairo_failure(status);
  }
  page_.reset(cairo_create(surface_.get()));
  return page_status();
}

Status PdfDocument::draw_jpeg(JpegBytes jpeg, const PdfRect& target, const PdfRect& clip) {
  if (!page_) return fail("no page is open");
  bytes_.reserve(bytes_.size() + jpeg.size + (std::size_t{1} << 16));  // the page's stream, in one piece
  // The PDF takes the JPEG as it is. cairo still wants a source surface, and copies it whole for the
  // page's recording: one pixel stands for the image, scaled to the target like a unit square.
  const std::unique_ptr<cairo_surface_t, SurfaceDeleter> image(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
  // On success cairo owns the buffer and frees it with std::free. The release below comes only
  // after that check, so a failed attach leaves jpeg's own deleter to free it.
  const auto attached = cairo_surface_set_mime_data(image.get(), CAIRO_MIME_TYPE_JPEG, jpeg.data.get(),
                                                    jpeg.size, std::free, jpeg.data.get());
  if (attached != CAIRO_STATUS_SUCCESS) return cairo_failure(attached);
  (void)jpeg.data.release();  // cairo frees it
  cairo_t* cr = page_.get();
  cairo_save(cr);
  cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
  cairo_clip(cr);
  // Translating and then scaling maps the unit square of the 1×1 surface onto target.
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
  // page_ is reset even on failure, so a new page can still begin, but only a page without error
  // is counted.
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
