/*
 * Implements the test helpers. TempXdg swaps every XDG variable to a folder under a fresh
 * temporary root and restores them on destruction. FakeWindow and FakeShell record what commands
 * do and fail on demand. TestApp sends a call through the real dispatcher and blocks on a promise
 * until the responder answers. The shell's recorders lock a mutex because answers may come from
 * worker threads.
 */
#include "test_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <random>

#include "app/dispatcher.h"
#include "app/plugins.h"
#include "support/file_io.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Each variable is pointed at a folder named after it in lower case, so XDG_DATA_HOME becomes
// `root/xdg_data_home`, which `data_dir` relies on.
constexpr const char* kXdgVariables[] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                         "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};

fs::path fresh_temp_dir() {
  std::random_device seed;
  const auto base = fs::temp_directory_path();
  for (;;) {
    auto dir = base / ("velmora-test-" + std::to_string(seed()));
    // `create_directory` returns false when the name already exists, so the loop tries another
    // random number. Other failures throw.
    if (fs::create_directory(dir)) return dir;
  }
}

Status failure_or_ok(const std::optional<std::string>& failure) {
  if (failure) return fail(*failure);
  return {};
}

}  // namespace

TempXdg::TempXdg() : root_(fresh_temp_dir()) {
  for (const char* variable : kXdgVariables) {
    const char* old = std::getenv(variable);
    // An unset variable is saved as empty so the destructor can unset it rather than set it to an
    // empty string.
    saved_[variable] = old ? std::optional<std::string>(old) : std::nullopt;
    std::string name = variable;
    for (auto& ch : name) ch = static_cast<char>(std::tolower(ch));
    ::setenv(variable, (root_ / name).c_str(), 1);
  }
}

TempXdg::~TempXdg() {
  for (const auto& [variable, value] : saved_) {
    if (value) {
      ::setenv(variable.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(variable.c_str());
    }
  }
  std::error_code ignored;
  // Owner permissions are added back in case a test removed them, so that `remove_all` can
  // descend. The error-code overloads keep the destructor from throwing.
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root_, ignored);
}

fs::path TempXdg::data_dir() const {
  // This matches the folder the constructor gives XDG_DATA_HOME, plus the application identifier.
  return root_ / "xdg_data_home" / "com.velmora.app";
}

std::vector<RefusedRead> files_refused_for_reading(const fs::path& directory) {
  const fs::path fifo = directory / "photo.fifo";
  const fs::path huge = directory / "huge.jpg";
  // This fails the test if the FIFO cannot be made, for example when the name already exists.
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  { std::ofstream(huge.c_str()); }
  // Growing the empty file makes it sparse, one byte over the limit, without writing its bytes.
  fs::resize_file(huge, kMaxReadFileSize + 1);
  return {{fifo, "Not a regular file"},
          {"/dev/zero", "Not a regular file"},
          {huge, "File too large: the limit is " + std::to_string(kMaxReadFileSize) + " bytes"}};
}

Status FakeWindow::minimize() {
  // The failure is checked before any state changes, so a failing call leaves the flags as they
  // were.
  if (failure) return fail(*failure);
  minimized = true;
  return {};
}
Status FakeWindow::unminimize() {
  if (failure) return fail(*failure);
  minimized = false;
  return {};
}
Result<bool> FakeWindow::is_maximized() {
  if (failure) return fail(*failure);
  return maximized;
}
Status FakeWindow::maximize() {
  // Unlike `minimize`, a failure here clears the flag instead of leaving it unchanged. The same
  // holds for `focus` and `close`.
  maximized = !failure;
  return failure_or_ok(failure);
}
Status FakeWindow::unmaximize() {
  if (failure) return fail(*failure);
  maximized = false;
  return {};
}
Status FakeWindow::focus() {
  focused = !failure;
  return failure_or_ok(failure);
}
Status FakeWindow::close() {
  closed = !failure;
  return failure_or_ok(failure);
}
Status FakeWindow::set_decorations(bool value) {
  if (failure) return fail(*failure);
  decorated = value;
  return {};
}

std::shared_ptr<platform::Window> FakeShell::window(std::string_view label) {
  // Only the "main" label resolves, and only while `has_main` is set. Any other label gets null.
  if (label == "main" && has_main) return main;
  return nullptr;
}

std::vector<fs::path> FakeShell::pick_files(const platform::OpenFileDialog& dialog) {
  std::lock_guard guard(mutex_);
  dialogs_.push_back(dialog);
  // The same `next_pick` answers every dialog until a test changes it.
  return next_pick;
}

Status FakeShell::open_uri(const std::string& uri) {
  std::lock_guard guard(mutex_);
  // A failing open is not recorded in `opened_uris`.
  if (open_failure) return fail(*open_failure);
  opened_uris.push_back(uri);
  return {};
}

void FakeShell::emit(const std::string& event, const Json& payload) {
  std::lock_guard guard(mutex_);
  events_.push_back({event, payload});
}

std::vector<EmittedEvent> FakeShell::events() const {
  std::lock_guard guard(mutex_);
  // Returns a copy taken under the lock, so the caller can read it while workers keep emitting.
  return events_;
}

std::vector<platform::OpenFileDialog> FakeShell::dialogs_shown() const {
  std::lock_guard guard(mutex_);
  return dialogs_;
}

TestApp::TestApp()
    : config_(app::build_app_config()), shell_(std::make_shared<FakeShell>()), handle_(config_, shell_) {}

app::Reply TestApp::call(const std::string& name, Json args, std::chrono::milliseconds timeout) {
  return call_payload(name, std::move(args), timeout);
}

app::Reply TestApp::call_with_bytes(const std::string& name) {
  // This call sends no JSON arguments.
  return call_payload(name, std::nullopt, std::chrono::seconds(30));
}

app::Reply TestApp::call_payload(const std::string& name, std::optional<Json> args,
                                 std::chrono::milliseconds timeout) {
  // The promise is shared with the responder so it outlives this frame if the answer comes late. A
  // second answer would make `set_value` throw.
  auto answered = std::make_shared<std::promise<app::Reply>>();
  auto future = answered->get_future();
  app::CommandCall call(
      name, std::move(args), handle_, shell_->main,
      app::Responder([answered](app::Reply reply) { answered->set_value(std::move(reply)); }));
  if (name.starts_with("plugin:")) {
    app::dispatch_plugin_call(call);
  } else if (!app::dispatch_command(call)) {
    return fail(app::command_not_found(name));
  }
  // A timeout turns into an error reply so a command that never answers fails the test instead of
  // hanging it.
  if (future.wait_for(timeout) != std::future_status::ready) return fail("TEST: no answer in time");
  return future.get();
}

::testing::AssertionResult IsOk(const app::Reply& reply) {
  // On success the reply's JSON is attached so gtest can show it.
  if (reply) return ::testing::AssertionSuccess() << reply->dump();
  return ::testing::AssertionFailure() << "error: " << reply.error();
}

::testing::AssertionResult IsError(const app::Reply& reply, const std::string& text) {
  if (reply)
    return ::testing::AssertionFailure() << "expected error \"" << text << "\", got " << reply->dump();
  // The error text must match exactly. Both texts are printed on separate lines to make any
  // difference easy to spot.
  if (reply.error() != text) {
    return ::testing::AssertionFailure()
           << "expected error \"" << text << "\"\n      got \"" << reply.error() << "\"";
  }
  return ::testing::AssertionSuccess();
}

void write_file(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  // Binary mode with truncation writes exactly the given bytes over any earlier content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace velmora::testing
