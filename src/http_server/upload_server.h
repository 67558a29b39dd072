// The phone upload server: an HTTP/1.x server on every IPv4 address at a port, serving the upload
// page, the uploads, the list of received files and the icon.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "http_server/app_state.h"
#include "support/result.h"

namespace velmora::http_server {

class HttpService;

// How long a connection may keep the server waiting.
struct ServerTimeouts {
  // Between requests on a kept-alive connection, and before the first.
  std::chrono::milliseconds keep_alive_idle = std::chrono::seconds(5);
  // The longest silence while a request is read, or while an answer cannot be written.
  std::chrono::milliseconds read_idle = std::chrono::seconds(30);
  // A request's line and headers arrive whole within this.
  std::chrono::milliseconds head = std::chrono::seconds(10);
  // A whole request, even a slow phone's 30 MiB.
  std::chrono::milliseconds request = std::chrono::minutes(10);
};

// One server. It binds and serves on a thread of its own; a failure to bind only reaches the log.
class UploadServer {
 public:
  UploadServer(const AppState& state, std::uint16_t port, ServerTimeouts timeouts = {});
  ~UploadServer();
  UploadServer(const UploadServer&) = delete;
  UploadServer& operator=(const UploadServer&) = delete;

  // Closes the listening socket at once, so the port is free again; requests in progress finish.
  void stop();
  // The port bound, or why binding failed, once the server has tried.
  Result<std::uint16_t> wait_until_bound(std::chrono::milliseconds timeout) const;
  // Its thread has ended: it is stopped and its last connection is closed.
  bool finished() const { return finished_; }

 private:
  void run(std::uint16_t port);

  std::unique_ptr<HttpService> service_;
  std::shared_ptr<ServerLog> log_;
  mutable std::mutex mutex_;
  mutable std::condition_variable bound_changed_;
  std::optional<Result<std::uint16_t>> bound_;
  bool stop_requested_ = false;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

// Every server the program started, registered in the shared state beside the server slot: a
// second start replaces the slot's state while the first server still serves, and stopping must
// still reach that one.
class UploadServers {
 public:
  std::shared_ptr<UploadServer> start(const AppState& state, std::uint16_t port);
  // Stops every server started so far; those whose last connection has closed are let go.
  void stop_all();
  // The server started last, if any (tests ask it for its port).
  std::shared_ptr<UploadServer> latest() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<UploadServer>> servers_;
};

}  // namespace velmora::http_server
