// Upload throughput on loopback: one 20 MiB upload and eight at once through the upload server,
// beside the same bytes copied over a plain loopback TCP socket into a file (the limit); one
// upload while 500 hostile connections are held, beside the same upload alone; and the memory of
// the list of 10,000 received files sent to 64 clients at once.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "hostile_clients.h"
#include "http_server/upload_server.h"
#include "sample_photo.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using velmora::http_server::AppState;
using velmora::http_server::ServerLog;
using velmora::http_server::UploadRegistry;
using velmora::http_server::UploadServer;

// Each transfer carries 20 × 1024 × 1024 = 20,971,520 bytes of payload, and every rate below is
// computed from this constant.
constexpr std::size_t kFileBytes = std::size_t{20} * 1024 * 1024;
// An odd count makes the median a single middle value: with 7 sorted times, `median` returns index
// 3.
constexpr int kRounds = 7;
constexpr int kConcurrent = 8;
// Four groups of 125 connections each, 500 in all, which matches the "500 hostile connections"
// label in the output.
constexpr velmora::testing::HostileMix kHostile{125, 125, 125, 125};
constexpr int kListedFiles = 10'000;
constexpr int kListClients = 64;

// The hostile slow uploads end with an error line each: nothing here is worth printing.
class QuietLog : public ServerLog {
 public:
  // Both streams are dropped so the server's per-connection error lines don't mix with the printed
  // results.
  void out(std::string_view) override {}
  void err(std::string_view) override {}
};

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    throw std::runtime_error("connect failed");
  }
  return fd;
}

// `send` may take fewer bytes than offered, so the loop drops what went and sends the rest.
// `MSG_NOSIGNAL` turns a peer that has closed into an error here, not a SIGPIPE. A zero or
// negative result throws.
void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) throw std::runtime_error("send failed");
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// The answer's first bytes, and how many there were in all.
std::string read_all(int fd, std::size_t& total) {
  std::string start;
  char buffer[64 * 1024];
  total = 0;
  // Reads until the peer closes (`recv` returns 0) or fails, so callers rely on the other side
  // closing the connection.
  for (ssize_t got; (got = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;) {
    // Whole chunks are appended while fewer than 64 bytes are kept, so `start` can grow to 63
    // bytes plus one full chunk; only the status line is needed from it.
    if (start.size() < 64) start.append(buffer, static_cast<std::size_t>(got));
    total += static_cast<std::size_t>(got);
  }
  return start;
}

// The limit: a listener that writes whatever arrives into a file, and a client that sends it.
double plain_copy_seconds(const std::string& payload, const fs::path& folder) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port is left at 0 so the kernel picks a free one; `getsockname` below reads back which it
  // chose.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, 1) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  socklen_t length = sizeof(address);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // The clock starts before the receiver thread is spawned, so thread start, accept and file open
  // count toward the limit just as the server's own work does.
  const auto started = Clock::now();
  std::thread receiver([&] {
    const int connection = ::accept(listener, nullptr, nullptr);
    const int file = ::open((folder / "plain.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    char buffer[64 * 1024];
    for (ssize_t got; (got = ::recv(connection, buffer, sizeof(buffer), 0)) > 0;) {
      for (std::string_view rest(buffer, static_cast<std::size_t>(got)); !rest.empty();) {
        // `write` may also be partial; each pass removes only the bytes it actually wrote.
        rest.remove_prefix(static_cast<std::size_t>(::write(file, rest.data(), rest.size())));
      }
    }
    ::close(file);
    // The reply goes out only after the file is closed, so the client's wait for it covers every
    // byte being written to the file.
    send_all(connection, "ok");
    ::close(connection);
  });
  const int client = connect_to(ntohs(address.sin_port));
  send_all(client, payload);
  ::shutdown(client, SHUT_WR);
  std::size_t ignored = 0;
  // Blocks until the receiver sends "ok" and closes; that moment ends the timing, and the join
  // below stays outside it.
  read_all(client, ignored);
  const auto seconds = std::chrono::duration<double>(Clock::now() - started).count();
  ::close(client);
  receiver.join();
  ::close(listener);
  return seconds;
}

// "Host: 127.0.0.1:port" and the key from the page's address, as a phone sends them.
struct Pairing {
  std::string host_line;
  std::string key;
};

std::string upload_request(const std::string& payload, const Pairing& pairing) {
  const std::string boundary = "----BenchBoundary0123456789";
  // One form part named "file" wraps the payload unchanged; the multipart framing adds only about
  // 200 bytes to the 20 MiB.
  std::string body = "--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bench.jpg\"\r\n" +
                     "Content-Type: image/jpeg\r\n\r\n" + payload + "\r\n--" + boundary + "--\r\n";
  // Content-Length counts only the body. "Connection: close" makes the server end the connection
  // after answering, which `read_all` needs in order to return.
  return "POST /upload?key=" + pairing.key + " HTTP/1.1\r\n" + pairing.host_line +
         "Connection: close\r\nContent-Type: multipart/form-data; boundary=" + boundary +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Sends the request on a connection of its own and reads the answer to the end; its length.
std::size_t exchange(std::uint16_t port, const std::string& request) {
  const int client = connect_to(port);
  send_all(client, request);
  std::size_t total = 0;
  const auto answer = read_all(client, total);
  ::close(client);
  // Only the status line is checked. A refusal throws with up to 40 characters of the answer,
  // which stops the whole run.
  if (!answer.starts_with("HTTP/1.1 200"))
    throw std::runtime_error("request refused: " + answer.substr(0, 40));
  return total;
}

void upload(std::uint16_t port, const std::string& request) {
  exchange(port, request);
}

// Wall time from before the first thread starts until the last one is joined. For a count of 8
// that is the time for all eight uploads together, not an average per upload.
double uploads_seconds(std::uint16_t port, const std::string& request, int count) {
  const auto started = Clock::now();
  std::vector<std::thread> clients;
  clients.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) clients.emplace_back([&] { upload(port, request); });
  for (auto& client : clients) client.join();
  return std::chrono::duration<double>(Clock::now() - started).count();
}

// The hostile connections, held with a byte every half second on the slow ones until it goes.
class HeldHostileClients {
 public:
  // Members are built in declaration order, so the hostile connections are open and `stop_` is
  // false before the `hold` thread starts reading them.
  HeldHostileClients(std::uint16_t port, const std::string& key)
      : clients_(port, kHostile, key), thread_([this] { hold(); }) {}
  // Joining here, before the members are destroyed, means `trickle` can't run on `clients_` while
  // it is being torn down.
  ~HeldHostileClients() {
    stop_ = true;
    thread_.join();
  }
  HeldHostileClients(const HeldHostileClients&) = delete;
  HeldHostileClients& operator=(const HeldHostileClients&) = delete;

  velmora::testing::HostileMix still_open() const { return clients_.still_open(); }

 private:
  void hold() {
    // Waking every 20 ms means a stop is seen within about 20 ms. `next` advances by a fixed 500
    // ms, so the trickle keeps a steady pace; a late round is made up at once rather than pushing
    // every later one back.
    for (auto next = Clock::now(); !stop_; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
      if (Clock::now() < next) continue;
      clients_.trickle();
      next += std::chrono::milliseconds(500);
    }
  }

  velmora::testing::HostileClients clients_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double resident_mib() {
  // In /proc/self/statm the second field is resident pages. For example, 25,600 pages × 4096 bytes
  // = 100 MiB. If the file can't be read, both values stay 0.
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Takes the vector by value so sorting leaves the caller's times untouched. For even sizes it
// returns the upper middle. Values must not be empty.
double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

double mib_per_second(double bytes, double seconds) {
  // For example, 20 MiB in 0.05 s gives 400 MiB/s.
  return bytes / (1024.0 * 1024.0) / seconds;
}

}  // namespace

int main() {
  // Called before the server starts and before any of the hundreds of sockets opened below.
  velmora::http_server::raise_open_file_limit();
  // The process id in the folder name keeps two runs at once from sharing files.
  const auto folder = fs::temp_directory_path() / ("velmora-upload-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const auto payload = velmora::testing::photo_bytes(kFileBytes, '\x5a');

  AppState state{folder / "upload", std::make_shared<UploadRegistry>(), nullptr,
                 std::make_shared<QuietLog>()};
  velmora::http_server::ServerOptions options;
  options.idle = std::chrono::minutes(5);  // the idle hostile connections stay for the whole run
  // Port 0 lets the server take any free port, and `wait_until_bound` reports which one. No port
  // within 10 s ends the run with status 1.
  UploadServer server(state, 0, options);
  const auto port = server.wait_until_bound(std::chrono::seconds(10));
  if (!port) return 1;
  const Pairing pairing{"Host: 127.0.0.1:" + std::to_string(*port) + "\r\n", state.pairing_key};
  // The 20 MiB request is built once and shared by every upload, so building it never falls inside
  // a timed span.
  const auto request = upload_request(payload, pairing);
  // Each round leaves 1 + 8 = 9 uploaded files of 20 MiB; clearing them keeps the temporary folder
  // from growing by about 180 MiB per round.
  const auto clear_uploads = [&] {
    for (const auto& entry : fs::directory_iterator(folder / "upload")) fs::remove(entry.path());
  };

  std::vector<double> plain, one, eight, beside;

  // All three measurements run in every round, so slow spells on the machine fall on each of them
  // alike.
  for (int round = 0; round < kRounds; ++round) {
    plain.push_back(plain_copy_seconds(payload, folder));
    one.push_back(uploads_seconds(*port, request, 1));
    eight.push_back(uploads_seconds(*port, request, kConcurrent));
    clear_uploads();
  }
  velmora::testing::HostileMix held;
  {
    // The inner scope ends the trickling thread, and the hostile connections with it, before the
    // list test. `held` is read just before that happens.
    HeldHostileClients hostile(*port, pairing.key);
    for (int round = 0; round < kRounds; ++round) {
      beside.push_back(uploads_seconds(*port, request, 1));
      clear_uploads();
    }
    held = hostile.still_open();
  }

  // The list of many received files, asked for by many clients at once.
  for (int i = 0; i < kListedFiles; ++i) {
    // Ids count up from 100,000,000,000, so each one is unique with 12 digits, making a
    // 36-character id. Every entry names the same stored path.
    state.uploaded_files->add({"00000000-0000-4000-8000-" + std::to_string(100'000'000'000 + i),
                               "IMG_0001.JPG", (folder / "upload" / "some-id.jpg").string(),
                               velmora::utc_now()});
  }
  const double rss_before = resident_mib();
  std::size_t listed_bytes = 0;
  {
    std::vector<std::thread> clients;
    clients.reserve(kListClients);
    std::atomic<std::size_t> received{0};
    const auto list_request = "GET /api/uploaded-files?key=" + pairing.key + " HTTP/1.1\r\n" +
                              pairing.host_line + "Connection: close\r\n\r\n";
    for (int i = 0; i < kListClients; ++i) {
      // The call is qualified because ADL on the std::string argument would also find
      // std::exchange. `received` is atomic since all 64 threads add to it.
      clients.emplace_back([&] { received += ::exchange(*port, list_request); });
    }
    for (auto& client : clients) client.join();
    // The mean answer length; when every client gets the same list, this equals one answer's size.
    listed_bytes = received / kListClients;
  }
  // The server gets 200 ms after the last client has its answer before memory is read again.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double rss_after = resident_mib();
  // The server is stopped before its folder is deleted beneath it.
  server.stop();
  fs::remove_all(folder);

  const double plain_rate = mib_per_second(kFileBytes, median(plain));
  const double one_rate = mib_per_second(kFileBytes, median(one));
  // Eight transfers move 8 × 20 MiB = 160 MiB, so this is aggregate throughput. For example, 160
  // MiB in 0.4 s is 400 MiB/s.
  const double eight_rate = mib_per_second(double(kFileBytes) * kConcurrent, median(eight));
  std::printf("median of %d rounds, 20 MiB per transfer, loopback, files written to %s\n", kRounds,
              fs::temp_directory_path().c_str());
  std::printf("%-44s %8.1f ms  %8.1f MiB/s\n", "plain TCP copy to a file (the limit)", median(plain) * 1e3,
              plain_rate);
  // For example, 400 MiB/s against a 800 MiB/s limit prints 50%.
  std::printf("%-44s %8.1f ms  %8.1f MiB/s  (%.0f%% of the limit; goal >= 50%%)\n", "one upload",
              median(one) * 1e3, one_rate, 100 * one_rate / plain_rate);
  std::printf("%-44s %8.1f ms  %8.1f MiB/s aggregate  (%.2fx one alone; goal >= 1.00x)\n",
              "eight uploads at once", median(eight) * 1e3, eight_rate, eight_rate / one_rate);
  // A ratio of times, not rates: 150 ms beside the hostile connections against 100 ms alone prints
  // 1.50x.
  std::printf("%-44s %8.1f ms  (%.2fx one alone; goal <= 1.50x)\n",
              "one upload beside 500 hostile connections", median(beside) * 1e3,
              median(beside) / median(one));
  std::printf(
      "  hostile connections still held at the end: %d idle, %d slow heads, %d slow bodies, %d not reading\n",
      held.idle, held.slow_heads, held.slow_bodies, held.non_readers);
  std::printf("list of %d files (%.1f MiB) to %d clients at once: resident %.0f MiB before, %.0f MiB after\n",
              kListedFiles, static_cast<double>(listed_bytes) / (1024.0 * 1024.0), kListClients, rss_before,
              rss_after);
  return 0;
}
