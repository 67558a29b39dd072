// POST "/upload" as a connection of the server handles it, without the socket: the request's head
// is read by the same HTTP parser under the same limits, routed, refused at once when it declares
// a body longer than a request may bring, its boundary taken from its content type, and its body
// (a chunked one decoded) handed to the upload handler in pieces whose sizes the input picks. The
// answer and the disk must then agree with what the multipart reader finds in the body read whole:
// every "file" part that ended and is a picture the image library opens saved with its bytes, in
// order, under the name reported; nothing else left in the upload folder, nothing unregistered,
// and never a 500 (a name too long for the disk is cut to fit).
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http_server/app_state.h"
#include "http_server/multipart.h"
#include "http_server/routes.h"
#include "http_server/upload_handler.h"
#include "support/image_policy.h"
#include "support/json.h"
#include "support/text.h"

namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using namespace velmora;
using namespace velmora::http_server;

// What a connection allows a request's head.
constexpr std::size_t kMaxHeadBytes = std::size_t{64} * 1024;

class SilentLog final : public ServerLog {
 public:
  void out(std::string_view) override {}
  void err(std::string_view) override {}
};

struct FilePart {
  std::string filename;
  std::string content;
};

// The file parts the handler is to save, as the multipart reader finds them in the body read
// whole: ended, not empty, and no more than one request may bring.
class ExpectedFiles final : public MultipartSink {
 public:
  bool begin_part(const PartHeaders& headers) override {
    is_file_ = headers.name == "file";
    if (!is_file_) return true;
    if (file_parts_++ == kMaxFilesPerRequest) return false;
    part_ = {lossy_utf8(headers.filename.value_or("unknown")), {}};
    return true;
  }
  bool part_data(std::string_view bytes) override {
    if (is_file_) part_.content.append(bytes);
    return true;
  }
  bool end_part() override {
    if (is_file_ && !part_.content.empty()) files.push_back(std::move(part_));
    is_file_ = false;
    return true;
  }
  std::vector<FilePart> files;

 private:
  bool is_file_ = false;
  std::size_t file_parts_ = 0;
  FilePart part_;
};

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

const fs::path& upload_root() {
  static const fs::path root =
      fs::temp_directory_path() / ("velmora-upload-fuzz-" + std::to_string(::getpid()));
  return root;
}

// Reads the body through the parser into pieces of the input's sizes, feeding each to the handler
// as the connection does, until the body ends, breaks off or the handler wants no more. Answers
// the body's bytes that the handler was given.
std::string feed_body(http::request_parser<http::buffer_body>& parser, std::string_view rest,
                      std::string_view piece_sizes, UploadHandler& handler) {
  std::string decoded;
  std::array<char, 256> room{};
  std::size_t next = 0;
  parser.eager(true);
  while (!parser.is_done()) {
    const std::size_t piece = piece_sizes.empty()
                                  ? room.size()
                                  : 1 + static_cast<unsigned char>(piece_sizes[next++ % piece_sizes.size()]);
    auto& body = parser.get().body();
    body.data = room.data();
    body.size = piece;
    boost::system::error_code error;
    const auto used = parser.put(boost::asio::buffer(rest.data(), rest.size()), error);
    rest.remove_prefix(used);
    const std::string_view got(room.data(), piece - body.size);
    body.data = nullptr;
    if (!got.empty()) {
      decoded.append(got);
      if (!handler.feed(got)) break;
    }
    if (error == http::error::need_buffer) continue;
    if (error || used == 0) break;  // a malformed chunked body, or the input ended within the body
  }
  return decoded;
}

void check_outcome(const UploadAnswer& answer, const std::vector<FilePart>& expected,
                   UploadRegistry& registry, const fs::path& upload_dir) {
  // What is on disk is exactly what was registered, whatever the answer: no file is left behind in
  // the folder where files arrive either.
  std::set<std::string> on_disk, registered;
  std::error_code none;
  for (const auto& entry : fs::recursive_directory_iterator(upload_dir, none)) {
    if (!entry.is_directory()) on_disk.insert(path_text(entry.path()));
  }
  for (const auto& file : registry.copy_all()) registered.insert(file.file_path);
  if (on_disk != registered) std::abort();
  if (answer.status != (expected.empty() ? 400 : 200) || registered.size() != expected.size()) std::abort();
  if (expected.empty()) return;
  const Json summary = parse_untrusted_json(answer.body);
  if (summary.is_discarded() || summary.at("file_count") != expected.size()) std::abort();
  const auto& files = summary.at("files");
  if (files.size() != expected.size()) std::abort();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto path = files[i].at("file_path").get<std::string>();
    if (files[i].at("filename") != expected[i].filename || !registered.contains(path) ||
        file_bytes(path) != expected[i].content) {
      std::abort();
    }
  }
}

}  // namespace

// Input: a line of piece sizes, then the request as a client sends it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto line_end = input.find('\n');
  if (line_end == std::string_view::npos) return 0;
  const auto piece_sizes = input.substr(0, line_end);
  std::string_view request = input.substr(line_end + 1);

  http::request_parser<http::buffer_body> parser;
  parser.header_limit(kMaxHeadBytes);
  parser.body_limit(boost::none);
  boost::system::error_code error;
  request.remove_prefix(parser.put(boost::asio::buffer(request.data(), request.size()), error));
  if (!parser.is_header_done()) return 0;
  const auto& head = parser.get();
  const std::string method(head.method_string());
  const auto routed = route_request(method, head.target());
  if (!std::holds_alternative<Route>(routed) || std::get<Route>(routed) != Route::kUpload) return 0;

  // A body declared longer than one request may bring is refused from the head, before anything
  // of it is read or written.
  const auto log = std::make_shared<SilentLog>();
  const auto declared = parser.content_length();
  if (const auto refused = refusal_by_length(declared ? std::optional(*declared) : std::nullopt, *log)) {
    if (refused->status != 413 || !refused->body.empty()) std::abort();
    return 0;
  }
  const auto boundary = multipart_boundary(head[http::field::content_type]);
  if (!boundary) return 0;
  const fs::path upload_dir = upload_root() / "uploads";
  const AppState state{upload_dir, std::make_shared<UploadRegistry>(), nullptr, log};
  std::string decoded;
  UploadAnswer answer;
  {
    UploadHandler handler(state, *boundary);
    decoded = feed_body(parser, request, piece_sizes, handler);
    answer = handler.finish();
  }
  ExpectedFiles expected;
  MultipartParser reference(*boundary, expected);
  reference.feed(decoded);
  // What is no picture is left out like an empty part.
  std::erase_if(expected.files, [](const FilePart& file) {
    return !image_policy::open_image(
        {reinterpret_cast<const std::uint8_t*>(file.content.data()), file.content.size()});
  });
  check_outcome(answer, expected.files, *state.uploaded_files, upload_dir);
  Answer sent = to_answer(answer);
  finish_answer(sent, method, !parser.keep_alive(), head.version() == 10 && parser.keep_alive());
  std::error_code ignored;
  fs::remove_all(upload_root(), ignored);
  return 0;
}
