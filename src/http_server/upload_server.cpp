#include "http_server/upload_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "support/unique_fd.h"
#include "http_server/upload_handler.h"
#include "http_server/upload_page.h"
#include "support/file_io.h"
#include "support/text.h"

namespace velmora::http_server {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kListenBacklog = 128;
// One thread per connection being served; more connections wait for a free one.
constexpr std::size_t kConnectionThreads = 64;
constexpr std::size_t kMaxHeadBytes = std::size_t{64} * 1024;
// The body as sent, chunk framing included; the upload handler counts the decoded bytes exactly.
constexpr std::size_t kMaxBodyWireBytes = kMaxRequestBytes + kMaxRequestBytes / 4 + std::size_t{64} * 1024;
// After an early answer the client may still be sending; its bytes are read and dropped for a
// while so that closing does not reset the connection before the answer is read.
constexpr auto kLingerTime = 2s;
constexpr std::size_t kLingerBytes = kMaxRequestBytes;
constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";

int millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// Waits for `events` on the socket; whether they came before the deadline.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, millis_until(deadline));
    if (ready > 0) return true;
    if (ready == 0 && Clock::now() >= deadline) return false;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool has_token(std::string_view header, std::string_view token) {
  std::size_t start = 0;
  while (start <= header.size()) {
    auto end = header.find(',', start);
    if (end == std::string_view::npos) end = header.size();
    auto item = header.substr(start, end - start);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (std::ranges::equal(item, token,
                           [](unsigned char a, unsigned char b) { return std::tolower(a) == b; })) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

std::string socket_address(int fd, bool peer, int& port) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                       : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  char text[INET_ADDRSTRLEN] = {};
  if (got != 0 || address.sin_family != AF_INET ||
      !::inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text))) {
    port = -1;
    return {};
  }
  port = ntohs(address.sin_port);
  return text;
}

// One accepted connection as the HTTP library reads and writes it: buffered reads with an
// allowance of bytes and a deadline per request, so that neither a slow nor an endless client
// holds a connection thread or memory for long.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(int fd, const ServerTimeouts& timeouts)
      : fd_(fd), timeouts_(timeouts), buffer_(std::size_t{64} * 1024) {}

  void limit_reading(std::size_t bytes, Clock::time_point deadline) {
    allowance_ = bytes;
    deadline_ = deadline;
  }

  // Whether the client sends something before `idle` passes, checking `stopping` as it waits.
  bool wait_for_request(Clock::duration idle, const std::atomic<bool>& stopping) {
    const auto give_up = Clock::now() + idle;
    while (begin_ == end_) {
      if (stopping || Clock::now() >= give_up) return false;
      if (wait_for(fd_, POLLIN, std::min(give_up, Clock::now() + 100ms))) return true;
    }
    return true;
  }

  // Whether the connection opens with `prefix`; reads ahead only as far as that takes.
  bool starts_with(std::string_view prefix) {
    const auto deadline = Clock::now() + timeouts_.head;
    for (;;) {
      const std::string_view have(buffer_.data() + begin_, std::min(end_ - begin_, prefix.size()));
      if (!prefix.starts_with(have)) return false;
      if (have.size() == prefix.size()) return true;
      if (fill(deadline) <= 0) return false;
    }
  }

  // Reads and drops what the client still sends, for a short while.
  void drain() {
    const auto deadline = Clock::now() + kLingerTime;
    std::size_t dropped = 0;
    while (dropped < kLingerBytes) {
      begin_ = end_ = 0;
      const auto got = fill(deadline);
      if (got <= 0) return;
      dropped += static_cast<std::size_t>(got);
    }
  }

  bool is_readable() const override {
    return begin_ < end_ || wait_for(fd_, POLLIN, Clock::now() + timeouts_.read_idle);
  }
  bool is_writable() const override { return wait_for(fd_, POLLOUT, Clock::now() + timeouts_.read_idle); }

  ssize_t read(char* ptr, size_t size) override {
    if (allowance_ == 0) return -1;
    if (begin_ == end_) {
      const auto got = fill(deadline_);
      if (got <= 0) return got;
    }
    const auto n = std::min({size, end_ - begin_, allowance_});
    std::memcpy(ptr, buffer_.data() + begin_, n);
    begin_ += n;
    allowance_ -= n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    for (;;) {
      const auto sent = ::send(fd_, ptr, size, MSG_NOSIGNAL);
      if (sent >= 0 || errno != EINTR) return sent;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = socket_address(fd_, true, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = socket_address(fd_, false, port);
  }
  socket_t socket() const override { return fd_; }

 private:
  // Appends what the socket has; bytes read, 0 at the end of the stream, -1 on error or time-out.
  ssize_t fill(Clock::time_point deadline) {
    if (begin_ == end_) begin_ = end_ = 0;
    if (end_ == buffer_.size()) return -1;
    if (!wait_for(fd_, POLLIN, std::min(deadline, Clock::now() + timeouts_.read_idle))) return -1;
    for (;;) {
      const auto got = ::recv(fd_, buffer_.data() + end_, buffer_.size() - end_, 0);
      if (got > 0) end_ += static_cast<std::size_t>(got);
      if (got >= 0 || errno != EINTR) return got;
    }
  }

  int fd_;
  ServerTimeouts timeouts_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t allowance_ = 0;
  Clock::time_point deadline_ = Clock::now();
};

// One request on a connection, as its handlers and its connection loop share it.
struct Exchange {
  std::string content_type;    // taken off the request so that the upload handler reads the raw body
  bool wants_close = false;    // the client asked for the connection to end
  bool keep_alive_10 = false;  // an HTTP/1.0 client asked to keep it
  bool body_unread = false;    // a body was announced and nobody read it to its end
  bool close = false;          // the decision, taken when the answer is written
};

// Which exchange a request belongs to; the library hands the handlers only the request.
class Exchanges {
 public:
  void add(const httplib::Request* request, Exchange* exchange) {
    std::lock_guard guard(mutex_);
    exchanges_[request] = exchange;
  }
  void remove(const httplib::Request* request) {
    std::lock_guard guard(mutex_);
    exchanges_.erase(request);
  }
  Exchange* find(const httplib::Request* request) const {
    std::lock_guard guard(mutex_);
    const auto it = exchanges_.find(request);
    return it == exchanges_.end() ? nullptr : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<const httplib::Request*, Exchange*> exchanges_;
};

Result<UniqueFd> open_listener(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(os_error_text(errno));
  // Lets a restarted server bind while connections of the stopped one linger in TIME_WAIT; on
  // Linux it never lets two sockets listen on one port.
  const int yes = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(fd.get(), kListenBacklog) != 0) {
    return fail(os_error_text(errno));
  }
  return fd;
}

Result<std::uint16_t> bound_port(int fd) {
  int port = -1;
  socket_address(fd, false, port);
  if (port < 0) return fail(os_error_text(errno));
  return static_cast<std::uint16_t>(port);
}

struct Route {
  std::string_view path;
  std::string_view allow;
};

constexpr Route kRoutes[] = {
    {"/", "GET,HEAD"}, {"/upload", "POST"}, {"/api/uploaded-files", "GET,HEAD"}, {"/icon.png", "GET,HEAD"}};

bool allows(const Route& route, std::string_view method) {
  return route.allow == "POST" ? method == "POST" : method == "GET" || method == "HEAD";
}

}  // namespace

// The HTTP library's server with this program's routes, headers and connection handling.
class HttpService : public httplib::Server {
 public:
  HttpService(AppState state, ServerTimeouts timeouts) : state_(std::move(state)), timeouts_(timeouts) {
    new_task_queue = [] {
      return new httplib::ThreadPool(kConnectionThreads);
    };                                      // NOLINT: the library owns it
    set_write_timeout(timeouts.read_idle);  // bounds each send of an answer
    set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return route(req, res); });
    set_post_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { finish(req, res); });
    set_exception_handler([](const httplib::Request&, httplib::Response& res, const std::exception_ptr&) {
      res.status = 500;
      res.body.clear();
    });
    Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(upload_page()), "text/html; charset=utf-8");
    });
    Get("/api/uploaded-files",
        [this](const httplib::Request&, httplib::Response& res) { list_uploaded_files(res); });
    Get(R"(/icon\.png)", [](const httplib::Request&, httplib::Response& res) { serve_icon(res); });
    Post("/upload", [this](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) { upload(req, res, reader); });
  }

  // Serves on a listening socket until close_listener.
  void adopt_listener(UniqueFd listener) { svr_sock_ = listener.release(); }
  void serve() { listen_after_bind(); }
  void close_listener() {
    stopping_ = true;
    const int fd = svr_sock_.exchange(INVALID_SOCKET);
    if (fd != INVALID_SOCKET) {
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    UniqueFd owned(sock);
    ConnectionStream stream(sock, timeouts_);
    // A client that opens with the HTTP/2 preface gets no answer.
    if (!stream.wait_for_request(timeouts_.keep_alive_idle, stopping_) || stream.starts_with(kHttp2Preface))
      return false;
    bool linger = false;
    while (stream.wait_for_request(timeouts_.keep_alive_idle, stopping_)) {
      Exchange exchange;
      const httplib::Request* request = nullptr;
      const auto started = Clock::now();
      stream.limit_reading(kMaxHeadBytes, started + timeouts_.head);
      bool library_closed = false;
      const bool answered = process_request(stream, false, library_closed, [&](httplib::Request& req) {
        request = &req;
        exchanges_.add(&req, &exchange);
        stream.limit_reading(kMaxBodyWireBytes, started + timeouts_.request);
        prepare(req, exchange);
      });
      if (request) exchanges_.remove(request);
      if (!answered || !request || exchange.close) {
        linger = answered;
        break;
      }
    }
    if (linger) {
      ::shutdown(sock, SHUT_WR);
      stream.drain();
    }
    return true;
  }

  static void prepare(httplib::Request& req, Exchange& exchange) {
    const auto connection = req.get_header_value("Connection");
    exchange.wants_close =
        has_token(connection, "close") || (req.version == "HTTP/1.0" && !has_token(connection, "keep-alive"));
    exchange.keep_alive_10 = req.version == "HTTP/1.0" && !exchange.wants_close;
    exchange.content_type = req.get_header_value("Content-Type");
    req.headers.erase("Content-Type");
    req.ranges.clear();  // whole answers only
    const bool chunked = req.has_header("Transfer-Encoding");
    const auto length = req.get_header_value<std::uint64_t>("Content-Length");
    exchange.body_unread = chunked || length > 0;
    // A request that announces no body has none: the library would read one to the end of the stream.
    if (!chunked && !req.has_header("Content-Length")) req.set_header("Content-Length", "0");
  }

  HandlerResponse route(const httplib::Request& req, httplib::Response& res) {
    if (req.method == "OPTIONS") {
      res.status = 200;
      res.set_header("access-control-allow-origin", "*");
      res.set_header("access-control-allow-methods", "*");
      res.set_header("access-control-allow-headers", "*");
      return HandlerResponse::Handled;
    }
    const auto route = std::ranges::find(kRoutes, std::string_view(req.path), &Route::path);
    if (route == std::end(kRoutes)) {
      res.status = 404;
      return HandlerResponse::Handled;
    }
    if (!allows(*route, req.method)) {
      res.status = 405;
      res.set_header("Allow", std::string(route->allow));
      return HandlerResponse::Handled;
    }
    return HandlerResponse::Unhandled;
  }

  // Every answer passes here just before it is written: the CORS headers and the connection's fate.
  void finish(const httplib::Request& req, httplib::Response& res) {
    res.headers.erase("EXCEPTION_WHAT");
    res.headers.erase("Accept-Ranges");
    if (req.method != "OPTIONS") {
      res.set_header("access-control-allow-origin", "*");
      res.set_header("access-control-expose-headers", "*");
    }
    std::string vary(kVary);
    if (const auto it = res.headers.find("Vary"); it != res.headers.end()) {
      vary = it->second + ", " + vary;
      res.headers.erase(it);
    }
    res.set_header("vary", vary);

    Exchange* exchange = exchanges_.find(&req);
    const bool close = !exchange || exchange->wants_close || exchange->body_unread || stopping_;
    if (exchange) exchange->close = close;
    res.headers.erase("Keep-Alive");
    res.headers.erase("Connection");
    if (close) {
      res.set_header("Connection", "close");
    } else if (exchange->keep_alive_10) {
      res.set_header("Connection", "keep-alive");
    }
  }

  void list_uploaded_files(httplib::Response& res) const {
    Json list = Json::array();
    for (const auto& file : state_.uploaded_files->copy_all()) list.push_back(to_json(file));
    res.set_content(list.dump(), "application/json");
  }

  static void serve_icon(httplib::Response& res) {
    for (const char* candidate : {"src/app/icons/icon.png", "icons/icon.png", "icon.png"}) {
      std::error_code missing;
      if (!std::filesystem::exists(candidate, missing)) continue;
      if (const auto bytes = read_file_bytes(candidate)) {
        res.set_content(std::string(bytes->begin(), bytes->end()), "image/png");
        return;
      }
    }
    res.status = 404;
  }

  void upload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    Exchange* exchange = exchanges_.find(&req);
    const auto answer = handle_upload(state_, exchange ? exchange->content_type : std::string(),
                                      [&](const std::function<bool(std::string_view)>& receiver) {
                                        return reader([&](const char* data, size_t size) {
                                          return receiver(std::string_view(data, size));
                                        });
                                      });
    if (exchange && answer.body_consumed) exchange->body_unread = false;
    res.status = answer.status;
    if (!answer.content_type.empty()) res.set_content(answer.body, answer.content_type);
  }

  AppState state_;
  ServerTimeouts timeouts_;
  std::atomic<bool> stopping_{false};
  Exchanges exchanges_;
};

UploadServer::UploadServer(const AppState& state, std::uint16_t port, ServerTimeouts timeouts)
    : service_(std::make_unique<HttpService>(state, timeouts)),
      log_(state.log),
      thread_([this, port] { run(port); }) {}

UploadServer::~UploadServer() {
  stop();
  thread_.join();
}

void UploadServer::run(std::uint16_t port) {
  log_->out("HTTP server starting on http://0.0.0.0:" + std::to_string(port));
  auto listener = open_listener(port);
  {
    std::lock_guard guard(mutex_);
    if (!listener) {
      log_->err("HTTP server error: " + listener.error());
      bound_ = fail(listener.error());
    } else {
      bound_ = bound_port(listener->get());
      if (!stop_requested_) service_->adopt_listener(std::move(*listener));
    }
  }
  bound_changed_.notify_all();
  if (listener) service_->serve();
  finished_ = true;
}

void UploadServer::stop() {
  std::lock_guard guard(mutex_);
  stop_requested_ = true;
  service_->close_listener();
}

Result<std::uint16_t> UploadServer::wait_until_bound(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  if (!bound_changed_.wait_for(lock, timeout, [this] { return bound_.has_value(); })) {
    return fail("the server did not try to bind in time");
  }
  return *bound_;
}

std::shared_ptr<UploadServer> UploadServers::start(const AppState& state, std::uint16_t port) {
  auto server = std::make_shared<UploadServer>(state, port);
  std::lock_guard guard(mutex_);
  std::erase_if(servers_, [](const auto& s) { return s->finished(); });
  servers_.push_back(server);
  return server;
}

void UploadServers::stop_all() {
  std::lock_guard guard(mutex_);
  for (const auto& server : servers_) server->stop();
  std::erase_if(servers_, [](const auto& s) { return s->finished(); });
}

std::shared_ptr<UploadServer> UploadServers::latest() const {
  std::lock_guard guard(mutex_);
  return servers_.empty() ? nullptr : servers_.back();
}

}  // namespace velmora::http_server
