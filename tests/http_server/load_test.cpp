// The real server beside hundreds of hostile connections, held by a process of their own: a
// phone's upload still goes through at once, and the rest of the program keeps its descriptors.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "app/slots.h"
#include "hostile_clients.h"
#include "http_server/upload_server.h"
#include "server_fixture.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::HostileMix;

// The helper program, holding the connections until its standard input closes.
class HostileProcess {
 public:
  // Spawns the helper with its standard input and output on pipes and blocks until it prints
  // "ready", so every connection exists once the constructor returns.
  HostileProcess(std::uint16_t port, HostileMix mix, const std::string& key = {}) {
    int to_child[2];
    int from_child[2];
    // O_CLOEXEC keeps these ends out of the child; the dup2 actions give it copies on stdin and
    // stdout, which dup2 leaves without the flag.
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    // The key goes even when empty, so the helper always sees seven arguments and takes the empty
    // string as no key.
    const std::string args[] = {VELMORA_HOSTILE_CLIENTS,
                                std::to_string(port),
                                std::to_string(mix.idle),
                                std::to_string(mix.slow_heads),
                                std::to_string(mix.slow_bodies),
                                std::to_string(mix.non_readers),
                                key};
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // argv[0] is also the path; posix_spawn does not search PATH.
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    // The child's ends are closed here first, so fgets sees end of file if the child dies, and the
    // child sees end of file on stdin once to_child_ closes.
    to_child_ = to_child[1];
    from_child_ = ::fdopen(from_child[0], "r");
    if (spawned != 0) throw std::runtime_error("cannot start the hostile clients");
    char line[64] = {};
    // Anything but exactly "ready\n", end of file included, means the helper could not make its
    // connections.
    if (!std::fgets(line, sizeof(line), from_child_) || std::string_view(line) != "ready\n") {
      throw std::runtime_error("the hostile clients did not get ready");
    }
  }

  ~HostileProcess() { finish(); }
  HostileProcess(const HostileProcess&) = delete;
  HostileProcess& operator=(const HostileProcess&) = delete;

  // Lets the connections go; how many of each kind were still open.
  HostileMix finish() {
    HostileMix open;
    // pid_ is -1 once finished, so the destructor's call after an explicit finish does nothing.
    if (pid_ < 0) return open;
    ::close(to_child_);
    if (std::fscanf(from_child_, "open %d %d %d %d", &open.idle, &open.slow_heads, &open.slow_bodies,
                    &open.non_readers) != 4) {
      // An unreadable report gives -1 everywhere, which no real mix equals.
      open = {-1, -1, -1, -1};
    }
    std::fclose(from_child_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return open;
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  FILE* from_child_ = nullptr;
};

// Posts one phone's photo; how long it took, once it was saved whole.
Clock::duration timed_upload(const testing::RunningServer& server, const std::string& body,
                             std::size_t file_bytes) {
  const auto started = Clock::now();
  const auto response = server.client().post("/upload", body, testing::kMultipartType);
  const auto took = Clock::now() - started;
  EXPECT_TRUE(response) << response.error();
  if (!response) return took;
  EXPECT_EQ(response->status, 200);
  // The first saved file's path, checked against the full size on disk.
  const auto saved = Json::parse(response->body)["files"][0]["file_path"].get<std::string>();
  EXPECT_EQ(std::filesystem::file_size(saved), file_bytes);
  return took;
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

TEST(UploadServerUnderLoad, ARealUploadGoesThroughBesideHundredsOfHostileConnectionsOfEachKind) {
  const auto limit = http_server::raise_open_file_limit();
  http_server::ServerOptions options;
  options.idle = 60s;  // the idle ones too are held for the whole test
  options.stalled = 60s;
  testing::RunningServer server(options);
  // 3 MiB, big enough that any stall would show in the timing.
  constexpr std::size_t kPhotoBytes = std::size_t{3} * 1024 * 1024;
  const auto body =
      testing::multipart_body({testing::file_part("phone.jpg", testing::photo_bytes(kPhotoBytes, 'p'))});

  // Timed with no hostile connections, as the baseline for the bound below.
  const auto alone = timed_upload(server, body, kPhotoBytes);
  const HostileMix mix{200, 200, 200, 200};
  // Returns only after all 800 connections are made.
  HostileProcess hostile(server.port(), mix, testing::key_of(server.address()));
  const auto page_started = Clock::now();
  EXPECT_EQ(server.client().get("/")->status, 200);
  const auto page = Clock::now() - page_started;
  const auto beside = timed_upload(server, body, kPhotoBytes);
  const auto open = hostile.finish();

  std::printf("3 MiB upload alone %.3f s, beside 800 hostile connections %.3f s; the page %.3f s\n",
              seconds(alone), seconds(beside), seconds(page));
  // A generous bound: held back by any of them, the upload would wait for time-outs of a minute.
  EXPECT_LT(beside, alone + 2s);
  EXPECT_LT(page, 2s);
  // Only when the open-file limit lets the server hold more than 800 connections must it keep
  // every one; under a lower cap some go to make room.
  if (http_server::connection_cap(limit) > 800) {
    EXPECT_EQ(open, mix) << "every hostile connection was still held when the upload ended";
  }
}

TEST(UploadServerUnderLoad, ElevenHundredConnectionsUnderALimitOf1024LeaveTheDatabaseItsFiles) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // The helper inherits this hard limit and needs 1,100 sockets plus its own descriptors.
  if (limit.rlim_max < 1200) GTEST_SKIP() << "the helper cannot hold 1,100 connections under this hard limit";
  // Only the soft limit drops to 1024, so the server in this process works under the common
  // default.
  limit.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

  testing::TempXdg xdg;
  testing::TestApp app;
  const auto slot = app::manage_server_slot(app.handle().state());
  ASSERT_TRUE(testing::IsOk(app.call("start_http_server", {{"port", 0}})));
  const auto server = slot->lock_blocking()->latest();
  const auto port = server->wait_until_bound(60s);
  ASSERT_TRUE(port) << port.error();

  // More idle connections than the server can hold under a soft limit of 1024.
  HostileProcess hostile(*port, {.idle = 1100});
  // Opening the database needs free descriptors while the server is full of connections.
  EXPECT_TRUE(testing::IsOk(app.call("init_photo_database")));
  // The key comes from scanning the server's QR code, as a phone would.
  const auto uploaded = testing::HttpClient(*port).post(
      "/upload?key=" +
          testing::key_of(testing::scan_qr_image(
              testing::decode_qr_image(app.call("get_server_qr_code")->get<std::string>()), xdg.root())),
      testing::multipart_body({testing::file_part("phone.jpg", testing::photo_with("bytes"))}),
      testing::kMultipartType);
  ASSERT_TRUE(uploaded) << uploaded.error();
  EXPECT_EQ(uploaded->status, 200);
  // At most the cap stayed open, so older idle connections were closed to take newer ones.
  EXPECT_LE(hostile.finish().idle, static_cast<int>(http_server::connection_cap(1024)))
      << "the oldest idle connections made room";
  EXPECT_TRUE(testing::IsOk(app.call("stop_http_server")));
}

}  // namespace
}  // namespace velmora
