// A streaming reader of multipart/form-data bodies: the body arrives in pieces of any size and
// each part is handed on as it is read, so nothing waits for the whole request.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::http_server {

// The boundary of a "multipart/form-data" content type (type and parameter names in any case,
// the boundary as a token or a quoted string of 1 to 70 characters); nothing for anything else.
std::optional<std::string> multipart_boundary(std::string_view content_type);

// What a part's headers say about it; each is absent when its Content-Disposition parameter is.
struct PartHeaders {
  std::optional<std::string> name;
  std::optional<std::string> filename;
};

// Receives the parts in order. Returning false from any call stops the reading.
class MultipartSink {
 public:
  virtual ~MultipartSink() = default;
  virtual bool begin_part(const PartHeaders& headers) = 0;
  virtual bool part_data(std::string_view bytes) = 0;
  // The part's closing delimiter has been read: its content is complete.
  virtual bool end_part() = 0;
};

class MultipartParser {
 public:
  MultipartParser(std::string_view boundary, MultipartSink& sink);

  // Reads the next piece of the body; false once the body is malformed or the sink stopped.
  bool feed(std::string_view bytes);
  // The closing delimiter has been read (what follows it is ignored).
  bool complete() const { return state_ == State::kEpilogue; }
  // Between a part's begin_part and its end_part.
  bool in_part() const { return part_open_; }

 private:
  enum class State { kPreamble, kDelimiterLine, kPadding, kHeaders, kBody, kEpilogue, kFailed };

  // Each step consumes what it can from buffer_; false when it needs more bytes.
  bool step();
  bool skip_preamble();
  bool read_delimiter_line();
  bool read_padding();
  bool read_header_line();
  bool read_body();
  bool fail();

  std::string delimiter_;  // CRLF "--" boundary
  MultipartSink& sink_;
  State state_ = State::kPreamble;
  std::string buffer_;
  std::size_t header_bytes_ = 0;
  bool part_open_ = false;
  PartHeaders headers_;
};

}  // namespace velmora::http_server
