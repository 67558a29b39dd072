/*
 * Checks who may use the upload server: the Host header against the station's address or a
 * loopback name with the port, the query's pairing key by a comparison that looks at every byte,
 * and the Origin header against the Host.
 */
#include "http_server/access.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <initializer_list>

namespace velmora::http_server {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Equal texts, looked at whole whatever they hold, so that the time taken does not tell how much
// of a guess was right.
bool same_secret(std::string_view given, std::string_view secret) {
  // A length mismatch already sets a difference, yet the loop still runs over all of `given`; the
  // index wraps around `secret` so that it stays inside it while the lengths differ.
  unsigned char difference = given.size() == secret.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ secret[i % std::max<std::size_t>(secret.size(), 1)]);
  }
  return difference == 0 && !secret.empty();
}

}  // namespace

bool names_station(std::string_view host, const StationAddress& station) {
  std::string_view name = host;
  std::string_view port = "80";
  const auto colon = host.rfind(':');
  // A colon followed by ']' lies inside a bracketed IPv6 name, so "[::1]" keeps port 80 while
  // "[::1]:8080" splits into name and port.
  if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
  }
  std::uint16_t number = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  // The whole port text must parse as a number, so "localhost:" or "localhost:80x" is refused.
  if (error != std::errc() || end != port.data() + port.size() || number != station.port) return false;
  if (!station.address.empty() && name == station.address) return true;
  return std::ranges::any_of(
      std::initializer_list<std::string_view>{"localhost", "127.0.0.1", "[::1]"},
      [name](std::string_view loopback) { return equals_ignoring_case(name, loopback); });
}

bool carries_key(std::string_view target, std::string_view key) {
  const auto question = target.find('?');
  if (question == std::string_view::npos) return false;
  auto query = target.substr(question + 1);
  std::size_t keys = 0;
  bool matches = false;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto parameter = query.substr(0, amp);
    if (parameter.starts_with("key=")) {
      ++keys;
      matches = same_secret(parameter.substr(4), key);
    }
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  // Every "key=" parameter is counted, so two refuse the request even if one matched.
  return keys == 1 && matches;
}

bool same_origin(std::string_view origin, std::string_view host) {
  if (origin.empty()) return true;
  constexpr std::string_view kScheme = "http://";
  return origin.size() == kScheme.size() + host.size() &&
         equals_ignoring_case(origin.substr(0, kScheme.size()), kScheme) &&
         equals_ignoring_case(origin.substr(kScheme.size()), host);
}

}  // namespace velmora::http_server
