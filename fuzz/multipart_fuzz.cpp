// The multipart reader of the upload server, fed a body in pieces whose sizes the input picks:
// parts begin and end in pairs, and a body read in pieces gives exactly what the same body read
// whole gives: the same parts with the same content (an unfinished last one too), refused or
// accepted alike, complete or not alike.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "http_server/multipart.h"

namespace {

using namespace velmora::http_server;

class Recorder final : public MultipartSink {
 public:
  bool begin_part(const PartHeaders& headers) override {
    if (open_) std::abort();
    open_ = true;
    parts_.push_back(headers.name.value_or("") + "|" + headers.filename.value_or("") + "|");
    return true;
  }
  bool part_data(std::string_view bytes) override {
    if (!open_) std::abort();
    parts_.back().append(bytes);
    return true;
  }
  bool end_part() override {
    if (!open_) std::abort();
    open_ = false;
    parts_.back().append("|end");
    return true;
  }
  const std::vector<std::string>& parts() const { return parts_; }

 private:
  bool open_ = false;
  std::vector<std::string> parts_;
};

struct Outcome {
  std::vector<std::string> parts;
  bool ok, complete, in_part;
  bool operator==(const Outcome&) const = default;
};

Outcome read(std::string_view boundary, std::string_view body, std::string_view piece_sizes) {
  Recorder sink;
  MultipartParser parser(boundary, sink);
  bool ok = true;
  std::size_t next = 0;
  while (ok && !body.empty()) {
    const std::size_t piece = piece_sizes.empty()
                                  ? body.size()
                                  : 1 + static_cast<unsigned char>(piece_sizes[next++ % piece_sizes.size()]);
    ok = parser.feed(body.substr(0, piece));
    body.remove_prefix(std::min(piece, body.size()));
  }
  return {sink.parts(), ok, parser.complete(), parser.in_part()};
}

}  // namespace

// Input: a content type line, a line of piece sizes, then the body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto first = input.find('\n');
  if (first == std::string_view::npos) return 0;
  const auto boundary = multipart_boundary(input.substr(0, first));
  input.remove_prefix(first + 1);
  const auto second = input.find('\n');
  if (!boundary || second == std::string_view::npos) return 0;
  const std::string_view sizes = input.substr(0, second), body = input.substr(second + 1);
  if (read(*boundary, body, {}) != read(*boundary, body, sizes)) std::abort();
  return 0;
}
