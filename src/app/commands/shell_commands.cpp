// The window, platform, file, link and diagnostic commands of the shell.
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "app/commands/commands.h"
#include "support/base64.h"
#include "support/file_io.h"
#include "support/text.h"

namespace velmora::app::commands {
namespace {

namespace fs = std::filesystem;

// The platform name is always "linux"; only the architecture string depends on the build, chosen
// from compiler macros, with "unknown" for other targets.
constexpr std::string_view kPlatformName = "linux";
constexpr std::string_view kPlatformTitle = "Linux";
#if defined(__x86_64__)
constexpr std::string_view kArchitecture = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArchitecture = "aarch64";
#else
constexpr std::string_view kArchitecture = "unknown";
#endif

// What `operation` does to window "main", or that there is none.
template <class Operation>
Reply on_main_window(const AppHandle& app, Operation operation) {
  // The lookup goes to the window the app knows as main; with none, the operation never runs.
  const auto window = app.main_window();
  if (!window) return fail("Main window not found");
  return reply_of(operation(*window));
}

bool path_exists(const fs::path& path) {
  // The error_code overload keeps exists from throwing, so an error such as denied access simply
  // reports false.
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// Writes "test" to ".test" in the directory (which is not created); whether that worked.
bool probe_write(const fs::path& directory) {
  // Truncation replaces any earlier contents, and the probe file stays in place afterwards; if the
  // directory is missing the open fails and the result is false.
  std::ofstream probe(directory / ".test", std::ios::binary | std::ios::trunc);
  return probe && (probe << "test") && probe.flush();
}

const char* truth(bool value) {
  return value ? "true" : "false";
}

void get_platform_info(CommandCall& call) {
  call.answer(Json(kPlatformName));
}
// Gives the same answer as get_platform_info.
void get_current_platform(CommandCall& call) {
  call.answer(Json(kPlatformName));
}

void minimize_window(CommandCall& call) {
  call.answer(on_main_window(call.app(), [](platform::Window& w) { return w.minimize(); }));
}

void toggle_maximize(CommandCall& call) {
  call.answer(on_main_window(call.app(), [](platform::Window& w) -> Status {
    // The current state is read first; if that query fails, the error is returned and the window
    // is left unchanged.
    const auto maximized = w.is_maximized();
    if (!maximized) return fail(maximized.error());
    return *maximized ? w.unmaximize() : w.maximize();
  }));
}

void close_window(CommandCall& call) {
  call.answer(on_main_window(call.app(), [](platform::Window& w) { return w.close(); }));
}

void set_window_decorations(CommandCall& call) {
  with_arguments(call, std::tuple{arg::boolean("decorations")}, [&call](bool decorations) -> Reply {
    // This acts on the window that sent the call, which need not be the main window.
    const auto& window = call.calling_window();
    if (!window) return fail("The calling window is gone");
    return reply_of(window->set_decorations(decorations));
  });
}

void read_file_as_base64(CommandCall& call) {
  with_arguments(call, std::tuple{arg::text("filePath")}, [](const std::string& path) -> Reply {
    // The whole file is read into memory before encoding, so a 3-byte file becomes 4 base64
    // characters.
    const auto bytes = read_file_bytes(path);
    if (!bytes) return fail("Failed to read file " + path + ": " + bytes.error());
    return Json(base64::encode(*bytes));
  });
}

void open_external_url(CommandCall& call) {
  with_arguments(call, std::tuple{arg::text("url")}, [&call](const std::string& url) -> Reply {
    if (!url.starts_with("http://") && !url.starts_with("https://"))
      return fail("URL must start with http:// or https://");
    const auto opened = call.app().shell().open_uri(url);
    if (!opened) return fail("Failed to open URL on " + std::string(kPlatformTitle) + ": " + opened.error());
    return Json(nullptr);
  });
}

void get_debug_info(CommandCall& call) {
  const auto& dirs = call.app().directories();
  std::string report;
  const auto line = [&report](std::string_view label, std::string_view value) {
    report.append(label).append(value).push_back('\n');
  };
  // A directory whose lookup fails is left out of the report without an error line; only the data
  // directory gets the write probe, which leaves a .test file there.
  if (const auto data = dirs.data()) {
    line("App Data Dir: ", path_text(*data));
    line("App Data Dir exists: ", truth(path_exists(*data)));
    line("App Data Dir writable: ", truth(probe_write(*data)));
  }
  const auto describe = [&](std::string_view name, const Result<fs::path>& dir) {
    if (!dir) return;
    line("App " + std::string(name) + " Dir: ", path_text(*dir));
    line("App " + std::string(name) + " Dir exists: ", truth(path_exists(*dir)));
  };
  describe("Config", dirs.config());
  describe("Cache", dirs.cache());
  describe("Log", dirs.log());
  std::error_code cwd_error;
  // If the working directory cannot be read, its line is omitted rather than failing the report.
  if (const auto cwd = fs::current_path(cwd_error); !cwd_error) line("Current Dir: ", path_text(cwd));
  line("OS: ", kPlatformName);
  line("Arch: ", kArchitecture);
  call.answer(Json(report));
}

}  // namespace

std::span<const CommandRow> shell_rows() {
  using enum CommandKind;
  static constexpr std::array kRows{
      CommandRow{5, {"get_platform_info", kSync, get_platform_info}},
      CommandRow{6, {"minimize_window", kSync, minimize_window}},
      CommandRow{7, {"toggle_maximize", kSync, toggle_maximize}},
      CommandRow{8, {"close_window", kSync, close_window}},
      CommandRow{9, {"set_window_decorations", kSync, set_window_decorations}},
      CommandRow{10, {"get_current_platform", kSync, get_current_platform}},
      CommandRow{11, {"read_file_as_base64", kTask, read_file_as_base64}},
      CommandRow{17, {"open_external_url", kTask, open_external_url}},
      CommandRow{27, {"get_debug_info", kTask, get_debug_info}},
  };
  return kRows;
}

}  // namespace velmora::app::commands
