#include "platform/gtk/gtk_shell.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <future>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_thread.h"
#include "platform/page_message.h"
#include "support/text.h"

namespace velmora::platform::gtk {
namespace {

constexpr const char* kBridgeHandler = "velmora";        // calls with a reply
constexpr const char* kWindowHandler = "velmoraWindow";  // the drag region's window moves
constexpr const char* kEmitScript = "window.__VELMORA__ && window.__VELMORA__._emit(name, payload);";
constexpr std::string_view kScheme = "app";

std::string error_text(GError* error) {
  return error && error->message ? error->message : "unknown error";
}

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

}  // namespace

// State shared by the shell, its window handle and the signal handlers; callbacks from other
// threads hold it weakly.
struct GtkShell::Impl : std::enable_shared_from_this<GtkShell::Impl> {
  explicit Impl(ShellOptions o) : options(std::move(o)) {}

  ShellOptions options;
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<WebKitUserContentManager> content;
  GtkWidget* window = nullptr;  // owned by GTK; cleared by a weak pointer when destroyed
  WebKitWebView* view = nullptr;
  std::shared_ptr<Window> handle;
  bool page_loaded = false;
  std::vector<std::string> after_load;
  std::function<void()> closed;
  // File drag over the window.
  std::vector<std::string> drag_uris;
  bool drag_inside = false;
  guint pending_leave = 0;

  void setup_context();
  void cancel_pending_leave() {
    if (pending_leave != 0) g_source_remove(std::exchange(pending_leave, 0));
  }
  Status build_window();
  void evaluate(const std::string& script);
  void emit_now(const std::string& event, const Json& payload);
  void serve(WebKitURISchemeRequest* request);
  void on_call(JSCValue* value, WebKitScriptMessageReply* reply);
};

namespace {

// The GtkWindow of window "main" as the commands see it.
class GtkWindowHandle final : public Window {
 public:
  explicit GtkWindowHandle(std::weak_ptr<GtkShell::Impl> shell) : shell_(std::move(shell)) {}

  Status minimize() override {
    return with_window([](GtkWindow* w) { gtk_window_iconify(w); });
  }
  Status unminimize() override {
    return with_window([](GtkWindow* w) { gtk_window_deiconify(w); });
  }
  Result<bool> is_maximized() override {
    bool maximized = false;
    if (auto status = with_window([&](GtkWindow* w) { maximized = gtk_window_is_maximized(w) != FALSE; });
        !status) {
      return fail(status.error());
    }
    return maximized;
  }
  Status maximize() override {
    return with_window([](GtkWindow* w) { gtk_window_maximize(w); });
  }
  Status unmaximize() override {
    return with_window([](GtkWindow* w) { gtk_window_unmaximize(w); });
  }
  Status focus() override {
    return with_window([](GtkWindow* w) { gtk_window_present_with_time(w, gtk_get_current_event_time()); });
  }
  Status close() override {
    return with_window([](GtkWindow* w) { gtk_window_close(w); });
  }
  Status set_decorations(bool decorated) override {
    return with_window([decorated](GtkWindow* w) { gtk_window_set_decorated(w, decorated ? TRUE : FALSE); });
  }

 private:
  template <class Operation>
  Status with_window(Operation operation) {
    const auto shell = shell_.lock();
    if (!shell || !shell->window) return fail("The window has been closed");
    operation(GTK_WINDOW(shell->window));
    return {};
  }

  std::weak_ptr<GtkShell::Impl> shell_;
};

// The page's pending call: settled once on the main thread; an unsettled call is rejected when
// the last holder lets go, so the page's promise never hangs.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    if (!settled_)
      webkit_script_message_reply_return_error_message(reply_, "The command ended without an answer");
    webkit_script_message_reply_unref(reply_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void settle(const Result<Json>& result) {
    if (settled_) return;
    settled_ = true;
    if (result) {
      const GObjectPtr<JSCValue> text(jsc_value_new_string(context_.get(), dump_json(*result).c_str()));
      webkit_script_message_reply_return_value(reply_, text.get());
    } else {
      // An object {error: text} rather than an error message, which would end at the first NUL
      // character: the page sees the whole text.
      const std::string error = lossy_utf8(result.error());
      GBytes* bytes = g_bytes_new(error.data(), error.size());
      const GObjectPtr<JSCValue> text(jsc_value_new_string_from_bytes(context_.get(), bytes));
      g_bytes_unref(bytes);
      const GObjectPtr<JSCValue> answer(jsc_value_new_object(context_.get(), nullptr, nullptr));
      jsc_value_object_set_property(answer.get(), "error", text.get());
      webkit_script_message_reply_return_value(reply_, answer.get());
    }
  }

  // Shared ownership whose last release happens on the main thread, wherever it is dropped.
  static std::shared_ptr<PendingReply> create(WebKitScriptMessageReply* reply, JSCContext* context) {
    return {new PendingReply(reply, context),
            [](PendingReply* pending) { run_on_main([owned = std::unique_ptr<PendingReply>(pending)] {}); }};
  }

 private:
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
  bool settled_ = false;
};

std::string js_string(JSCValue* value) {
  const GCharPtr text(jsc_value_to_string(value));
  return text ? std::string(text.get()) : std::string();
}

std::vector<std::string> paths_of(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const auto& uri : uris) {
    // A name that is not valid UTF-8 is shown with U+FFFD, as the file dialogs' answers are.
    if (const GCharPtr path(g_filename_from_uri(uri.c_str(), nullptr, nullptr)); path)
      paths.push_back(path_text(path.get()));
  }
  return paths;
}

Json position(gint x, gint y) {
  return {{"x", x}, {"y", y}};
}

// GTK matches filter patterns case-sensitively; camera files are often named IMG_0001.JPG, so
// "*.jpg" becomes "*.[jJ][pP][gG]".
std::string any_case(std::string_view pattern) {
  std::string out;
  for (const char c : pattern) {
    if (g_ascii_isalpha(c)) {
      out += '[';
      out += g_ascii_tolower(c);
      out += g_ascii_toupper(c);
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

void start_window_move(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (!gdk_window) return;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk_window)));
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &mask);
  if ((mask & GDK_BUTTON1_MASK) == 0) return;  // the button is already up: nothing to drag
  gint root_x = 0, root_y = 0;
  gdk_device_get_position(pointer, nullptr, &root_x, &root_y);
  gtk_window_begin_move_drag(GTK_WINDOW(window), 1, root_x, root_y, gtk_get_current_event_time());
}

}  // namespace

void GtkShell::Impl::setup_context() {
  const auto data_dir = options.web_data_dir.string(), cache_dir = options.web_cache_dir.string();
  const GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  webkit_web_context_register_uri_scheme(
      context.get(), std::string(kScheme).c_str(),
      [](WebKitURISchemeRequest* request, gpointer self) { static_cast<Impl*>(self)->serve(request); }, this,
      nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

  content.reset(webkit_user_content_manager_new());
  WebKitUserScript* bridge =
      webkit_user_script_new(options.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), bridge);
  webkit_user_script_unref(bridge);

  g_signal_connect(content.get(), "script-message-with-reply-received::velmora",
                   as_callback(+[](WebKitUserContentManager*, JSCValue* value,
                                   WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                     static_cast<Impl*>(self)->on_call(value, reply);
                     return TRUE;
                   }),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), kBridgeHandler,
                                                                         nullptr);
  g_signal_connect(
      content.get(), "script-message-received::velmoraWindow",
      as_callback(+[](WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        const auto op = js_string(webkit_javascript_result_get_js_value(message));
        if (op == "start-drag" && impl->window) start_window_move(impl->window);
      }),
      this);
  webkit_user_content_manager_register_script_message_handler(content.get(), kWindowHandler);

  if (options.automation) {
    webkit_web_context_set_automation_allowed(context.get(), TRUE);
    g_signal_connect(context.get(), "automation-started",
                     as_callback(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       auto* impl = static_cast<Impl*>(self);
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, impl->options.automation_name.c_str());
                       guint64 major = 0, minor = 0, micro = 0;
                       std::sscanf(impl->options.version.c_str(), "%lu.%lu.%lu", &major, &minor, &micro);
                       webkit_application_info_set_version(info, major, minor, micro);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(
                           session, "create-web-view",
                           as_callback(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                             return static_cast<Impl*>(self)->view;
                           }),
                           self);
                     }),
                     this);
  }
}

namespace {

// One app:// request: the asset is looked up (and decompressed) on a GLib worker thread, so large
// assets never hold up the window; the answer is written back on the main thread.
struct AssetLookup {
  std::function<std::optional<std::string>(std::string_view)> assets;
  std::string path;
  std::optional<std::string> body;
};

void finish_asset_request(WebKitURISchemeRequest* request, const std::string& path,
                          std::optional<std::string> body) {
  const bool found = body.has_value();
  if (!found) body = "Not Found";
  const auto type = found ? std::string(mime_type_for(path)) : std::string("text/plain");

  auto owned = std::make_unique<std::string>(std::move(*body));
  const auto length = owned->size();
  const auto* bytes_data = owned->data();
  // The bytes keep the string alive for as long as WebKit reads them.
  GBytes* bytes = g_bytes_new_with_free_func(
      bytes_data, length, [](gpointer data) { delete static_cast<std::string*>(data); }, owned.release());
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  const GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_status(response.get(), found ? 200 : 404, found ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void GtkShell::Impl::serve(WebKitURISchemeRequest* request) {
  std::string path =
      webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
  if (path.empty() || path == "/") path = "/index.html";
  auto lookup = std::make_unique<AssetLookup>(AssetLookup{options.assets, std::move(path), std::nullopt});
  // The task holds the request until its callback has answered it.
  GTask* task = g_task_new(
      request, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        auto* done = static_cast<AssetLookup*>(g_task_get_task_data(G_TASK(result)));
        finish_asset_request(WEBKIT_URI_SCHEME_REQUEST(source), done->path, std::move(done->body));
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

void GtkShell::Impl::on_call(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = PendingReply::create(reply, jsc_value_get_context(value));
  PageCall call;
  call.window = handle;
  call.settle = [pending](Result<Json> result) {
    run_on_main([pending, result = std::move(result)] { pending->settle(result); });
  };
  auto message = parse_page_message(js_string(value));
  if (!message) return call.settle(fail(std::move(message).error()));
  call.command = std::move(message->command);
  call.args = std::move(message->args);
  options.on_call(std::move(call));
}

void GtkShell::Impl::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::Impl::emit_now(const std::string& event, const Json& payload) {
  if (!view) return;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "name", "s", event.c_str());
  g_variant_dict_insert(&arguments, "payload", "s", dump_json(payload).c_str());
  webkit_web_view_call_async_javascript_function(view, kEmitScript, -1, g_variant_dict_end(&arguments),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

Status GtkShell::Impl::build_window() {
  const auto& spec = options.window;
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
  GtkWindow* gtk_window = GTK_WINDOW(window);
  gtk_window_set_title(gtk_window, spec.title.c_str());
  gtk_window_set_default_size(gtk_window, spec.width, spec.height);
  GdkGeometry hints{};
  hints.min_width = spec.min_width;
  hints.min_height = spec.min_height;
  gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (spec.centered) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(gtk_window, spec.decorations ? TRUE : FALSE);
  gtk_window_set_resizable(gtk_window, spec.resizable ? TRUE : FALSE);
  gtk_window_set_accept_focus(gtk_window, TRUE);
  gtk_window_set_focus_on_map(gtk_window, spec.focus ? TRUE : FALSE);
  if (!spec.icon_png.empty()) {
    const GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    GError* error = nullptr;
    if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(spec.icon_png.data()),
                                spec.icon_png.size(), &error) &&
        gdk_pixbuf_loader_close(loader.get(), &error)) {
      gtk_window_set_icon(gtk_window, gdk_pixbuf_loader_get_pixbuf(loader.get()));
    } else {
      std::fprintf(stderr, "Warning: the window icon could not be loaded: %s\n", error_text(error).c_str());
      g_clear_error(&error);
    }
  }

  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(),
                                      "user-content-manager", content.get(), "is-controlled-by-automation",
                                      options.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  // Only the built-in page may be shown: navigation elsewhere and new windows are refused.
  g_signal_connect(view, "decide-policy",
                   as_callback(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) -> gboolean {
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                       webkit_policy_decision_ignore(decision);
                       return TRUE;
                     }
                     auto* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const std::string_view uri =
                         webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     if (uri.starts_with("app:") || uri == "about:blank") return FALSE;
                     std::fprintf(stderr, "Refused navigation away from the application to %.*s\n",
                                  static_cast<int>(uri.size()), uri.data());
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(view, "load-changed",
                   as_callback(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     if (event == WEBKIT_LOAD_STARTED) impl->page_loaded = false;
                     if (event != WEBKIT_LOAD_FINISHED || impl->page_loaded) return;
                     impl->page_loaded = true;
                     for (const auto& script : std::exchange(impl->after_load, {})) impl->evaluate(script);
                   }),
                   this);
  // window.close() in the page, or the end of a WebDriver session.
  g_signal_connect(view, "close", as_callback(+[](WebKitWebView*, gpointer self) {
                     if (auto* w = static_cast<Impl*>(self)->window) gtk_window_close(GTK_WINDOW(w));
                   }),
                   this);
  g_signal_connect(view, "web-process-terminated",
                   as_callback(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
                     std::fprintf(stderr, "The web process ended unexpectedly (reason %d)\n", reason);
                   }),
                   nullptr);
  if (spec.file_drop) {
    g_signal_connect(
        view, "drag-motion",
        as_callback(+[](GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self) -> gboolean {
          auto* impl = static_cast<Impl*>(self);
          impl->cancel_pending_leave();
          if (!impl->drag_inside) {
            impl->drag_inside = true;
            impl->emit_now("velmora://drag-enter",
                           {{"paths", paths_of(impl->drag_uris)}, {"position", position(x, y)}});
          }
          return FALSE;  // WebKit goes on handling the motion
        }),
        this);
    // GTK reports a leave right before every drop: a leave only counts when no drop follows.
    g_signal_connect(view, "drag-leave", as_callback(+[](GtkWidget*, GdkDragContext*, guint, gpointer self) {
                       auto* impl = static_cast<Impl*>(self);
                       if (impl->pending_leave != 0) return;
                       impl->pending_leave = g_timeout_add(
                           50,
                           [](gpointer data) -> gboolean {
                             auto* leaving = static_cast<Impl*>(data);
                             leaving->pending_leave = 0;
                             leaving->drag_inside = false;
                             leaving->drag_uris.clear();
                             leaving->emit_now("velmora://drag-leave", Json::object());
                             return G_SOURCE_REMOVE;
                           },
                           self);
                     }),
                     this);
    g_signal_connect(view, "drag-data-received",
                     as_callback(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint,
                                     guint, gpointer self) {
                       gchar** uris = gtk_selection_data_get_uris(data);
                       if (!uris) return;
                       auto* impl = static_cast<Impl*>(self);
                       impl->drag_uris.clear();
                       for (gchar** uri = uris; *uri; ++uri) impl->drag_uris.emplace_back(*uri);
                       g_strfreev(uris);
                     }),
                     this);
    g_signal_connect(
        view, "drag-drop",
        as_callback(+[](GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer self) -> gboolean {
          auto* impl = static_cast<Impl*>(self);
          impl->cancel_pending_leave();
          impl->drag_inside = false;
          const auto paths = paths_of(std::exchange(impl->drag_uris, {}));
          if (!paths.empty()) {
            impl->emit_now("velmora://drag-drop", {{"paths", paths}, {"position", position(x, y)}});
          }
          return FALSE;  // the page's own drop handlers still run
        }),
        this);
  }
  g_signal_connect(window, "destroy", as_callback(+[](GtkWidget*, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     impl->view = nullptr;
                     if (impl->closed) impl->closed();
                   }),
                   this);

  handle = std::make_shared<GtkWindowHandle>(weak_from_this());
  webkit_web_view_load_uri(view, spec.url.c_str());
  gtk_widget_show_all(window);
  if (spec.focus) gtk_window_present(gtk_window);
  return {};
}

GtkShell::GtkShell(ShellOptions options) : impl_(std::make_shared<Impl>(std::move(options))) {
  impl_->setup_context();
}

GtkShell::~GtkShell() {
  if (impl_->window) gtk_widget_destroy(impl_->window);
}

Status GtkShell::create_main_window() {
  if (impl_->window) return fail("The window already exists");
  return impl_->build_window();
}

Status GtkShell::evaluate_after_load(std::string_view label, std::string script) {
  if (label != impl_->options.window.label || !impl_->view) return fail("No window " + std::string(label));
  if (impl_->page_loaded) {
    impl_->evaluate(script);
  } else {
    impl_->after_load.push_back(std::move(script));
  }
  return {};
}

void GtkShell::on_all_windows_closed(std::function<void()> callback) {
  impl_->closed = std::move(callback);
}

std::shared_ptr<Window> GtkShell::window(std::string_view label) {
  if (label != impl_->options.window.label || !impl_->window) return nullptr;
  return impl_->handle;
}

std::vector<std::filesystem::path> GtkShell::pick_files(const OpenFileDialog& dialog) {
  if (on_main_thread()) {
    std::fprintf(stderr, "A file dialog was asked for on the event-loop thread; it would block the window\n");
    return {};
  }
  auto chosen = std::make_shared<std::promise<std::vector<std::filesystem::path>>>();
  auto future = chosen->get_future();
  post_to_main([weak = std::weak_ptr<Impl>(impl_), dialog, chosen] {
    const auto impl = weak.lock();
    GtkWindow* parent = impl && impl->window ? GTK_WINDOW(impl->window) : nullptr;
    GtkFileChooserNative* native = gtk_file_chooser_native_new(
        dialog.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, dialog.multiple ? TRUE : FALSE);
    for (const auto& filter : dialog.filters) {
      GtkFileFilter* gtk_filter = gtk_file_filter_new();
      gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
      for (const auto& pattern : filter.patterns)
        gtk_file_filter_add_pattern(gtk_filter, any_case(pattern).c_str());
      gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
    }
    auto* holder = new std::shared_ptr<std::promise<std::vector<std::filesystem::path>>>(chosen);
    g_object_set_data_full(G_OBJECT(native), "velmora-answer", holder, [](gpointer data) {
      auto* answer = static_cast<std::shared_ptr<std::promise<std::vector<std::filesystem::path>>>*>(data);
      try {
        (*answer)->set_value({});  // a dialog that went without answering counts as cancelled
      } catch (const std::future_error&) {
      }
      delete answer;
    });
    g_signal_connect(native, "response", as_callback(+[](GtkNativeDialog* self, gint response, gpointer) {
                       std::vector<std::filesystem::path> files;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         GSList* list = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(self));
                         for (GSList* item = list; item; item = item->next) {
                           files.emplace_back(static_cast<const char*>(item->data));
                         }
                         g_slist_free_full(list, g_free);
                       }
                       auto* answer =
                           static_cast<std::shared_ptr<std::promise<std::vector<std::filesystem::path>>>*>(
                               g_object_get_data(G_OBJECT(self), "velmora-answer"));
                       try {
                         (*answer)->set_value(std::move(files));
                       } catch (const std::future_error&) {
                       }
                       g_object_unref(self);
                     }),
                     nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
  });
  return future.get();
}

Status GtkShell::open_uri(const std::string& uri) {
  const auto launch = [uri]() -> Status {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    const GErrorPtr owned(error);
    return fail(error_text(error));
  };
  if (on_main_thread()) return launch();
  auto done = std::make_shared<std::promise<Status>>();
  auto future = done->get_future();
  post_to_main([launch, done] { done->set_value(launch()); });
  return future.get();
}

void GtkShell::emit(const std::string& event, const Json& payload) {
  run_on_main([weak = std::weak_ptr<Impl>(impl_), event, payload] {
    if (const auto impl = weak.lock()) impl->emit_now(event, payload);
  });
}

}  // namespace velmora::platform::gtk
