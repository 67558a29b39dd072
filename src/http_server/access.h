// Who may use the upload server: the phone that scanned the station's code. The code's address
// carries the server's pairing key, which the upload page forwards on its requests as "?key=";
// the Host header must name the station itself, so that a page whose name was made to point at
// the station (DNS rebinding) gets nothing; and a request sent from another site's page is refused.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmora::http_server {

// Where a connection reached the server: its own address (dotted IPv4) and port.
struct StationAddress {
  std::string_view address;
  std::uint16_t port = 0;
};

// Whether a Host header names the station: its address or a loopback name ("localhost",
// "127.0.0.1", "[::1]"), in any case, with the server's port ("host" alone means port 80).
bool names_station(std::string_view host, const StationAddress& station);

// Whether the request target's query carries "key=" once, with exactly this key (a second "key="
// is refused, whichever of the two is right); the comparison takes the same time wherever the two
// differ.
bool carries_key(std::string_view target, std::string_view key);

// Whether an Origin header is absent or names the page's own origin ("http://" and the Host).
bool same_origin(std::string_view origin, std::string_view host);

}  // namespace velmora::http_server
