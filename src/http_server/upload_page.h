// The upload page for phones: one self-contained HTML document built into the program.
#pragma once

#include <string_view>

namespace velmora::http_server {

std::string_view upload_page();

}  // namespace velmora::http_server
