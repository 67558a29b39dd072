/*
 * Splits a query string on '&' and '=' and percent-decodes each key and value, failing the whole
 * query on the first bad escape.
 */
#include "platform/page_request.h"

namespace velmora::platform {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Form encoding: '+' becomes a space, so a literal plus must arrive as %2B.
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] != '%') {
      out.push_back(text[i]);
    } else {
      // An escape needs two characters after '%': in "a%4" the '%' is at index 1, and 1 + 2 = 3
      // reaches the size, so the text fails.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    }
  }
  return out;
}

}  // namespace

std::optional<std::map<std::string, std::string>> parse_query(std::string_view query) {
  std::map<std::string, std::string> fields;
  while (!query.empty()) {
    const auto end = query.find('&');
    const auto pair = query.substr(0, end);
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    // Empty pairs, as in "a=1&&b=2" or after a trailing '&', are skipped.
    if (pair.empty()) continue;
    const auto equals = pair.find('=');
    auto key = unescaped(pair.substr(0, equals));
    // A pair without '=' gives its key an empty value; a later pair with the same key overwrites
    // the earlier one.
    auto value = unescaped(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
    if (!key || !value) return std::nullopt;
    fields[std::move(*key)] = std::move(*value);
  }
  return fields;
}

}  // namespace velmora::platform
