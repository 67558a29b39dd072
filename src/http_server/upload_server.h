// The phone upload server: an HTTP/1.x server on every IPv4 address at a port, serving the upload
// page, the uploads, the list of received files and the icon.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "http_server/app_state.h"
#include "support/result.h"

namespace velmora::http_server {

struct ServerOptions {
  // How long a connection may wait, before its first request and between requests, without
  // sending anything.
  std::chrono::milliseconds idle = std::chrono::seconds(5);
  // The longest silence while a request is read or while its answer cannot be written: a client
  // that keeps sending or reading is never cut, however long it takes.
  std::chrono::milliseconds stalled = std::chrono::seconds(30);
  // The most connections open at once; 0 sizes it by the process's open-file limit. At the cap a
  // new connection closes the one that has waited longest without a request in progress (or, when
  // every connection has one, the one that went longest without progress).
  std::size_t max_connections = 0;
};

// The cap on open connections for an open-file limit: a quarter of it, so that the rest of the
// program always has descriptors, between 16 and 4,096.
std::size_t connection_cap(std::uint64_t open_file_limit);

// Raises the process's soft limit of open files to its hard limit (desktops often start programs
// at 1,024 under a far higher hard limit); answers the soft limit then.
std::uint64_t raise_open_file_limit();

class Listener;

// One server: it binds and serves on a thread of its own, every connection asynchronous with its
// own timers; file reads and writes run on a small pool beside it. A failure to bind only
// reaches the log.
class UploadServer {
 public:
  UploadServer(const AppState& state, std::uint16_t port, ServerOptions options = {});
  // Stops the server and waits for its threads, which takes no longer than the file work in
  // progress.
  ~UploadServer();
  UploadServer(const UploadServer&) = delete;
  UploadServer& operator=(const UploadServer&) = delete;

  // Closes the listening socket, so the port is free again, and every connection at once. An
  // upload in progress either was saved and registered before or leaves no file. Returns once the
  // port refuses connections, unless called on one of the server's own threads.
  void stop();
  // The port bound, or why binding failed, once the server has tried.
  Result<std::uint16_t> wait_until_bound(std::chrono::milliseconds timeout) const;
  // Its threads have ended: it is stopped and its last connection is closed.
  bool finished() const;

 private:
  std::unique_ptr<Listener> listener_;
};

// Every server the program started, and the state the one that serves was started with. A start
// while a server runs leaves that one serving (the new one cannot bind its port): the code shown
// must still lead to it and the list of received files must be the one it fills, so the state, its
// key and its registry, stays the first one's until a stop; and a stop must reach every server.
// Not thread-safe: the program holds it behind one lock (the server slot).
class UploadServers {
 public:
  // Starts a server on `port` with the state served now, or with `state` when none is.
  void start(const AppState& state, std::uint16_t port);
  // Stops every server started so far and forgets the state; those whose threads have ended are
  // let go.
  void stop_all();
  // The state served since the last start, if no stop came after it.
  const std::optional<AppState>& serving() const { return serving_; }
  // The server started last, if any (tests ask it for its port).
  std::shared_ptr<UploadServer> latest() const;

 private:
  std::optional<AppState> serving_;
  std::vector<std::shared_ptr<UploadServer>> servers_;
};

}  // namespace velmora::http_server
