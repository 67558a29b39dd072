// Shared pieces of the C++ tests: temporary XDG folders, a stand-in desktop shell and a way to
// call a command through the real dispatcher and wait for its one answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.h"
#include "app/config.h"
#include "app/responder.h"
#include "platform/printers.h"
#include "platform/shell.h"
#include "support/guarded.h"

namespace velmora::testing {

// Points every XDG base directory at a fresh temporary folder for the life of the object.
class TempXdg {
 public:
  TempXdg();
  ~TempXdg();
  TempXdg(const TempXdg&) = delete;
  TempXdg& operator=(const TempXdg&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_dir() const;  // the application data directory (not created)

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Paths the program must refuse to read whole, with the reason it gives: a FIFO nobody writes to
// (reading it would wait for ever), an endless device, and a (sparse) file one byte over the size
// limit. Made under `directory`.
struct RefusedRead {
  std::filesystem::path path;
  std::string reason;
};
std::vector<RefusedRead> files_refused_for_reading(const std::filesystem::path& directory);

class FakeWindow : public platform::Window {
 public:
  Status minimize() override;
  Status unminimize() override;
  Result<bool> is_maximized() override;
  Status maximize() override;
  Status unmaximize() override;
  Status focus() override;
  Status close() override;
  Status set_decorations(bool decorated) override;

  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool closed = false;
  bool decorated = false;
  std::optional<std::string> failure;  // when set, every operation fails with this text
};

struct EmittedEvent {
  std::string name;
  Json payload;
};

class FakeShell : public platform::Shell {
 public:
  std::shared_ptr<platform::Window> window(std::string_view label) override;
  std::vector<std::filesystem::path> pick_files(const platform::OpenFileDialog& dialog) override;
  Status open_uri(const std::string& uri) override;
  void emit(const std::string& event, const Json& payload) override;

  std::vector<EmittedEvent> events() const;
  std::vector<platform::OpenFileDialog> dialogs_shown() const;

  std::shared_ptr<FakeWindow> main = std::make_shared<FakeWindow>();
  bool has_main = true;
  std::vector<std::filesystem::path> next_pick;  // what the next dialog answers
  std::vector<std::string> opened_uris;
  std::optional<std::string> open_failure;

 private:
  mutable std::mutex mutex_;
  std::vector<EmittedEvent> events_;
  std::vector<platform::OpenFileDialog> dialogs_;
};

// The application as a test sees it: real configuration, registry, runtime and dispatcher over a
// stand-in shell and the printers given (this machine's print system unless a test brings its own).
class TestApp {
 public:
  explicit TestApp(std::shared_ptr<platform::Printers> printers = platform::system_printers());

  // Calls a command (or a "plugin:" call) the way the page does and waits for the answer.
  app::Reply call(const std::string& name, Json args = Json::object(),
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The same call with a raw-bytes payload instead of a JSON object.
  app::Reply call_with_bytes(const std::string& name);

  app::AppHandle& handle() { return handle_; }
  FakeShell& shell() { return *shell_; }

 private:
  app::Reply call_payload(const std::string& name, std::optional<Json> args,
                          std::chrono::milliseconds timeout);

  app::AppConfig config_;
  std::shared_ptr<FakeShell> shell_;
  app::AppHandle handle_;
};

// gtest helpers: the answer's value, or a failure that shows the error text.
::testing::AssertionResult IsOk(const app::Reply& reply);
::testing::AssertionResult IsError(const app::Reply& reply, const std::string& text);

// A file with these bytes, parents created.
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velmora::testing
