/*
 * Opens loopback TCP connections of four behaviours against a server and holds them until the
 * object is destroyed, when each descriptor is closed. The constructor adds every idle client
 * first, then slow heads, slow bodies and non-readers, each sending its opening bytes as it
 * connects. After that, trickle pushes one more byte on the slow ones, and still_open checks each
 * socket without waiting and counts, by kind, those the server has not hung up.
 */
#include "hostile_clients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::testing {
namespace {

// Small, so that a client that does not read fills up after a few answers.
constexpr int kNonReaderBuffer = 4096;
// Each non-reader queues this many requests at once and reads no answer, so the server's replies
// pile up against the small receive buffer.
constexpr int kPipelinedRequests = 16;
// The head never ends: every trickled byte lengthens the X-Slow value, and no blank line ever
// follows.
constexpr std::string_view kSlowHeadStart = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
// Declares a 10,000,000-byte body and opens one file part, so each trickled byte becomes file
// content the server keeps waiting for.
constexpr std::string_view kSlowBodyHeaders =
    "Content-Type: multipart/form-data; boundary=slow\r\n"
    "Content-Length: 10000000\r\n\r\n--slow\r\n"
    "Content-Disposition: form-data; name=\"file\"; filename=\"slow.jpg\"\r\n\r\n";

void send_now(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_DONTWAIT stops at a full send buffer instead of blocking; MSG_NOSIGNAL turns a closed
    // peer into an error rather than SIGPIPE.
    const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // An error, a closed peer or a full buffer drops the rest without notice.
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

// slow_body_start_ reads host_line_, which works because members initialize in declaration order
// and host_line_ is declared first.
HostileClients::HostileClients(std::uint16_t port, HostileMix mix, std::string_view key)
    : host_line_("Host: 127.0.0.1:" + std::to_string(port) + "\r\n"),
      slow_body_start_("POST /upload?key=" + std::string(key) + " HTTP/1.1\r\n" + host_line_ +
                       std::string(kSlowBodyHeaders)) {
  std::size_t total = 0;
  for (const int count : {mix.idle, mix.slow_heads, mix.slow_bodies, mix.non_readers}) {
    total += static_cast<std::size_t>(count);
  }
  clients_.reserve(total);
  for (int i = 0; i < mix.idle; ++i) add(port, Kind::kIdle);
  for (int i = 0; i < mix.slow_heads; ++i) add(port, Kind::kSlowHead);
  for (int i = 0; i < mix.slow_bodies; ++i) add(port, Kind::kSlowBody);
  for (int i = 0; i < mix.non_readers; ++i) add(port, Kind::kNonReader);
}

HostileClients::~HostileClients() {
  for (const auto& client : clients_) ::close(client.fd);
}

void HostileClients::add(std::uint16_t port, Kind kind) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("no socket for another client");
  // Set before connect, so the small buffer is in force from the start of the connection.
  if (kind == Kind::kNonReader) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kNonReaderBuffer, sizeof(int));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    throw std::runtime_error("a client cannot connect");
  }
  clients_.push_back({kind, fd});
  switch (kind) {
    case Kind::kIdle:
      break;
    case Kind::kSlowHead:
      send_now(fd, kSlowHeadStart);
      break;
    case Kind::kSlowBody:
      send_now(fd, slow_body_start_);
      break;
    case Kind::kNonReader:
      for (int i = 0; i < kPipelinedRequests; ++i) send_now(fd, "GET / HTTP/1.1\r\n" + host_line_ + "\r\n");
      break;
  }
}

void HostileClients::trickle() {
  for (const auto& client : clients_) {
    if (client.kind == Kind::kSlowHead || client.kind == Kind::kSlowBody) send_now(client.fd, "a");
  }
}

HostileMix HostileClients::still_open() const {
  HostileMix open;
  for (const auto& client : clients_) {
    // With a zero timeout poll only reports the current state; POLLRDHUP marks a peer that shut
    // down its writing side.
    pollfd entry{client.fd, POLLRDHUP, 0};
    // A failed poll counts the connection as closed, like a hangup or an error.
    if (::poll(&entry, 1, 0) < 0 || (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) continue;
    switch (client.kind) {
      case Kind::kIdle:
        ++open.idle;
        break;
      case Kind::kSlowHead:
        ++open.slow_heads;
        break;
      case Kind::kSlowBody:
        ++open.slow_bodies;
        break;
      case Kind::kNonReader:
        ++open.non_readers;
        break;
    }
  }
  return open;
}

}  // namespace velmora::testing
