#include "http_server/upload_server.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "http_server/connection.h"
#include "http_server/upload_handler.h"

namespace velmora::http_server {
namespace {

using boost::system::error_code;

constexpr int kListenBacklog = 128;
// Every connection's reading, parsing and writing; none of it waits.
constexpr unsigned kIoThreads = 4;
// Reading and writing files, so that a slow disk holds up only the uploads that wait for it.
constexpr unsigned kDiskThreads = 4;
// How long to wait before accepting again when the process is out of descriptors.
constexpr auto kAcceptPause = std::chrono::milliseconds(50);

std::uint64_t open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1'048'576;
  return limit.rlim_cur;
}

}  // namespace

std::size_t connection_cap(std::uint64_t open_file_limit) {
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(open_file_limit / 4, 16, 4096));
}

std::uint64_t raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  return open_file_limit();
}

// The listening socket, the threads of one server and its connections.
class Listener {
 public:
  Listener(const AppState& state, std::uint16_t port, const ServerOptions& options)
      : shared_(std::make_shared<ServerShared>(
            state, options, disk_.get_executor(),
            options.max_connections != 0 ? options.max_connections : connection_cap(open_file_limit()))),
        acceptor_(net::make_strand(io_)),
        accept_pause_(acceptor_.get_executor()) {
    net::post(acceptor_.get_executor(), [this, port] { bind(port); });
    for (unsigned i = 0; i < kIoThreads; ++i) {
      threads_.emplace_back([this] {
        io_.run();
        if (--running_ == 0) {
          std::lock_guard guard(mutex_);
          finished_ = true;
          closed_changed_.notify_all();
        }
      });
    }
  }

  ~Listener() {
    stop();
    for (auto& thread : threads_) thread.join();
    disk_.join();
  }

  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  void stop() {
    bool first = false;
    {
      std::lock_guard guard(mutex_);
      first = !std::exchange(stop_requested_, true);
    }
    if (first) net::post(acceptor_.get_executor(), [this] { close_acceptor(); });
    // A caller on one of the server's threads cannot wait for them; every other caller, the first
    // or not, returns only once the port refuses connections. Threads that have ended left the
    // acceptor closed.
    if (!io_.get_executor().running_in_this_thread()) {
      std::unique_lock lock(mutex_);
      closed_changed_.wait(lock, [this] { return acceptor_closed_ || finished_; });
    }
    if (first) shared_->connections.close_all();
  }

  Result<std::uint16_t> wait_until_bound(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    if (!bound_changed_.wait_for(lock, timeout, [this] { return bound_.has_value(); })) {
      return fail("the server did not try to bind in time");
    }
    return *bound_;
  }

  bool finished() const { return finished_; }

 private:
  void close_acceptor() {
    // Closing alone stops the listening only once nothing else holds the socket, and a server
    // thread may hold it for a moment while it polls the socket (the kernel lets go of it there, a
    // little later); shutting it down stops the listening at once, wherever it is held.
    if (acceptor_.is_open()) ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
    error_code ignored;
    acceptor_.close(ignored);
    accept_pause_.cancel();
    std::lock_guard guard(mutex_);
    acceptor_closed_ = true;
    closed_changed_.notify_all();
  }

  void bind(std::uint16_t port) {
    shared_->state.log->out("HTTP server starting on http://0.0.0.0:" + std::to_string(port));
    const auto bound = open(port);
    {
      std::lock_guard guard(mutex_);
      bound_ = bound;
      if (!bound) shared_->state.log->err("HTTP server error: " + bound.error());
    }
    bound_changed_.notify_all();
    if (bound) accept();
  }

  Result<std::uint16_t> open(std::uint16_t port) {
    error_code error;
    const tcp::endpoint endpoint(net::ip::address_v4::any(), port);
    acceptor_.open(endpoint.protocol(), error);
    // Lets a restarted server bind while connections of the stopped one linger in TIME_WAIT; on
    // Linux it never lets two sockets listen on one port.
    if (!error) acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(kListenBacklog, error);
    if (!error) {
      const auto local = acceptor_.local_endpoint(error);
      if (!error) return local.port();
    }
    const auto cause = error.message();
    acceptor_.close(error);
    return fail(cause);
  }

  void accept() {
    if (!acceptor_.is_open()) return;
    acceptor_.async_accept(net::make_strand(io_), [this](error_code error, Socket socket) {
      if (!acceptor_.is_open()) return;
      if (error == std::errc::too_many_files_open || error == std::errc::too_many_files_open_in_system ||
          error == std::errc::no_buffer_space || error == std::errc::not_enough_memory) {
        // Out of descriptors or memory: the connection waits in the backlog until some are free.
        accept_pause_.expires_after(kAcceptPause);
        accept_pause_.async_wait([this](error_code waited) {
          if (!waited) accept();
        });
        return;
      }
      if (!error) {
        auto connection = std::make_shared<Connection>(shared_, std::move(socket));
        if (shared_->connections.admit(connection)) connection->start();
      }
      accept();
    });
  }

  // Declared first so that they are destroyed last, after everything that runs on them.
  net::io_context io_;
  net::thread_pool disk_{kDiskThreads};
  std::shared_ptr<ServerShared> shared_;
  tcp::acceptor acceptor_;
  net::steady_timer accept_pause_;
  std::vector<std::thread> threads_;
  std::atomic<unsigned> running_{kIoThreads};
  std::atomic<bool> finished_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable bound_changed_;
  std::condition_variable closed_changed_;
  std::optional<Result<std::uint16_t>> bound_;
  bool stop_requested_ = false;
  bool acceptor_closed_ = false;
};

UploadServer::UploadServer(const AppState& state, std::uint16_t port, ServerOptions options)
    : listener_(std::make_unique<Listener>(state, port, options)) {}

UploadServer::~UploadServer() = default;

void UploadServer::stop() {
  listener_->stop();
}

Result<std::uint16_t> UploadServer::wait_until_bound(std::chrono::milliseconds timeout) const {
  return listener_->wait_until_bound(timeout);
}

bool UploadServer::finished() const {
  return listener_->finished();
}

void UploadServers::start(const AppState& state, std::uint16_t port) {
  if (!serving_) serving_ = state;
  std::erase_if(servers_, [](const auto& s) { return s->finished(); });
  // No other server receives now: what an earlier run of the program left half-written goes.
  if (servers_.empty()) remove_unfinished_uploads(serving_->upload_dir);
  servers_.push_back(std::make_shared<UploadServer>(*serving_, port));
}

void UploadServers::stop_all() {
  serving_.reset();
  for (const auto& server : servers_) server->stop();
  std::erase_if(servers_, [](const auto& s) { return s->finished(); });
}

std::shared_ptr<UploadServer> UploadServers::latest() const {
  return servers_.empty() ? nullptr : servers_.back();
}

}  // namespace velmora::http_server
