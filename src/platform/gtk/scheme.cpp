// The app:// scheme: the built-in page's files, looked up off the main thread.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gtk/main_thread.h"
#include "platform/gtk/shell_impl.h"
#include "platform/page_request.h"

namespace velmora::platform::gtk {
namespace {

// What the built-in page may load and run: its own files only, and no inline script, so a text
// that finds its way into the page as markup never runs. The image library needs eval for its
// WebAssembly ('wasm-unsafe-eval' alone does not do in this web view); its worker is a file of the
// page; images come as files, data: and blob: URLs; the page connects to nothing outside.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self' app: 'unsafe-eval' 'wasm-unsafe-eval'; worker-src 'self' app:; "
    "style-src 'self' app: 'unsafe-inline'; img-src 'self' app: data: blob:; font-src 'self' app: data:; "
    "connect-src 'self' app: data: blob:; media-src 'self' app: data: blob:; manifest-src 'self' app:; "
    "object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";

std::string_view mime_type_for(std::string_view path) {
  const auto dot = path.rfind('.');
  const auto ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},   {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"css", "text/css"},     {"json", "application/json"}, {"map", "application/json"},
      {"png", "image/png"},    {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},    {"webp", "image/webp"},       {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"}, {"wasm", "application/wasm"}, {"woff2", "font/woff2"},
      {"woff", "font/woff"},   {"txt", "text/plain"},        {"webmanifest", "application/manifest+json"},
  };
  for (const auto& [known, type] : kTypes) {
    if (known == ext) return type;
  }
  return "application/octet-stream";
}

// Bytes that own what they hold, for WebKit to read for as long as it needs them.
template <class Container>
GBytes* owned_bytes(Container body) {
  auto owned = std::make_unique<Container>(std::move(body));
  const auto* data = owned->data();
  const auto length = owned->size();
  return g_bytes_new_with_free_func(
      data, length, [](gpointer held) { delete static_cast<Container*>(held); }, owned.release());
}

void finish_request(WebKitURISchemeRequest* request, int status, const std::string& type, GBytes* bytes) {
  expect_main_thread("an app:// request answered");
  const auto length = g_bytes_get_size(bytes);
  const WebObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  const WebObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status),
                                        soup_status_get_phrase(static_cast<guint>(status)));
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// One app:// request: the asset is looked up (and decompressed) on a GLib worker thread, so large
// assets never hold up the window; the answer is written back on the main thread. WebKit's request
// belongs to the main thread, where the answer lets it go: were it the task's source object, the
// task would let it go wherever the task ends, which may be the worker, and a web view object ended
// there corrupts the web view's string tables.
struct AssetLookup {
  WebObjectPtr<WebKitURISchemeRequest> request;
  std::function<std::optional<std::string>(std::string_view)> assets;
  std::string path;
  std::optional<std::string> body;
};

void finish_asset_request(WebKitURISchemeRequest* request, const std::string& path,
                          std::optional<std::string> body) {
  const bool found = body.has_value();
  const auto type = found ? std::string(mime_type_for(path)) : std::string("text/plain");
  finish_request(request, found ? 200 : 404, type,
                 owned_bytes(found ? std::move(*body) : std::string("Not Found")));
}

// The whole body of a request. It is already in memory (WebKit hands it over with the request), so
// reading it takes a copy's time, a few milliseconds for a large page.
std::vector<std::uint8_t> request_body(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> body;
  const WebObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return body;
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  for (;;) {
    const auto at = body.size();
    body.resize(at + kPiece);
    const gssize read = g_input_stream_read(stream.get(), body.data() + at, kPiece, nullptr, nullptr);
    body.resize(at + static_cast<std::size_t>(std::max<gssize>(read, 0)));
    if (read <= 0) break;
  }
  return body;
}

// The request as the application sees it; nothing when its query cannot be read.
std::optional<PageRequest> page_request(WebKitURISchemeRequest* request, std::string path) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string_view whole = uri ? uri : "";
  const auto mark = whole.find('?');
  auto query = parse_query(mark == std::string_view::npos ? std::string_view() : whole.substr(mark + 1));
  if (!query) return std::nullopt;
  PageRequest page{method ? method : "GET", std::move(path), std::move(*query), {}};
  if (page.method == "POST") page.body = request_body(request);
  return page;
}

// The request's last reference is dropped on the main thread, wherever the answer comes from.
std::shared_ptr<WebKitURISchemeRequest> held_request(WebKitURISchemeRequest* request) {
  return {web_object_ref(request).release(), [](WebKitURISchemeRequest* held) {
            run_on_main([owned = WebObjectPtr<WebKitURISchemeRequest>(held)] {});
          }};
}

}  // namespace

void GtkShell::Impl::register_scheme() {
  const std::string scheme(names::kScheme);
  webkit_web_context_register_uri_scheme(
      context.get(), scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<Impl*>(self)->serve(request); }, this,
      nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void GtkShell::Impl::serve(WebKitURISchemeRequest* request) {
  expect_main_thread("an app:// request taken");
  std::string path =
      webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
  if (path.empty() || path == "/") path = "/index.html";
  if (path.starts_with(kNativeRequestPrefix)) return serve_native(request, std::move(path));
  auto lookup = std::make_unique<AssetLookup>(
      AssetLookup{web_object_ref(request), options.assets, std::move(path), {}});
  // The task's callback runs on the main thread: it answers the request and lets it go there.
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        auto* done = static_cast<AssetLookup*>(g_task_get_task_data(G_TASK(result)));
        const auto answered = std::move(done->request);
        finish_asset_request(answered.get(), done->path, std::move(done->body));
      },
      nullptr);
  g_task_set_task_data(task, lookup.release(), [](gpointer data) { delete static_cast<AssetLookup*>(data); });
  g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer data, GCancellable*) {
    auto* work = static_cast<AssetLookup*>(data);
    work->body = work->assets(work->path);
    g_task_return_boolean(running, TRUE);
  });
  g_object_unref(task);
}

// A request for the application: answered once, on the main thread, whichever thread answers it.
void GtkShell::Impl::serve_native(WebKitURISchemeRequest* request, std::string path) {
  auto page = page_request(request, std::move(path));
  if (!page || !options.on_request) {
    finish_request(request, page ? 404 : 400, "text/plain",
                   owned_bytes(std::string(page ? "Not Found" : "Bad Request")));
    return;
  }
  options.on_request(std::move(*page), [held = held_request(request)](PageResponse answer) {
    run_on_main([held, answer = std::move(answer)]() mutable {
      finish_request(held.get(), answer.status, answer.content_type, owned_bytes(std::move(answer.body)));
    });
  });
}

}  // namespace velmora::platform::gtk
