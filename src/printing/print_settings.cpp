/*
 * Reads print settings from a JSON value into a fresh PrintSettings. Each key is paired with the
 * member it fills and a reader for its type, and the whole table is then handed to the record
 * reader in one call. Keys read through optional_field fill the members that are held as
 * optionals.
 */
#include "printing/print_settings.h"

#include <array>

#include "support/json_read.h"

namespace velmora::printing {

Result<PrintSettings> read_print_settings(const Json& value) {
  namespace jr = json_read;
  PrintSettings s;
  // Each entry points at a member of s, so s is filled only when the record call below runs, and
  // it must outlive this table.
  const std::array fields = {
      jr::field("printer_name", s.printer_name, jr::text),
      jr::field("paper_width_mm", s.paper_width_mm, jr::f32),
      jr::field("paper_height_mm", s.paper_height_mm, jr::f32),
      jr::optional_field("photo_width_mm", s.photo_width_mm, jr::f32),
      jr::optional_field("photo_height_mm", s.photo_height_mm, jr::f32),
      jr::field("border_mm", s.border_mm, jr::f32),
      jr::field("color_mode", s.color_mode, jr::text),
      jr::field("orientation", s.orientation, jr::text),
      jr::field("fit_mode", s.fit_mode, jr::text),
      jr::field("brightness", s.brightness, jr::i32),
      jr::field("contrast", s.contrast, jr::i32),
      jr::field("saturation", s.saturation, jr::i32),
      jr::optional_field("dpi", s.dpi, jr::i32),
      jr::optional_field("printer_dpi_x", s.printer_dpi_x, jr::i32),
      jr::optional_field("printer_dpi_y", s.printer_dpi_y, jr::i32),
      jr::optional_field("printer_icc_path", s.printer_icc_path, jr::text),
  };
  // A failure from the record reader becomes this function's error text, and s is returned only on
  // success.
  if (auto status = jr::record(value, "struct PrintSettings", fields); !status)
    return fail(std::move(status).error());
  return s;
}

}  // namespace velmora::printing
