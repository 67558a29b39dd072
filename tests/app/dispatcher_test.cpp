#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "test_support.h"

namespace velmora {
namespace {

using testing::IsError;
using testing::IsOk;
using testing::TestApp;

TEST(CommandTable, HoldsTheThirtyEightCommandsInOrderWithTenSynchronous) {
  const std::vector<std::string> expected = {"print_photo_cross_platform",
                                             "get_printers_cross_platform",
                                             "get_default_printer_cross_platform",
                                             "is_printer_available_cross_platform",
                                             "get_platform_info",
                                             "minimize_window",
                                             "toggle_maximize",
                                             "close_window",
                                             "set_window_decorations",
                                             "get_current_platform",
                                             "read_file_as_base64",
                                             "select_icc_file",
                                             "start_http_server",
                                             "get_server_qr_code",
                                             "get_uploaded_files",
                                             "stop_http_server",
                                             "open_external_url",
                                             "init_photo_database",
                                             "get_all_photos",
                                             "upload_photo",
                                             "delete_photo",
                                             "delete_all_photos",
                                             "record_photo_selection",
                                             "record_print_operation",
                                             "check_thumbnail_file",
                                             "debug_photo_paths",
                                             "get_debug_info",
                                             "select_photo_files",
                                             "import_photo_from_path",
                                             "get_printer_dpi_cross_platform",
                                             "get_all_frame_sizes",
                                             "create_frame_size",
                                             "update_frame_size",
                                             "delete_frame_size",
                                             "get_all_mat_boards",
                                             "create_mat_board",
                                             "update_mat_board",
                                             "delete_mat_board"};
  const std::set<std::string> synchronous = {"get_printers_cross_platform",
                                             "get_default_printer_cross_platform",
                                             "is_printer_available_cross_platform",
                                             "get_platform_info",
                                             "minimize_window",
                                             "toggle_maximize",
                                             "close_window",
                                             "set_window_decorations",
                                             "get_current_platform",
                                             "get_printer_dpi_cross_platform"};
  const auto table = app::command_table();
  ASSERT_EQ(table.size(), expected.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].name, expected[i]);
    EXPECT_EQ(table[i].kind == app::CommandKind::kSync, synchronous.contains(expected[i])) << expected[i];
  }
}

TEST(Dispatcher, AnswersUnknownNamesAsNotFound) {
  TestApp app;
  for (const char* name : {"set_window_corner_radius", "Get_platform_info", "get_platform_info ",
                           " get_platform_info", "", "plugin"}) {
    EXPECT_TRUE(IsError(app.call(name), std::string("Command ") + name + " not found")) << name;
  }
}

TEST(Dispatcher, WordsArgumentErrors) {
  TestApp app;
  const struct {
    const char* command;
    Json args;
    const char* error;
  } cases[] = {
      {"set_window_decorations", Json::object(),
       "invalid args `decorations` for command `set_window_decorations`: command set_window_decorations "
       "missing "
       "required key decorations"},
      {"set_window_decorations",
       {{"decorations", "false"}},
       "invalid args `decorations` for command `set_window_decorations`: invalid type: string \"false\", "
       "expected a boolean"},
      {"start_http_server",
       {{"port", 70000}},
       "invalid args `port` for command `start_http_server`: invalid value: integer `70000`, expected u16"},
      {"start_http_server",
       {{"port", -1}},
       "invalid args `port` for command `start_http_server`: invalid value: integer `-1`, expected u16"},
      {"delete_photo",
       {{"photoId", nullptr}},
       "invalid args `photoId` for command `delete_photo`: invalid type: null, expected a string"},
      {"read_file_as_base64",
       {{"file_path", "/etc/hostname"}},
       "invalid args `filePath` for command `read_file_as_base64`: command read_file_as_base64 missing "
       "required "
       "key filePath"},
      {"read_file_as_base64", Json::array({"/etc/hostname"}),
       "invalid args `filePath` for command `read_file_as_base64`: command read_file_as_base64 missing "
       "required "
       "key filePath"},
  };
  for (const auto& c : cases) EXPECT_TRUE(IsError(app.call(c.command, c.args), c.error)) << c.command;
}

TEST(Dispatcher, RefusesARawBytesPayloadForCommandsWithArguments) {
  TestApp app;
  EXPECT_TRUE(
      IsError(app.call_with_bytes("read_file_as_base64"),
              "invalid args `filePath` for command `read_file_as_base64`: command read_file_as_base64 "
              "expected a value for key filePath but the IPC call used a bytes payload"));
  EXPECT_TRUE(
      IsError(app.call_with_bytes("set_window_decorations"),
              "invalid args `decorations` for command `set_window_decorations`: command "
              "set_window_decorations expected a value for key decorations but the IPC call used a bytes "
              "payload"));
  // A command without arguments does not look at the payload.
  EXPECT_TRUE(IsOk(app.call_with_bytes("get_platform_info")));
  EXPECT_FALSE(app.shell().main->decorated);
}

TEST(Dispatcher, IgnoresKeysACommandDoesNotRead) {
  TestApp app;
  const auto reply = app.call("get_platform_info", {{"photoId", 1}, {"decorations", "x"}});
  ASSERT_TRUE(IsOk(reply));
  EXPECT_EQ(*reply, "linux");
}

TEST(Dispatcher, ReadsArgumentsBeforeItAsksForTheDatabase) {
  TestApp app;  // no photo database opened yet
  const std::string not_ready =
      "state not managed for field `state` on command `delete_photo`. You must call "
      "`.manage()` before using this command";
  EXPECT_TRUE(IsError(app.call("delete_photo", {{"photoId", "x"}}), not_ready));
  EXPECT_TRUE(
      IsError(app.call("delete_photo"),
              "invalid args `photoId` for command `delete_photo`: command delete_photo missing required "
              "key photoId"));
  EXPECT_TRUE(IsError(app.call("get_all_photos", {{"photoId", 1}}),
                      "state not managed for field `state` on command `get_all_photos`. You must call "
                      "`.manage()` before using this command"));
}

TEST(Dispatcher, TasksRunConcurrentlyAndSynchronousCommandsAnswerAtOnce) {
  TestApp app;
  // Many tasks in flight at once each get exactly their own answer.
  std::vector<std::future<app::Reply>> answers;
  answers.reserve(64);
  for (int i = 0; i < 64; ++i) {
    answers.push_back(std::async(std::launch::async, [&app] { return app.call("get_debug_info"); }));
  }
  EXPECT_TRUE(IsOk(app.call("get_current_platform")));
  for (auto& a : answers) EXPECT_TRUE(IsOk(a.get()));
}

// Whatever a command's body throws, its call is answered and the process goes on; a task that
// throws past its command leaves the runtime's threads running.
TEST(Dispatcher, AnswersACallWhoseBodyThrows) {
  const struct {
    std::function<void()> body;
    std::string answer;
  } cases[] = {
      {[] { throw std::bad_alloc(); }, "Task join error: std::bad_alloc"},
      {[] { [[maybe_unused]] const Json parsed = Json::parse("{"); },
       "Task join error: [json.exception.parse_error.101] parse error at line 1, "
       "column 2: syntax error while parsing object key - unexpected end of "
       "input; expected string literal"},
      {[] { throw 42; }, "Task join error: unknown exception"},
  };
  for (const auto& c : cases) {
    std::optional<app::Reply> answer;
    const app::Responder responder([&answer](app::Reply reply) { answer = std::move(reply); });
    app::answer_even_if_thrown(responder, app::kTaskFailed, c.body);
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(IsError(*answer, c.answer));
  }

  app::Runtime runtime(2, 1);
  runtime.spawn([] { throw std::runtime_error("escaped"); });
  runtime.spawn_blocking([] { throw std::runtime_error("escaped"); });
  std::promise<void> still_running;
  runtime.spawn([&still_running] { still_running.set_value(); });
  EXPECT_EQ(still_running.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace
}  // namespace velmora
