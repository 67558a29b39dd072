// The four upload server commands through the real dispatcher, with real servers behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "app/slots.h"
#include "http_server/upload_server.h"
#include "server_fixture.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::IsError;
using testing::IsOk;
using testing::TempXdg;
using testing::TestApp;

// Upper bound on how long latest_port waits for a server to report either its bound port or its
// bind failure.
constexpr auto kWait = std::chrono::seconds(60);

// The application registers the server slot with no server at start; so does each test.
std::shared_ptr<app::ServerSlot> register_server_slot(TestApp& app) {
  // The returned slot is not kept by the tests; later helpers find it again through
  // state().get<app::ServerSlot>().
  return app::manage_server_slot(app.handle().state());
}

// The server started last, if any.
std::shared_ptr<http_server::UploadServer> latest_server(TestApp& app) {
  const auto slot = app.handle().state().get<app::ServerSlot>();
  // get yields null when no slot was registered, and then nothing is locked. Otherwise the slot is
  // locked and latest() gives the most recently started server, which may be none.
  return slot ? slot->lock_blocking()->latest() : nullptr;
}

// The port that the server started last has bound, or why it could not.
Result<std::uint16_t> latest_port(TestApp& app) {
  const auto server = latest_server(app);
  // This text tells "never started" apart from "started but did not bind" when a test prints
  // port.error().
  if (!server) return fail("no server was started");
  // In the second-start test the latest server is the one that lost the port, so this returns its
  // bind error rather than a port.
  return server->wait_until_bound(kWait);
}

// The pairing key of the address that the QR code shows now, read as a phone reads it.
std::string scanned_key(TestApp& app, const TempXdg& xdg) {
  const auto url = app.call("get_server_qr_code");
  // A failed command, such as one refused while not started, yields an empty key, and any later
  // upload then goes out with "key=" and nothing after it.
  if (!url) return "";
  // The data URL is decoded to pixels and rescanned by zbarimg, and key_of keeps the text after
  // "?key=".
  return testing::key_of(
      testing::scan_qr_image(testing::decode_qr_image(url->get<std::string>()), xdg.root()));
}

// A client built from a bare port has no key of its own, so only the key put in the target here
// reaches the server. The body is one multipart file part whose content is photo_with("bytes of "
// + name).
Result<testing::HttpResponse> upload(std::uint16_t port, const std::string& key, const std::string& name) {
  return testing::HttpClient(port).post(
      "/upload?key=" + key,
      testing::multipart_body({testing::file_part(name, testing::photo_with("bytes of " + name))}),
      testing::kMultipartType);
}

TEST(ServerCommands, AnswerNotStartedWhileTheSlotIsEmpty) {
  TempXdg xdg;
  TestApp app;
  register_server_slot(app);
  EXPECT_TRUE(IsError(app.call("get_uploaded_files"), "HTTP server not started"));
  EXPECT_TRUE(IsError(app.call("get_server_qr_code"), "HTTP server not started"));
  const auto stopped = app.call("stop_http_server");
  ASSERT_TRUE(IsOk(stopped));
  EXPECT_EQ(*stopped, nullptr);
  // 70000 is above the 16-bit port range, -1 is negative, "9181" is a string rather than a number,
  // and null is no value. Each must fail argument parsing, and the final check shows the slot
  // stayed empty.
  for (const Json& port : {Json(70000), Json(-1), Json("9181"), Json(nullptr)}) {
    const auto refused = app.call("start_http_server", {{"port", port}});
    ASSERT_FALSE(refused) << port;
    EXPECT_TRUE(refused.error().starts_with("invalid args `port` for command `start_http_server`: "))
        << refused.error();
  }
  EXPECT_TRUE(IsError(app.call("get_uploaded_files"), "HTTP server not started"))
      << "the slot was not touched";
}

TEST(ServerCommands, StartListStopAndStartAgain) {
  TempXdg xdg;
  TestApp app;
  register_server_slot(app);
  const auto started = app.call("start_http_server", {{"port", 0}});
  ASSERT_TRUE(IsOk(started));
  // Port 0 lets the system choose. The command echoes the requested number, so the reply reads
  // ":0" and the real port comes only from latest_port.
  EXPECT_EQ(*started, "http://localhost:0");
  const auto port = latest_port(app);
  ASSERT_TRUE(port) << port.error();
  EXPECT_TRUE(fs::is_directory(xdg.data_dir() / "upload"));

  const auto key = scanned_key(app, xdg);
  ASSERT_EQ(upload(*port, key, "one.jpg")->status, 200);
  ASSERT_EQ(upload(*port, key, "two.png")->status, 200);
  const auto listed = app.call("get_uploaded_files");
  ASSERT_TRUE(IsOk(listed));
  ASSERT_EQ(listed->size(), 2U);
  std::set<std::string> names;
  for (const auto& file : *listed) {
    names.insert(file["filename"].get<std::string>());
    EXPECT_EQ(fs::path(file["file_path"].get<std::string>()).parent_path(), xdg.data_dir() / "upload");
    // Every listed entry has exactly four fields, though only filename and file_path are checked.
    EXPECT_EQ(file.size(), 4U);
  }
  EXPECT_EQ(names, (std::set<std::string>{"one.jpg", "two.png"}));
  const auto events = app.shell().events();
  // Four events follow one start and two uploads; the next test sees two after a single upload.
  ASSERT_EQ(events.size(), 4U) << "the events reach the page through the shell";

  ASSERT_TRUE(IsOk(app.call("stop_http_server")));
  EXPECT_TRUE(IsError(app.call("get_uploaded_files"), "HTTP server not started"));
  // After stop a connection attempt fails, so the client returns an error instead of a response.
  EXPECT_FALSE(testing::HttpClient(*port).get("/")) << "nothing listens any more";

  // Reusing the same port number proves that stop released the socket.
  ASSERT_TRUE(IsOk(app.call("start_http_server", {{"port", *port}})));
  ASSERT_TRUE(latest_port(app)) << "the freed port binds again";
  const auto fresh = app.call("get_uploaded_files");
  ASSERT_TRUE(IsOk(fresh));
  // The new server's registry starts empty even though the earlier files remain on disk.
  EXPECT_EQ(*fresh, Json::array());
  // Each start makes a new pairing key, so the first start's key is refused with 403.
  EXPECT_EQ(upload(*port, key, "old key.jpg")->status, 403) << "the earlier start's key lets nobody in";
  EXPECT_EQ(upload(*port, scanned_key(app, xdg), "new key.jpg")->status, 200);
  // Only regular files are counted, which leaves out the .incoming folder. Three is the two
  // earlier uploads plus "new key.jpg", since "old key.jpg" was refused.
  const auto files =
      std::ranges::count_if(fs::directory_iterator(xdg.data_dir() / "upload"),
                            [](const fs::directory_entry& entry) { return entry.is_regular_file(); });
  EXPECT_EQ(files, 3) << "saved files stay";
  ASSERT_TRUE(IsOk(app.call("stop_http_server")));
}

TEST(ServerCommands, ASecondStartOnTheSamePortLeavesTheFirstServerServing) {
  TempXdg xdg;
  TestApp app;
  register_server_slot(app);
  ASSERT_TRUE(IsOk(app.call("start_http_server", {{"port", 0}})));
  const auto port = latest_port(app);
  ASSERT_TRUE(port);
  const auto key = scanned_key(app, xdg);

  ::testing::internal::CaptureStderr();
  const auto second = app.call("start_http_server", {{"port", *port}});
  // latest_port runs while stderr is still captured, and it waits for the bind result, so the
  // error line is printed before the capture ends.
  const auto second_bound = latest_port(app);
  const auto err = ::testing::internal::GetCapturedStderr();
  // The second start still reports success with a URL. Its bind failure shows only through
  // latest_port and the stderr line.
  ASSERT_TRUE(IsOk(second));
  EXPECT_EQ(*second, "http://localhost:" + std::to_string(*port));
  EXPECT_FALSE(second_bound);
  EXPECT_EQ(err, "HTTP server error: Address already in use\n");

  // The latest server is the one that failed, yet the QR code still carries the first server's
  // key.
  EXPECT_EQ(scanned_key(app, xdg), key) << "the code still leads to the server that serves";
  ASSERT_EQ(upload(*port, key, "still.jpg")->status, 200) << "the first server goes on";
  EXPECT_EQ(app.shell().events().size(), 2U);
  // The command and the server's own list answer from the one registry, the running server's.
  const auto names = [](const Json& files) {
    std::set<std::string> found;
    for (const auto& file : files) found.insert(file["filename"].get<std::string>());
    return found;
  };
  const auto served_list = [&] {
    const auto listed = testing::HttpClient(*port).get("/api/uploaded-files?key=" + key);
    // Any failed or non-200 request yields a null Json, which names() turns into an empty set, so
    // the comparison below fails.
    return listed && listed->status == 200 ? Json::parse(listed->body) : Json();
  };
  EXPECT_EQ(names(*app.call("get_uploaded_files")), std::set<std::string>{"still.jpg"});
  // This start also fails to bind, and the command still answers Ok.
  ASSERT_TRUE(IsOk(app.call("start_http_server", {{"port", *port}}))) << "a third start changes nothing";
  ASSERT_EQ(upload(*port, key, "after.jpg")->status, 200);
  const std::set<std::string> both{"still.jpg", "after.jpg"};
  EXPECT_EQ(names(*app.call("get_uploaded_files")), both);
  EXPECT_EQ(names(served_list()), both);

  ASSERT_TRUE(IsOk(app.call("stop_http_server")));
  // Stop reached the serving first server even though the latest one started was the failed
  // second.
  EXPECT_FALSE(testing::HttpClient(*port).get("/")) << "stop reached the first server";
}

// A file still arriving waits in the upload folder's incoming folder, so the folder itself holds
// only whole files; what a run that ended while receiving left there goes at the next start.
TEST(ServerCommands, AStartRemovesWhatAnEarlierRunLeftHalfReceived) {
  TempXdg xdg;
  TestApp app;
  register_server_slot(app);
  const auto incoming = xdg.data_dir() / "upload" / ".incoming";
  // A stray partial file is planted in .incoming before the start, standing in for one left by an
  // interrupted earlier run.
  testing::write_file(incoming / "0b6cf4de-0000-4000-8000-000000000000.jpg", "half a photo");
  ASSERT_TRUE(IsOk(app.call("start_http_server", {{"port", 0}})));
  const auto port = latest_port(app);
  ASSERT_TRUE(port);
  // The start emptied .incoming.
  EXPECT_TRUE(fs::is_empty(incoming));
  ASSERT_EQ(upload(*port, scanned_key(app, xdg), "whole.jpg")->status, 200);
  const auto listed = app.call("get_uploaded_files");
  ASSERT_TRUE(IsOk(listed));
  ASSERT_EQ(listed->size(), 1U);
  EXPECT_TRUE(fs::is_regular_file((*listed)[0]["file_path"].get<std::string>()));
  EXPECT_TRUE(fs::is_empty(incoming)) << "the whole file took its name in the upload folder";
  ASSERT_TRUE(IsOk(app.call("stop_http_server")));
}

TEST(ServerCommands, StartEvenWhenTheUploadDirectoryCannotBeMade) {
  TempXdg xdg;
  TestApp app;
  register_server_slot(app);
  // A regular file in place of the upload folder makes creating the directory fail with "Not a
  // directory".
  testing::write_file(xdg.data_dir() / "upload", "not a folder");
  ::testing::internal::CaptureStderr();
  const auto started = app.call("start_http_server", {{"port", 0}});
  const auto port = latest_port(app);
  const auto err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(IsOk(started));
  EXPECT_EQ(err, "Failed to create upload directory: Not a directory\n");
  ASSERT_TRUE(port);
  // The server still binds, but an upload gets 500 because nothing can be saved.
  EXPECT_EQ(upload(*port, scanned_key(app, xdg), "a.jpg")->status, 500);
  ASSERT_TRUE(IsOk(app.call("stop_http_server")));
}

TEST(ServerCommands, StartFailsWithoutAnApplicationDataDirectory) {
  TempXdg xdg;
  TestApp app;
  register_server_slot(app);
  // HOME is kept so it can be put back; a null getenv result is stored as an empty string.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  // With neither variable set, the data directory cannot be found and the start returns that
  // error.
  const auto started = app.call("start_http_server", {{"port", 0}});
  ::setenv("HOME", home.c_str(), 1);
  EXPECT_TRUE(IsError(started, "Failed to get app data dir: Neither $XDG_DATA_HOME nor $HOME is set"));
  EXPECT_TRUE(IsError(app.call("get_uploaded_files"), "HTTP server not started"));
  // A null latest server shows that no server object was made at all.
  EXPECT_FALSE(latest_server(app)) << "no server task was started";
}

}  // namespace
}  // namespace velmora
