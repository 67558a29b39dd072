// Connections that try to hold the upload server back, the way an attacker on the same network
// would: some only connect, some send a request's head a byte at a time, some an upload's body a
// byte at a time, and some send requests but never read the answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

struct HostileMix {
  int idle = 0;
  int slow_heads = 0;
  int slow_bodies = 0;
  int non_readers = 0;

  bool operator==(const HostileMix&) const = default;
};

class HostileClients {
 public:
  // Connects them all to 127.0.0.1 and sends what each sends first. With the server's pairing key
  // the slow uploads are those of a phone that scanned the code, the worst that can hold a server.
  HostileClients(std::uint16_t port, HostileMix mix, std::string_view key = {});
  ~HostileClients();
  HostileClients(const HostileClients&) = delete;
  HostileClients& operator=(const HostileClients&) = delete;

  // One more byte on every slow connection.
  void trickle();
  // The connections of each kind that the server has not closed.
  HostileMix still_open() const;

 private:
  enum class Kind { kIdle, kSlowHead, kSlowBody, kNonReader };
  struct Client {
    Kind kind;
    int fd;
  };

  void add(std::uint16_t port, Kind kind);

  std::string host_line_;
  std::string slow_body_start_;

  std::vector<Client> clients_;
};

}  // namespace velmora::testing
