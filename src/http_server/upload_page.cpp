/*
 * Returns the embedded upload_page.html, found by name among the embedded files.
 */
#include "http_server/upload_page.h"

#include "support/embedded_file.h"

namespace velmora::http_server {
namespace page_files {
std::span<const EmbeddedFile> embedded_files();  // built from upload_page.html
}

std::string_view upload_page() {
  // Static, so the lookup runs once, on the first call.
  static const std::string_view page =
      find_embedded_view(page_files::embedded_files(), "upload_page.html").value();
  return page;
}

}  // namespace velmora::http_server
