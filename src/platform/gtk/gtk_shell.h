// The desktop shell on GTK 3 and WebKitGTK: window "main" with its web view, the app:// asset
// scheme, the page's command bridge and events, file drops, native file dialogs and the desktop's
// URL handler.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/page_request.h"
#include "platform/shell.h"
#include "support/json.h"

namespace velmora::platform::gtk {

struct WindowSpec {
  std::string label;
  std::string title;
  std::string url;  // the page, e.g. "app://localhost/index.html"
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool centered = true;
  bool decorations = true;
  bool resizable = true;
  bool file_drop = true;
  bool focus = true;
  std::string icon_png;  // encoded image bytes; empty for none
};

// One call of the page: the command name, its argument object (nothing for a raw-bytes payload),
// the window it came from, and the function that settles it (from any thread, once).
struct PageCall {
  std::string command;
  std::optional<Json> args;
  std::shared_ptr<Window> window;
  std::function<void(Result<Json>)> settle;
};

struct ShellOptions {
  WindowSpec window;
  // The bytes served for an app:// path ("/index.html"), or nothing for a 404. Called on worker
  // threads, so it must be safe to call from several at once.
  std::function<std::optional<std::string>(std::string_view path)> assets;
  std::function<void(PageCall)> on_call;
  // Requests of the page below "/native/" (platform/page_request.h), on the main thread; the
  // handler must not block it.
  PageRequestHandler on_request;
  // The page that made those requests has gone, on the main thread: another document took its
  // place in the web view (a reload), its web process ended, or the window closed. What it left
  // with the application may go with it.
  std::function<void()> on_page_gone;
  std::string bridge_script;  // injected into the page at document start
  std::filesystem::path web_data_dir;
  std::filesystem::path web_cache_dir;
  bool automation = false;  // let WebKitWebDriver drive the window
  std::string automation_name;
  std::string version;  // "1.2.0"
};

class GtkShell final : public Shell {
 public:
  explicit GtkShell(ShellOptions options);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Creates the window and starts loading its page. Main thread, once the loop runs.
  Status create_main_window();
  // Runs `script` in the window's page once the page has loaded (at once if it has).
  Status evaluate_after_load(std::string_view label, std::string script);
  // Called when the last window has gone.
  void on_all_windows_closed(std::function<void()> callback);

  std::shared_ptr<Window> window(std::string_view label) override;
  std::vector<std::filesystem::path> pick_files(const OpenFileDialog& dialog) override;
  Status open_uri(const std::string& uri) override;
  void emit(const std::string& event, const Json& payload) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace velmora::platform::gtk
