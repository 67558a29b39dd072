// Holds hostile connections to an upload server from a process of its own, so that they do not
// count against the open files of the process under test.
// Usage: hostile_clients PORT IDLE SLOW_HEADS SLOW_BODIES NON_READERS [KEY]
// Writes "ready" once every connection is made, sends a byte on each slow one every 500 ms, and
// when its standard input closes writes "open" and how many of each kind the server kept.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "hostile_clients.h"
#include "http_server/upload_server.h"

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: %s PORT IDLE SLOW_HEADS SLOW_BODIES NON_READERS [KEY]\n", argv[0]);
    return 2;
  }
  velmora::http_server::raise_open_file_limit();
  try {
    const velmora::testing::HostileMix mix{std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                                           std::atoi(argv[5])};
    velmora::testing::HostileClients clients(static_cast<std::uint16_t>(std::atoi(argv[1])), mix,
                                             argc == 7 ? argv[6] : "");
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
      pollfd input{STDIN_FILENO, POLLIN, 0};
      if (::poll(&input, 1, 500) > 0) {
        char ignored[256];
        if (::read(STDIN_FILENO, ignored, sizeof(ignored)) <= 0) break;
      }
      clients.trickle();
    }
    const auto open = clients.still_open();
    std::printf("open %d %d %d %d\n", open.idle, open.slow_heads, open.slow_bodies, open.non_readers);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
