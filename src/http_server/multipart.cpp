#include "http_server/multipart.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace velmora::http_server {
namespace {

constexpr std::size_t kMaxBoundaryLength = 70;
// The headers of one part; browsers send well under 1 KiB.
constexpr std::size_t kMaxPartHeaderBytes = std::size_t{16} * 1024;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

struct Parameter {
  std::string_view name;
  std::string_view value;
};

// The "; name=value" parameters of a header value after its first item. A quoted value runs to the
// next double quote: browsers percent-encode quotes in file names and send backslashes as they are.
std::vector<Parameter> parameters(std::string_view text) {
  std::vector<Parameter> result;
  std::size_t at = text.find(';');
  while (at != std::string_view::npos && at < text.size()) {
    ++at;
    const auto equals = text.find('=', at);
    const auto semicolon = text.find(';', at);
    if (equals == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < equals)) {
      at = semicolon;
      continue;
    }
    const auto name = trim(text.substr(at, equals - at));
    auto value_start = text.find_first_not_of(" \t", equals + 1);
    if (value_start == std::string_view::npos) value_start = text.size();
    std::string_view value;
    if (value_start < text.size() && text[value_start] == '"') {
      const auto close = text.find('"', value_start + 1);
      if (close == std::string_view::npos) break;  // an unterminated quote ends the list
      value = text.substr(value_start + 1, close - value_start - 1);
      at = text.find(';', close);
    } else {
      const auto end = text.find(';', value_start);
      value = trim(text.substr(value_start,
                               end == std::string_view::npos ? std::string_view::npos : end - value_start));
      at = end;
    }
    result.push_back({name, value});
  }
  return result;
}

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  if (!equals_ignoring_case(trim(content_type.substr(0, content_type.find(';'))), "multipart/form-data")) {
    return std::nullopt;
  }
  for (const auto& parameter : parameters(content_type)) {
    if (!equals_ignoring_case(parameter.name, "boundary")) continue;
    if (parameter.value.empty() || parameter.value.size() > kMaxBoundaryLength) return std::nullopt;
    return std::string(parameter.value);
  }
  return std::nullopt;
}

// The body is read as if it began with CRLF, so that a delimiter at its very start is found like
// every later one.
MultipartParser::MultipartParser(std::string_view boundary, MultipartSink& sink)
    : delimiter_("\r\n--" + std::string(boundary)), sink_(sink), buffer_("\r\n") {}

bool MultipartParser::feed(std::string_view bytes) {
  if (state_ == State::kFailed) return false;
  if (state_ == State::kEpilogue) return true;
  buffer_.append(bytes);
  while (step()) {
  }
  return state_ != State::kFailed;
}

bool MultipartParser::step() {
  switch (state_) {
    case State::kPreamble:
      return skip_preamble();
    case State::kDelimiterLine:
      return read_delimiter_line();
    case State::kPadding:
      return read_padding();
    case State::kHeaders:
      return read_header_line();
    case State::kBody:
      return read_body();
    case State::kEpilogue:
      buffer_.clear();
      return false;
    case State::kFailed:
      return false;
  }
  return false;
}

bool MultipartParser::fail() {
  state_ = State::kFailed;
  buffer_.clear();
  return false;
}

bool MultipartParser::skip_preamble() {
  const auto at = buffer_.find(delimiter_);
  if (at == std::string::npos) {
    // Keep only what could be the start of a delimiter.
    if (buffer_.size() >= delimiter_.size()) buffer_.erase(0, buffer_.size() - delimiter_.size() + 1);
    return false;
  }
  buffer_.erase(0, at + delimiter_.size());
  state_ = State::kDelimiterLine;
  return true;
}

// A delimiter is a close one when "--" follows the boundary at once; transport padding may come
// after either kind, but "--" after padding is no close: the line is malformed.
bool MultipartParser::read_delimiter_line() {
  if (buffer_.empty()) return false;
  if (buffer_.front() != '-') {
    state_ = State::kPadding;
    return true;
  }
  if (buffer_.size() < 2) return false;
  if (buffer_[1] != '-') return fail();
  state_ = State::kEpilogue;
  buffer_.clear();
  return false;
}

// Transport padding: blanks and tabs before the line's CRLF.
bool MultipartParser::read_padding() {
  buffer_.erase(0, std::min(buffer_.find_first_not_of(" \t"), buffer_.size()));
  if (buffer_.size() < 2) return false;
  if (!buffer_.starts_with("\r\n")) return fail();
  buffer_.erase(0, 2);
  headers_ = {};
  header_bytes_ = 0;
  state_ = State::kHeaders;
  return true;
}

bool MultipartParser::read_header_line() {
  const auto end = buffer_.find("\r\n");
  if (end == std::string::npos) {
    if (header_bytes_ + buffer_.size() > kMaxPartHeaderBytes) return fail();
    return false;
  }
  header_bytes_ += end + 2;
  if (header_bytes_ > kMaxPartHeaderBytes) return fail();
  const std::string_view line(buffer_.data(), end);
  if (line.empty()) {
    buffer_.erase(0, 2);
    if (!sink_.begin_part(headers_)) return fail();
    part_open_ = true;
    state_ = State::kBody;
    return true;
  }
  const auto colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos ||
      line.substr(0, colon).find_first_of(" \t") != std::string_view::npos) {
    return fail();
  }
  if (equals_ignoring_case(line.substr(0, colon), "content-disposition")) {
    for (const auto& parameter : parameters(line.substr(colon + 1))) {
      if (equals_ignoring_case(parameter.name, "name")) headers_.name = std::string(parameter.value);
      if (equals_ignoring_case(parameter.name, "filename")) headers_.filename = std::string(parameter.value);
    }
  }
  buffer_.erase(0, end + 2);
  return true;
}

bool MultipartParser::read_body() {
  const auto at = buffer_.find(delimiter_);
  if (at == std::string::npos) {
    // Everything but a possible start of the delimiter is content.
    if (buffer_.size() < delimiter_.size()) return false;
    const auto ready = buffer_.size() - delimiter_.size() + 1;
    if (!sink_.part_data(std::string_view(buffer_).substr(0, ready))) return fail();
    buffer_.erase(0, ready);
    return false;
  }
  if (at > 0 && !sink_.part_data(std::string_view(buffer_).substr(0, at))) return fail();
  part_open_ = false;
  if (!sink_.end_part()) return fail();
  buffer_.erase(0, at + delimiter_.size());
  state_ = State::kDelimiterLine;
  return true;
}

}  // namespace velmora::http_server
