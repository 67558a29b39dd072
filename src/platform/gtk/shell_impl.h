// The state behind GtkShell, shared by its window handle and every signal handler; callbacks from
// other threads hold it weakly. Each concept of the shell lives in a file of its own: the window
// (window.cpp), the app:// scheme (scheme.cpp), the page bridge (bridge.cpp), file drops
// (drag_drop.cpp), the file dialogs and the URL handler (dialogs.cpp) and WebDriver sessions
// (automation.cpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/main_thread.h"
#include "platform/page_events.h"

namespace velmora::platform::gtk {

// The names the page and the shell share.
namespace names {
inline constexpr std::string_view kScheme = "app";                // the built-in page's scheme
inline constexpr std::string_view kOrigin = "app:";               // what a page of that scheme starts with
inline constexpr const char* kBridgeHandler = "velmora";          // calls with a reply
inline constexpr const char* kWindowHandler = "velmoraWindow";    // the drag region's window moves
inline constexpr const char* kConsoleHandler = "velmoraConsole";  // the page's console messages
inline constexpr std::string_view kStartDrag = "start-drag";
inline constexpr const char* kEmitScript = "window.__VELMORA__ && window.__VELMORA__._emit(name, payload);";
// The answer to a call that waited on the operator in a native dialog, handed over by a script of
// the shell's own: the page then runs inside the operator's gesture, so what it does next (opening
// its own file chooser when the dialog gave nothing) is allowed.
inline constexpr const char* kAnswerScript =
    "window.__VELMORA__ && window.__VELMORA__._answer(call, answer);";
inline constexpr std::string_view kOperatorDialogCommands[] = {"select_photo_files", "select_icc_file"};
}  // namespace names

// A GError's text, or "unknown error".
std::string error_text(GError* error);

struct GtkShell::Impl : std::enable_shared_from_this<GtkShell::Impl> {
  explicit Impl(ShellOptions o) : options(std::move(o)) {}

  ShellOptions options;
  WebObjectPtr<WebKitWebContext> context;
  WebObjectPtr<WebKitUserContentManager> content;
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

  // The web context: storage, the scheme, the bridge and, with automation, WebDriver sessions.
  void setup_context();
  Status build_window();
  void page_gone() {
    if (options.on_page_gone) options.on_page_gone();
  }

  // scheme.cpp
  void register_scheme();
  void serve(WebKitURISchemeRequest* request);
  void serve_native(WebKitURISchemeRequest* request, std::string path);

  // bridge.cpp
  void register_bridge();
  void on_call(JSCValue* value, WebKitScriptMessageReply* reply);
  void evaluate(const std::string& script);
  void emit_now(const std::string& event, const Json& payload);
  template <class Payload>
  void emit_now(page_events::PageEvent<Payload> event, const std::type_identity_t<Payload>& payload) {
    emit_now(event.name, page_events::payload_json(event, payload));
  }
  void answer_in_gesture(std::int64_t call, const Result<Json>& result);

  // drag_drop.cpp
  void connect_file_drops();
  void cancel_pending_leave() {
    if (pending_leave != 0) g_source_remove(std::exchange(pending_leave, 0));
  }

  // automation.cpp
  void allow_automation();
};

}  // namespace velmora::platform::gtk
