/*
 * Tests the plug-in calls the page can make: the default permission set, how calls that permission
 * does not grant or that are badly formed are refused, and the scope checks of the file-system and
 * opener plug-ins. It also covers event emission, the app-identity queries and the window toggle.
 * Each test builds a TestApp over the real configuration and dispatcher and calls through
 * `app.call`, reading the recorded effects back from the fake shell.
 */
#include "app/plugins.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::IsError;
using testing::IsOk;
using testing::TempXdg;
using testing::TestApp;

TEST(Permissions, GrantTheDefaultSetsAndNoDialogCommand) {
  const auto config = app::build_app_config();
  // The exact count pins the whole default grant, so any command added to or dropped from it shows
  // up here before the single checks below.
  EXPECT_EQ(config.permissions.command_count(), 114U);
  EXPECT_TRUE(config.permissions.allows("fs", "read_file"));
  EXPECT_TRUE(config.permissions.allows("event", "listen"));
  EXPECT_TRUE(config.permissions.allows("opener", "open_url"));
  EXPECT_FALSE(config.permissions.allows("window", "set_size"));
  EXPECT_FALSE(config.permissions.allows("window", "start_dragging"));
  // No dialog command is granted at all, which is why the dialog calls in the next test are
  // refused.
  for (const char* command : {"open", "save", "message", "ask", "confirm"}) {
    EXPECT_FALSE(config.permissions.allows("dialog", command)) << command;
  }
}

TEST(PluginCalls, RefuseWhatThePermissionsDoNotGrant) {
  TestApp app;
  EXPECT_TRUE(IsError(app.call("plugin:dialog|message", {{"message", "hi"}}),
                      "dialog.message not allowed on window \"main\""));
  EXPECT_TRUE(IsError(app.call("plugin:dialog|open"), "dialog.open not allowed on window \"main\""));
  // The command name is not trimmed: the trailing space makes it a different, ungranted command,
  // and the error repeats it, hence the two spaces.
  EXPECT_TRUE(IsError(app.call("plugin:fs|read_file "), "fs.read_file  not allowed on window \"main\""));
  // A call missing its plug-in or its command name is reported like an unknown command, with the
  // whole name as given.
  for (const char* malformed : {"plugin:", "plugin:fs", "plugin:|read_file", "plugin:fs|"}) {
    EXPECT_TRUE(IsError(app.call(malformed), std::string("Command ") + malformed + " not found"))
        << malformed;
  }
  // A well-formed call to a plug-in the program lacks gets its own message, distinct from a
  // permission refusal.
  EXPECT_TRUE(IsError(app.call("plugin:menu|new"), "plugin:menu|new is not provided by this application"));
}

TEST(PluginCalls, ReadWholeFilesOnlyInsideTheApplicationDirectories) {
  TempXdg xdg;
  TestApp app;
  // The photo sits inside the data directory. The outside file sits in the temporary root beside
  // it, and the symlink inside the data directory points at that outside file.
  const auto photo = xdg.data_dir() / "photos" / "a.jpg";
  testing::write_file(photo, "abc");
  const auto outside = xdg.root() / "outside.txt";
  testing::write_file(outside, "secret");
  fs::create_symlink(outside, xdg.data_dir() / "link.txt");

  const auto read = app.call("plugin:fs|read_file", {{"path", photo.string()}});
  ASSERT_TRUE(IsOk(read));
  // The reply is the base64 encoding of the file's bytes "abc".
  EXPECT_EQ(*read, "YWJj");
  // These are refused: an absolute path outside, a ".." path that starts inside but resolves
  // outside, a symlink leading out, a relative path and a system file. The error repeats the path
  // exactly as given.
  for (const auto& path : {outside, xdg.data_dir() / ".." / ".." / "outside.txt", xdg.data_dir() / "link.txt",
                           fs::path("photos/a.jpg"), fs::path("/etc/hostname")}) {
    EXPECT_TRUE(IsError(app.call("plugin:fs|read_file", {{"path", path.string()}}),
                        "forbidden path: " + path.string()))
        << path;
  }
  // Each of the five directories is in scope, also before it exists.
  const auto& dirs = app.handle().directories();
  for (const auto& dir : {*dirs.data(), *dirs.local_data(), *dirs.config(), *dirs.cache(), *dirs.log()}) {
    EXPECT_TRUE(app::file_system_scope_allows(app.handle(), dir / "x")) << dir;
    EXPECT_TRUE(app::file_system_scope_allows(app.handle(), dir)) << dir;
  }
  EXPECT_FALSE(app::file_system_scope_allows(app.handle(), dirs.data()->parent_path()));
  // A sibling whose name only shares the data directory's text as a prefix is refused, so the
  // scope is matched by path components, not by string prefix.
  EXPECT_FALSE(app::file_system_scope_allows(app.handle(), dirs.data()->string() + "-other/x"));
}

TEST(PluginCalls, OpenOnlyAddressesInTheOpenersScope) {
  TestApp app;
  for (const char* url : {"https://example.com", "http://example.com/x", "mailto:a@b.c", "tel:+123"}) {
    EXPECT_TRUE(IsOk(app.call("plugin:opener|open_url", {{"url", url}}))) << url;
  }
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.com", "HTTPS://x"}) {
    EXPECT_TRUE(IsError(app.call("plugin:opener|open_url", {{"url", url}}),
                        std::string("Not allowed to open url ") + url))
        << url;
  }
  // Only the four accepted addresses reach the shell; a refused one is never handed on.
  EXPECT_EQ(app.shell().opened_uris.size(), 4U);
}

TEST(PluginCalls, EmitReachesThePageAndAppQueriesAnswerTheIdentity) {
  TestApp app;
  ASSERT_TRUE(IsOk(app.call("plugin:event|emit", {{"event", "ping"}, {"payload", {{"n", 1}}}})));
  const auto events = app.shell().events();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].name, "ping");
  EXPECT_EQ(events[0].payload, Json({{"n", 1}}));
  EXPECT_EQ(*app.call("plugin:app|version"), "1.2.0");
  EXPECT_EQ(*app.call("plugin:app|name"), "Velmora");
  EXPECT_EQ(*app.call("plugin:app|identifier"), "com.velmora.app");
}

// The window plug-in's toggle is the program's own command of that name, answers included.
TEST(PluginCalls, ToggleMaximizeTurnsTheMainWindowLikeTheCommand) {
  TestApp app;
  ASSERT_TRUE(IsOk(app.call("plugin:window|toggle_maximize")));
  EXPECT_TRUE(app.shell().main->maximized);
  ASSERT_TRUE(IsOk(app.call("plugin:window|toggle_maximize")));
  EXPECT_FALSE(app.shell().main->maximized);
  // With no main window the plug-in gives the same error as the program's own command.
  app.shell().has_main = false;
  EXPECT_TRUE(IsError(app.call("plugin:window|toggle_maximize"), "Main window not found"));
}

}  // namespace
}  // namespace velmora
