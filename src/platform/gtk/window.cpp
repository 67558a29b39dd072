// Window "main": the GTK window with its web view, and its handle for the commands.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/gtk/shell_impl.h"
#include "support/log.h"

namespace velmora::platform::gtk {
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
    expect_main_thread("the window");
    const auto shell = shell_.lock();
    if (!shell || !shell->window) return fail("The window has been closed");
    operation(GTK_WINDOW(shell->window));
    return {};
  }

  std::weak_ptr<GtkShell::Impl> shell_;
};

void set_icon(GtkWindow* window, const std::string& png) {
  const GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  GError* error = nullptr;
  if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(),
                              &error) &&
      gdk_pixbuf_loader_close(loader.get(), &error)) {
    gtk_window_set_icon(window, gdk_pixbuf_loader_get_pixbuf(loader.get()));
  } else {
    log::err("Warning: the window icon could not be loaded: " + error_text(error));
    g_clear_error(&error);
  }
}

// The top-level window as its WindowSpec describes it, without its content.
void shape_window(GtkWindow* window, const WindowSpec& spec) {
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, spec.width, spec.height);
  GdkGeometry hints{};
  hints.min_width = spec.min_width;
  hints.min_height = spec.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (spec.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window, spec.decorations ? TRUE : FALSE);
  gtk_window_set_resizable(window, spec.resizable ? TRUE : FALSE);
  gtk_window_set_accept_focus(window, TRUE);
  gtk_window_set_focus_on_map(window, spec.focus ? TRUE : FALSE);
  if (!spec.icon_png.empty()) set_icon(window, spec.icon_png);
}

// Only the built-in page may be shown: navigation elsewhere and new windows are refused.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri.starts_with(names::kOrigin) || uri == "about:blank") return FALSE;
  log::err("Refused navigation away from the application to " + log::escaped(uri));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

Status GtkShell::Impl::build_window() {
  const auto& spec = options.window;
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
  shape_window(GTK_WINDOW(window), spec);

  // The web process paints the page and its canvases (the workers' too) with Skia on the CPU. With
  // GL it draws through Mesa's software rasteriser wherever there is no GPU, and that rasteriser's
  // shader compiler crashed the web process's painting and worker threads on a busy machine; the
  // policy is set before the view exists, so no web process of it ever draws with GL.
  const GObjectPtr<WebKitSettings> view_settings(
      WEBKIT_SETTINGS(g_object_new(WEBKIT_TYPE_SETTINGS, "hardware-acceleration-policy",
                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr)));
  view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager", content.get(), "settings",
      view_settings.get(), "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The page's console lines reach the log through the bridge (bridge.cpp), which keeps each one
  // line; the web view's own writer would pass the page's text through as it stands.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

  g_signal_connect(view, "decide-policy", as_callback(decide_policy), nullptr);
  g_signal_connect(view, "load-changed",
                   as_callback(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     if (event == WEBKIT_LOAD_STARTED) impl->page_loaded = false;
                     // The document that was shown runs until the new one is committed, not
                     // only until the load starts.
                     if (event == WEBKIT_LOAD_COMMITTED) impl->page_gone();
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
                   as_callback(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
                     log::err("The web process ended unexpectedly (reason " +
                              std::to_string(static_cast<int>(reason)) + ")");
                     static_cast<Impl*>(self)->page_gone();
                   }),
                   this);
  if (spec.file_drop) connect_file_drops();
  g_signal_connect(window, "destroy", as_callback(+[](GtkWidget*, gpointer self) {
                     auto* impl = static_cast<Impl*>(self);
                     impl->view = nullptr;
                     impl->page_gone();
                     if (impl->closed) impl->closed();
                   }),
                   this);

  handle = std::make_shared<GtkWindowHandle>(weak_from_this());
  webkit_web_view_load_uri(view, spec.url.c_str());
  gtk_widget_show_all(window);
  if (spec.focus) gtk_window_present(GTK_WINDOW(window));
  return {};
}

}  // namespace velmora::platform::gtk
