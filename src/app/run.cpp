#include "app/run.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "app/config.h"
#include "app/dispatcher.h"
#include "app/page_routes.h"
#include "app/plugins.h"
#include "app/slots.h"
#include "http_server/upload_server.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/single_instance.h"
#include "support/embedded_file.h"
#include "support/log.h"
#include "support/memory.h"
#include "support/writable_directory.h"

namespace velmora {
namespace ui {
std::span<const EmbeddedFile> embedded_files();
}
namespace shell_resources {
std::span<const EmbeddedFile> embedded_files();
}

namespace app {
namespace {

namespace fs = std::filesystem;
using platform::gtk::GtkShell;
using platform::gtk::HandOver;
using platform::gtk::SingleInstance;

constexpr std::size_t kConfigurationStack = std::size_t{8} * 1024 * 1024;
constexpr int kFatalExitCode = 101;

// Run once in the page of window "main": no context menu and no text selection by dragging.
constexpr const char* kSetupScript = R"js(
document.addEventListener("contextmenu", (event) => { event.preventDefault(); return false; }, { capture: true });
document.addEventListener("selectstart", (event) => { event.preventDefault(); return false; }, { capture: true });
)js";

// GLib's messages (GTK's, the web view's, the image library's) go through the log like every other
// line, so that a text from outside in one of them cannot forge a line either.
GLogWriterOutput write_glib_message(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  const char* domain = nullptr;
  for (gsize i = 0; i < count; ++i) {
    if (std::string_view(fields[i].key) == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
  }
  if (g_log_writer_default_would_drop(level, domain)) return G_LOG_WRITER_HANDLED;
  const std::unique_ptr<gchar, decltype(&g_free)> text(g_log_writer_format_fields(level, fields, count, FALSE),
                                                        g_free);
  // GLib sets a warning off from what came before with a line break of its own.
  std::string_view line = text ? text.get() : "";
  while (line.starts_with('\n')) line.remove_prefix(1);
  log::err(line);
  return G_LOG_WRITER_HANDLED;
}

[[noreturn]] void fatal(const std::string& message, int code) {
  log::err(message);
  std::fflush(nullptr);  // what the libraries still hold in their buffers
  std::_Exit(code);
}

// Start-up builds the configuration on a thread with an 8 MiB stack of its own, whatever the
// main thread was given, so it never depends on the stack size the process was started with.
AppConfig build_config_on_large_stack() {
  struct Job {
    std::optional<AppConfig> config;
    std::string error;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kConfigurationStack);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto& work = *static_cast<Job*>(data);
        try {
          work.config = build_app_config();
        } catch (const std::exception& e) {
          work.error = e.what();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) fatal("unable to create thread with 8MiB stack", kFatalExitCode);
  pthread_join(thread, nullptr);
  if (!job.config) {
    fatal("the generated application configuration failed while it was being created: " + job.error,
          kFatalExitCode);
  }
  return std::move(*job.config);
}

std::string resource(std::string_view key) {
  auto bytes = find_embedded(shell_resources::embedded_files(), key);
  if (!bytes)
    fatal("Failed to run application: the built-in resource " + std::string(key) + " is missing", 1);
  return std::move(*bytes);
}

// The web view keeps its storage beside, not inside, the application's own directories (which the
// program creates only when it needs them): "velmora/webview" in their XDG base folder.
Result<fs::path> beside(const Result<fs::path>& app_dir, const fs::path& app_part) {
  if (!app_dir) return app_dir;
  fs::path base = *app_dir;
  for (auto part = app_part.begin(); part != app_part.end(); ++part) base = base.parent_path();
  return base / "velmora" / "webview";
}

// The page's stored settings live in the first of these folders that can be written, in the order
// the photo library picks its own, so both stay together when the data folder cannot be used.
fs::path web_storage(const platform::AppDirectories& dirs) {
  const fs::path id = dirs.identifier();
  const Result<fs::path> candidates[] = {beside(dirs.data(), id), beside(dirs.config(), id),
                                         beside(dirs.cache(), id), beside(dirs.log(), id / "logs")};
  const auto chosen = choose_writable_directory(candidates);
  return chosen ? *chosen : fs::temp_directory_path() / "velmora" / "webview";
}

fs::path web_cache(const platform::AppDirectories& dirs) {
  const auto cache = beside(dirs.cache(), dirs.identifier());
  return cache ? *cache : fs::temp_directory_path() / "velmora" / "webview";
}

platform::gtk::ShellOptions shell_options(const AppConfig& config, bool automation,
                                          std::function<void(platform::gtk::PageCall)> on_call,
                                          platform::PageRequestHandler on_request,
                                          std::function<void()> on_page_gone) {
  const auto& w = config.main_window;
  const platform::AppDirectories dirs(config.identity.identifier);
  platform::gtk::ShellOptions options;
  options.window = {.label = w.label,
                    .title = w.title,
                    .url = "app://localhost" + w.page,
                    .width = w.width,
                    .height = w.height,
                    .min_width = w.min_width,
                    .min_height = w.min_height,
                    .centered = w.centered,
                    .decorations = w.decorations,
                    .resizable = w.resizable,
                    .file_drop = w.file_drop,
                    .focus = w.focus,
                    .icon_png = resource("window-icon.png")};
  options.assets = [](std::string_view path) { return find_embedded(ui::embedded_files(), path); };
  options.on_call = std::move(on_call);
  options.on_request = std::move(on_request);
  options.on_page_gone = std::move(on_page_gone);
  options.bridge_script = resource("bridge.js");
  options.web_data_dir = web_storage(dirs);
  options.web_cache_dir = web_cache(dirs);
  options.automation = automation;
  options.automation_name = config.identity.package_name;
  options.version = config.identity.version;
  return options;
}

// The page's calls: plug-in calls go to the plug-ins, everything else to the dispatcher.
void on_page_call(AppHandle& app, platform::gtk::PageCall page_call) {
  CommandCall call(std::move(page_call.command), std::move(page_call.args), app, std::move(page_call.window),
                   Responder(std::move(page_call.settle)));
  if (call.name().starts_with("plugin:")) return dispatch_plugin_call(call);
  if (!dispatch_command(call)) call.answer(fail(command_not_found(call.name())));
}

// A second start: bring window "main" back and to the front; its arguments change nothing.
void on_second_instance(AppHandle& app, const HandOver& /*ignored*/) {
  const auto main = app.main_window();
  if (!main) return;
  (void)main->unminimize();
  (void)main->focus();
}

Status setup_main_window(AppHandle& app, GtkShell& shell) {
  if (!app.main_window()) return {};
  (void)shell.evaluate_after_load(app.config().main_window.label, kSetupScript);
  return {};
}

}  // namespace

int run(int argc, char** argv) {
  memory::return_large_blocks_when_freed();  // a print's pages and pieces leave nothing behind
  std::signal(SIGPIPE, SIG_IGN);  // a peer that hangs up is an error value, not the end of the process
  g_log_set_writer_func(write_glib_message, nullptr, nullptr);
  // Room for the upload server's connections beside the database, the web view and the rest.
  http_server::raise_open_file_limit();
  bool automation = false;
  HandOver hand_over;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--automation") automation = true;
    hand_over.args.emplace_back(arg);
  }
  std::error_code cwd_error;
  hand_over.cwd = fs::current_path(cwd_error).string();

  const AppConfig config = build_config_on_large_stack();

  // The WebDriver mode starts a fresh instance per session and never hands over.
  const platform::AppDirectories dirs(config.identity.identifier);
  std::optional<SingleInstance> single_instance;
  if (!automation) {
    if (const auto runtime_dir = dirs.runtime()) {
      single_instance.emplace(*runtime_dir, config.identity.identifier);
      if (single_instance->acquire(hand_over) == SingleInstance::Role::kHandedOver) return 0;
    } else {
      log::err({"No folder for the single-instance guard (", runtime_dir.error(), "); starting on its own"});
    }
  }

  g_set_prgname(config.identity.package_name.c_str());
  g_set_application_name(config.identity.product_name.c_str());
  if (!gtk_init_check(&argc, &argv)) fatal("Failed to run application: cannot open the display", 1);

  std::unique_ptr<AppHandle> app;
  std::unique_ptr<PageRoutes> routes;
  auto shell = std::make_shared<GtkShell>(shell_options(
      config, automation, [&app](platform::gtk::PageCall call) { on_page_call(*app, std::move(call)); },
      [&routes](platform::PageRequest request, const platform::RespondToPage& respond) {
        routes->serve(std::move(request), respond);
      },
      [&routes] {
        if (routes) routes->page_gone();
      }));
  app = std::make_unique<AppHandle>(config, shell, platform::system_printers());
  routes = std::make_unique<PageRoutes>(*app);
  const auto server_slot = manage_server_slot(app->state());
  if (single_instance) single_instance->listen([&app](const HandOver& h) { on_second_instance(*app, h); });

  shell->on_all_windows_closed([] { gtk_main_quit(); });
  // The window is made once the loop runs, then the set-up hook prepares its page.
  platform::gtk::post_to_main([&app, &shell] {
    Status ready = shell->create_main_window();
    if (ready) ready = setup_main_window(*app, *shell);
    if (!ready) fatal("Failed to setup app: " + ready.error(), 1);
  });
  gtk_main();
  // The window is gone: every upload connection ends now, whatever its client does.
  server_slot->lock_blocking()->stop_all();
  return 0;
}

}  // namespace app
}  // namespace velmora
