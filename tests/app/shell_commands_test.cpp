/*
 * Tests the program's own commands: the platform queries, the main-window actions and their
 * errors, reading a file as base64, opening an external address, and the debug report. Each test
 * drives a TestApp, often inside a TempXdg so the application directories lie under a fresh
 * temporary root. A test sets failures on the fake shell or window beforehand and reads the
 * recorded state back afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::IsError;
using testing::IsOk;
using testing::TempXdg;
using testing::TestApp;

TEST(PlatformCommands, BothNameThisPlatform) {
  TestApp app;
  EXPECT_EQ(*app.call("get_platform_info"), "linux");
  EXPECT_EQ(*app.call("get_current_platform"), "linux");
}

TEST(WindowCommands, ActOnWindowMain) {
  TestApp app;
  auto& main = *app.shell().main;
  ASSERT_TRUE(IsOk(app.call("minimize_window")));
  EXPECT_TRUE(main.minimized);
  // A second minimize still answers success and leaves the flag set.
  ASSERT_TRUE(IsOk(app.call("minimize_window")));  // already minimised: nothing changes
  EXPECT_TRUE(main.minimized);

  ASSERT_TRUE(IsOk(app.call("toggle_maximize")));
  EXPECT_TRUE(main.maximized);
  ASSERT_TRUE(IsOk(app.call("toggle_maximize")));
  EXPECT_FALSE(main.maximized);

  // `decorated` starts false, so turning it on first proves the command changes the window.
  ASSERT_TRUE(IsOk(app.call("set_window_decorations", {{"decorations", true}})));
  EXPECT_TRUE(main.decorated);
  ASSERT_TRUE(IsOk(app.call("set_window_decorations", {{"decorations", false}})));
  EXPECT_FALSE(main.decorated);

  ASSERT_TRUE(IsOk(app.call("close_window")));
  EXPECT_TRUE(main.closed);
}

TEST(WindowCommands, ReportAMissingWindowAndTheWindowSystemsErrors) {
  TestApp app;
  // Setting `failure` makes every FakeWindow operation return that text, and each command passes
  // it on unchanged.
  app.shell().main->failure = "the window system said no";
  for (const char* command : {"minimize_window", "toggle_maximize", "close_window"}) {
    EXPECT_TRUE(IsError(app.call(command), "the window system said no")) << command;
  }
  EXPECT_TRUE(
      IsError(app.call("set_window_decorations", {{"decorations", true}}), "the window system said no"));
  // Once `window("main")` yields nothing, the missing-window error comes instead of the window
  // system's error.
  app.shell().has_main = false;
  for (const char* command : {"minimize_window", "toggle_maximize", "close_window"}) {
    EXPECT_TRUE(IsError(app.call(command), "Main window not found")) << command;
  }
}

TEST(ReadFileAsBase64, EncodesTheWholeFile) {
  TempXdg xdg;
  TestApp app;
  const struct {
    std::string bytes, text;
  } cases[] = {{"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {std::string("\0\xff", 2), "AP8="}};
  for (const auto& c : cases) {
    const auto path = xdg.root() / ("file-" + std::to_string(c.bytes.size()));
    testing::write_file(path, c.bytes);
    const auto reply = app.call("read_file_as_base64", {{"filePath", path.string()}});
    ASSERT_TRUE(IsOk(reply));
    EXPECT_EQ(*reply, c.text);
  }
}

TEST(ReadFileAsBase64, ReadsRelativePathsFromTheWorkingDirectoryAndLargeFiles) {
  TempXdg xdg;
  TestApp app;
  // This is 3 MiB plus one byte, so the last group of three is partial and needs padding.
  std::string big(3 * 1024 * 1024 + 1, 'x');
  testing::write_file(xdg.root() / "big.bin", big);
  const auto old_cwd = fs::current_path();
  // The working directory is restored right after the call so that a failing assertion cannot
  // leave it changed for later tests.
  fs::current_path(xdg.root());
  const auto reply = app.call("read_file_as_base64", {{"filePath", "big.bin"}});
  fs::current_path(old_cwd);
  ASSERT_TRUE(IsOk(reply));
  // The encoded length is ceil(n / 3) * 4 with padding. For 3145729 bytes that is (3145729 + 2) /
  // 3 * 4 = 4194308 characters.
  EXPECT_EQ(reply->get<std::string>().size(), (big.size() + 2) / 3 * 4);
}

// An endless device or a FIFO would grow the answer until memory runs out, or block a worker.
TEST(ReadFileAsBase64, ReadsOnlyRegularFilesWithinTheSizeLimit) {
  TempXdg xdg;
  TestApp app;
  // The refusal reason is appended after the path, in the same form as the system errors in the
  // next test.
  for (const auto& refused : testing::files_refused_for_reading(xdg.root())) {
    SCOPED_TRACE(refused.path);
    EXPECT_TRUE(IsError(app.call("read_file_as_base64", {{"filePath", refused.path.string()}}),
                        "Failed to read file " + refused.path.string() + ": " + refused.reason));
  }
}

TEST(ReadFileAsBase64, NamesThePathAndTheSystemsReason) {
  TempXdg xdg;
  TestApp app;
  const auto missing = (xdg.root() / "nope.jpg").string();
  EXPECT_TRUE(IsError(app.call("read_file_as_base64", {{"filePath", missing}}),
                      "Failed to read file " + missing + ": No such file or directory"));
  EXPECT_TRUE(IsError(app.call("read_file_as_base64", {{"filePath", xdg.root().string()}}),
                      "Failed to read file " + xdg.root().string() + ": Is a directory"));
  // Permission bits do not stop the superuser, so the locked-file case would pass the read and
  // fail the test.
  if (::geteuid() != 0) {  // root reads anything
    const auto locked = xdg.root() / "locked";
    testing::write_file(locked, "secret");
    // Taking every permission bit away makes opening the file fail with the system's permission
    // error.
    fs::permissions(locked, fs::perms::none);
    EXPECT_TRUE(IsError(app.call("read_file_as_base64", {{"filePath", locked.string()}}),
                        "Failed to read file " + locked.string() + ": Permission denied"));
  }
}

TEST(OpenExternalUrl, AcceptsOnlyLowerCaseHttpAndHttpsAndHandsTheAddressOnUnchanged) {
  TestApp app;
  const struct {
    const char* url;
    bool accepted;
  } cases[] = {
      {"https://example.com/a?b=c&d=\"e f\"", true},
      {"http://", true},
      {"HTTPS://example.com", false},
      {"Http://example.com", false},
      {"mailto:someone@example.com", false},
      {"ftp://example.com", false},
      {"file:///etc/passwd", false},
      {" https://example.com", false},
      {"", false},
  };
  std::vector<std::string> expected_opened;
  for (const auto& c : cases) {
    const auto reply = app.call("open_external_url", {{"url", c.url}});
    if (c.accepted) {
      EXPECT_TRUE(IsOk(reply)) << c.url;
      expected_opened.emplace_back(c.url);
    } else {
      EXPECT_TRUE(IsError(reply, "URL must start with http:// or https://")) << c.url;
    }
  }
  // The accepted addresses reach the shell in call order and byte for byte, query and quotes
  // included.
  EXPECT_EQ(app.shell().opened_uris, expected_opened);
}

TEST(OpenExternalUrl, ReportsAHandlerThatCannotStart) {
  TestApp app;
  // The shell's failure text is passed on behind a fixed prefix.
  app.shell().open_failure = "no handler for https";
  EXPECT_TRUE(IsError(app.call("open_external_url", {{"url", "https://example.com"}}),
                      "Failed to open URL on Linux: no handler for https"));
}

// Splits the report at each line feed and drops the feeds. For "a\nb", the lines are {"a"} and
// `start` ends at 2, not 3, so the check fails for text not ending in a line feed.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the report ends with a line feed";
  return lines;
}

TEST(GetDebugInfo, ReportsTheDirectoriesAndProbesOnlyTheDataDirectory) {
  TempXdg xdg;
  TestApp app;
  const auto& dirs = app.handle().directories();
  const auto data = dirs.data()->string(), config = dirs.config()->string(), cache = dirs.cache()->string(),
             log = dirs.log()->string();

  auto report = app.call("get_debug_info");
  ASSERT_TRUE(IsOk(report));
  // The report has a fixed order of lines. Only the data directory gets a writable line, and the
  // local data directory is not listed. Before anything is created, every directory reports that
  // it does not exist.
  const std::vector<std::string> first_start = {"App Data Dir: " + data,
                                                "App Data Dir exists: false",
                                                "App Data Dir writable: false",
                                                "App Config Dir: " + config,
                                                "App Config Dir exists: false",
                                                "App Cache Dir: " + cache,
                                                "App Cache Dir exists: false",
                                                "App Log Dir: " + log,
                                                "App Log Dir exists: false",
                                                "Current Dir: " + fs::current_path().string(),
                                                "OS: linux",
                                                "Arch: x86_64"};
  EXPECT_EQ(lines_of(report->get<std::string>()), first_start);
  // Producing the report does not create the data directory.
  EXPECT_FALSE(fs::exists(xdg.data_dir()));

  fs::create_directories(data);
  fs::create_directories(log);
  report = app.call("get_debug_info");
  const auto lines = lines_of(report->get<std::string>());
  // Indices 1, 2 and 8 are the data directory's exists and writable lines and the log directory's
  // exists line in the order above.
  EXPECT_EQ(lines[1], "App Data Dir exists: true");
  EXPECT_EQ(lines[2], "App Data Dir writable: true");
  EXPECT_EQ(lines[8], "App Log Dir exists: true");
  // The writable probe leaves a ".test" file holding "test" in the data directory and in no other.
  std::ifstream probe(fs::path(data) / ".test");
  std::string content((std::istreambuf_iterator<char>(probe)), {});
  EXPECT_EQ(content, "test");
  EXPECT_FALSE(fs::exists(fs::path(log) / ".test"));
}

TEST(GetDebugInfo, WritesPathsThatAreNotUtf8WithReplacementCharacters) {
  TempXdg xdg;
  const auto odd = xdg.root() / "data-\xff";
  ::setenv("XDG_DATA_HOME", odd.c_str(), 1);
  TestApp app;
  const auto report = app.call("get_debug_info")->get<std::string>();
  // The 0xff byte is not valid UTF-8 and appears as the replacement character's three-byte UTF-8
  // form.
  EXPECT_EQ(lines_of(report)[0],
            "App Data Dir: " + (xdg.root() / "data-\xEF\xBF\xBD" / "com.velmora.app").string());
}

}  // namespace
}  // namespace velmora
