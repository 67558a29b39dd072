// The QR code that takes a phone to the upload server: the station's LAN address, encoded and
// drawn as a PNG data URL that the page shows as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace velmora::http_server {

// A literal address of the documentation range: connecting a UDP socket to it sends nothing and
// only makes the system pick the route, and so the local address, that the machine would use.
inline constexpr std::string_view kRouteProbeAddress = "192.0.2.1";

// The local IPv4 address of the route to `probe_address` (port 80), or "localhost" without one.
std::string lan_address(std::string_view probe_address = kRouteProbeAddress);

// The port the page always starts the server on.
inline constexpr std::uint16_t kPagePort = 9181;

// The upload page's address with the server's pairing key: "http://" + address + ":9181/?key=" +
// key. The page forwards the key from its own address, so scanning the code is all a phone needs.
std::string upload_address_text(std::string_view address, std::string_view key,
                                std::uint16_t port = kPagePort);

enum class SegmentMode { kNumeric, kAlphanumeric, kByte };
struct TextSegment {
  SegmentMode mode;
  std::string text;
};

// The text cut into numeric, alphanumeric and byte runs, neighbours merged wherever one segment
// is shorter than two, with the character-count widths of versions from `version` to its group's end.
std::vector<TextSegment> qr_segments(std::string_view text, int version);

// The text's QR code at level M, 8 x 8 grey pixels a module (dark 0, light 255), no quiet zone, as
// "data:image/png;base64,..."; or "Failed to generate QR code: " / "Failed to encode PNG: " and why.
Result<std::string> qr_code_data_url(std::string_view text);

}  // namespace velmora::http_server
