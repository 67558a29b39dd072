#include "http_server/upload_page.h"

// Laid down by upload_page.S from upload_page.html.
extern "C" const char velmora_upload_page_begin[];
extern "C" const char velmora_upload_page_end[];

namespace velmora::http_server {

std::string_view upload_page() {
  return {velmora_upload_page_begin,
          static_cast<std::size_t>(velmora_upload_page_end - velmora_upload_page_begin)};
}

}  // namespace velmora::http_server
