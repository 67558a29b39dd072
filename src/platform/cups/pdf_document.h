// The pages of a print document, drawn with cairo into a PDF held in memory. Sizes are in points.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/cups/jpeg_encoder.h"
#include "support/result.h"

namespace velmora::platform::cups {

struct PdfRect {
  double x = 0;
  double y = 0;  // from the top of the page
  double width = 0;
  double height = 0;
};

class PdfDocument {
 public:
  PdfDocument();
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  Status begin_page(double width, double height);
  // Draws the picture stretched onto `target`, showing only what falls inside `clip`. Its JPEG is
  // embedded as it is, once, at its own size.
  Status draw_jpeg(JpegBytes jpeg, const PdfRect& target, const PdfRect& clip);
  Status end_page();
  int finished_pages() const { return finished_pages_; }
  // Closes the document and hands over its bytes.
  Result<std::vector<std::uint8_t>> finish();

 private:
  struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
  };
  struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  };

  Status page_status() const;

  std::vector<std::uint8_t> bytes_;
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface_;
  std::unique_ptr<cairo_t, ContextDeleter> page_;
  int finished_pages_ = 0;
};

}  // namespace velmora::platform::cups
