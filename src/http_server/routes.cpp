/*
 * Turns a request's method and path into a route or a ready answer, builds answers whose span
 * bodies point into bytes kept alive elsewhere, and adds the last headers. A request goes through
 * route_request, then the handler for its route, then finish_answer just before it is sent.
 */
#include "http_server/routes.h"

#include <algorithm>
#include <filesystem>
#include <span>

#include "http_server/upload_page.h"
#include "support/file_io.h"

namespace velmora::http_server {
namespace {

// finish_answer appends this after any Vary the handler already set.
constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";

struct RouteEntry {
  std::string_view path;
  Route route;
  std::string_view allow;
};

// Looked up by exact path. On a 405, the allow text is also sent as the Allow header.
constexpr RouteEntry kRoutes[] = {{"/", Route::kPage, "GET,HEAD"},
                                  {"/upload", Route::kUpload, "POST"},
                                  {"/api/uploaded-files", Route::kList, "GET,HEAD"},
                                  {"/icon.png", Route::kIcon, "GET,HEAD"}};

bool allows(const RouteEntry& entry, std::string_view method) {
  // Only "POST" and "GET,HEAD" occur in kRoutes, so any other allow string means GET or HEAD; for
  // example "PUT" on "/" is refused.
  return entry.allow == "POST" ? method == "POST" : method == "GET" || method == "HEAD";
}

// The span does not own its bytes: the caller keeps them alive, either as the page's text or
// through owned_body.
Answer answer_with_body(http::status status, std::string_view content_type, std::string_view body) {
  Answer answer;
  answer.message.result(status);
  answer.message.version(11);
  if (!content_type.empty()) answer.message.set(http::field::content_type, content_type);
  answer.message.body() = std::span<const char>(body.data(), body.size());
  return answer;
}

}  // namespace

Answer make_answer(http::status status, std::string_view content_type,
                   std::shared_ptr<const std::string> body) {
  // A null body gives an empty span. Moving the shared_ptr afterwards leaves the string where it
  // is, so the span stays valid.
  Answer answer = answer_with_body(status, content_type, body ? std::string_view(*body) : std::string_view());
  answer.owned_body = std::move(body);
  return answer;
}

Answer to_answer(UploadAnswer upload) {
  // An empty content type means no body, so the upload's body text is dropped.
  return make_answer(
      static_cast<http::status>(upload.status), upload.content_type,
      upload.content_type.empty() ? nullptr : std::make_shared<const std::string>(std::move(upload.body)));
}

std::variant<Route, Answer> route_request(std::string_view method, std::string_view target) {
  // OPTIONS is answered for every path before the lookup, so a preflight never gets 404 or 405.
  if (method == "OPTIONS") {
    Answer preflight = make_answer(http::status::ok);
    preflight.message.set("access-control-allow-origin", "*");
    preflight.message.set("access-control-allow-methods", "*");
    preflight.message.set("access-control-allow-headers", "*");
    return preflight;
  }
  // Without a '?', find gives npos and the whole target is kept; "/upload?x=1" becomes "/upload".
  const auto path = target.substr(0, target.find('?'));
  const auto* entry = std::ranges::find(kRoutes, path, &RouteEntry::path);
  if (entry == std::end(kRoutes)) return make_answer(http::status::not_found);
  if (!allows(*entry, method)) {
    Answer refused = make_answer(http::status::method_not_allowed);
    refused.message.set(http::field::allow, entry->allow);
    return refused;
  }
  return entry->route;
}

Answer page_answer() {
  Answer page = answer_with_body(http::status::ok, "text/html; charset=utf-8", upload_page());
  // The page is one document with its own script and style; it sends only its uploads.
  page.message.set(
      "content-security-policy",
      "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
      "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  return page;
}

Answer list_answer(UploadRegistry& registry) {
  return make_answer(http::status::ok, "application/json", registry.listing());
}

Answer icon_answer() {
  // Tried in order, relative to the working directory; a missing or unreadable file moves on to
  // the next.
  for (const char* candidate : {"src/app/icons/icon.png", "icons/icon.png", "icon.png"}) {
    std::error_code missing;
    if (!std::filesystem::exists(candidate, missing)) continue;
    if (const auto bytes = read_file_bytes(candidate)) {
      return make_answer(http::status::ok, "image/png",
                         std::make_shared<const std::string>(bytes->begin(), bytes->end()));
    }
  }
  return make_answer(http::status::not_found);
}

void finish_answer(Answer& answer, std::string_view method, bool close, bool keep_alive_10) {
  auto& message = answer.message;
  if (method != "OPTIONS") {
    message.set("access-control-allow-origin", "*");
    message.set("access-control-expose-headers", "*");
  }
  std::string vary(kVary);
  // The handler's Vary comes first: "accept" becomes "accept, origin, …".
  if (const auto handler_vary = message.find(http::field::vary); handler_vary != message.end()) {
    vary = std::string(handler_vary->value()) + ", " + vary;
  }
  message.set(http::field::vary, vary);
  message.erase(http::field::connection);
  // With neither flag set, no Connection header is sent, so HTTP/1.1 keeps the connection by
  // default.
  if (close) {
    message.set(http::field::connection, "close");
  } else if (keep_alive_10) {
    message.set(http::field::connection, "keep-alive");
  }
  // Set before HEAD empties the body, so a HEAD reports the length a GET would send.
  message.content_length(message.body().size());
  if (method == "HEAD") message.body() = {};
}

}  // namespace velmora::http_server
