// The server's routes and the headers of its answers, apart from how connections carry them.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/status.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "http_server/app_state.h"
#include "http_server/upload_handler.h"

namespace velmora::http_server {

namespace http = boost::beast::http;

// An answer, and whatever owns the bytes its body points into.
struct Answer {
  http::response<http::span_body<const char>> message;
  std::shared_ptr<const std::string> owned_body;
};

// An answer with no body, or with `body` (kept alive by the answer) of `content_type`.
Answer make_answer(http::status status, std::string_view content_type = {},
                   std::shared_ptr<const std::string> body = nullptr);

// The upload handler's answer as the server sends it.
Answer to_answer(UploadAnswer upload);

enum class Route { kPage, kUpload, kList, kIcon };

// What a request's method and path ask for: one of the routes, or an answer that needs nothing
// more (the preflight, 404 and 405). Paths are compared exactly as sent, without decoding.
std::variant<Route, Answer> route_request(std::string_view method, std::string_view target);

// GET "/": the built-in page, shared by every answer.
Answer page_answer();
// GET "/api/uploaded-files": the registry's records. May take long for a long list.
Answer list_answer(UploadRegistry& registry);
// GET "/icon.png": the first of the icon files that can be read, or 404. Reads the disk.
Answer icon_answer();

// Gives the answer its final headers: the CORS headers, the connection's fate as the client's
// version expects it to be told, and for HEAD the length of the body it leaves out.
void finish_answer(Answer& answer, std::string_view method, bool close, bool keep_alive_10);

}  // namespace velmora::http_server
