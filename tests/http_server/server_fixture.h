// A real upload server on 127.0.0.1 for the tests, with the lines it writes and the events it
// raises recorded, and small builders of multipart bodies.
#pragma once

#include <boost/beast/http/fields.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "http_server/app_state.h"
#include "http_server/upload_server.h"
#include "sample_photo.h"
#include "support/result.h"
#include "test_support.h"

namespace velmora::testing {

class RecordingLog : public http_server::ServerLog {
 public:
  void out(std::string_view line) override;
  void err(std::string_view line) override;

  std::vector<std::string> out_lines() const;
  std::vector<std::string> err_lines() const;
  // Whether this line went to standard output or standard error.
  bool wrote(std::string_view line) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> out_, err_;
};

struct HttpResponse {
  int status = 0;
  boost::beast::http::fields headers;
  std::string body;

  // The header's value, "" when absent; names in any case.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const { return headers.count(name) > 0; }
  std::size_t header_count(std::string_view name) const { return headers.count(name); }
  std::size_t header_total() const;
};

struct HttpRequest {
  std::string method = "GET";
  std::string target = "/";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool chunked = false;  // sends the body as one chunk instead of with a length
};

// A plain HTTP/1.1 client: one connection per request, a generous time-out for every read. Its
// Host header names 127.0.0.1 and the port; one made from the upload page's address forwards the
// address's key on every request that carries none, as the page does.
class HttpClient {
 public:
  explicit HttpClient(std::uint16_t port) : port_(port) {}
  // "http://127.0.0.1:port/?key=KEY", as the QR code carries it.
  static HttpClient for_address(std::string_view address);

  Result<HttpResponse> send(const HttpRequest& request) const;
  Result<HttpResponse> get(std::string target) const { return send({"GET", std::move(target), {}, {}}); }
  Result<HttpResponse> head(std::string target) const { return send({"HEAD", std::move(target), {}, {}}); }
  Result<HttpResponse> post(std::string target, std::string body, std::string content_type,
                            std::vector<std::pair<std::string, std::string>> headers = {}) const;

 private:
  std::uint16_t port_;
  std::string key_;
};

// The key in an upload page address ("...?key=KEY"); "" without one.
std::string key_of(std::string_view address);

class RunningServer {
 public:
  explicit RunningServer(http_server::ServerOptions options = {});

  // A client of the page's address: the server's Host and pairing key on every request.
  HttpClient client() const { return HttpClient::for_address(address()); }
  // The upload page's address as the QR code gives it, at this server's port.
  std::string address() const;
  // The path with the key from the address, for requests written byte by byte.
  std::string keyed(std::string_view path) const;
  // "Host: 127.0.0.1:port" and its line break.
  std::string host_line() const;
  // The head of a POST of the upload route of a multipart body of `length` bytes, asking to close
  // afterwards.
  std::string upload_head(std::size_t length) const;
  std::uint16_t port() const { return port_; }
  const std::filesystem::path& upload_dir() const { return state_.upload_dir; }
  const http_server::AppState& state() const { return state_; }
  RecordingLog& log() const { return *log_; }
  FakeShell& shell() const { return *shell_; }
  http_server::UploadServer& server() const { return *server_; }
  std::vector<std::string> event_names() const;
  // Every file in the upload directory, those still arriving in its incoming folder included.
  std::vector<std::filesystem::path> saved_files() const;

 private:
  TempXdg xdg_;
  std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
  std::shared_ptr<RecordingLog> log_ = std::make_shared<RecordingLog>();
  http_server::AppState state_;
  std::unique_ptr<http_server::UploadServer> server_;
  std::uint16_t port_ = 0;
};

inline constexpr std::string_view kBoundary = "----TestBoundary7MA4YWxkTrZu0gW";
inline const std::string kMultipartType = "multipart/form-data; boundary=" + std::string(kBoundary);

struct BodyPart {
  std::string disposition;  // the Content-Disposition value
  std::string content;
};

// Whether `condition` holds within `timeout`, asking every few milliseconds.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(60));

// One whole answer read from raw bytes; its body by its length, else to the end.
Result<HttpResponse> parse_response(std::string_view raw);
// Sends these raw bytes on a fresh connection while reading the answer, which the server ends by
// closing the connection (the request asks for that, or is one the server closes after).
Result<HttpResponse> exchange(std::uint16_t port, const std::string& request);
// The body in chunked transfer coding, `piece` bytes a chunk.
std::string chunked(std::string_view body, std::size_t piece);

// A part named "file" with this file name, or none when `filename` is empty.
BodyPart file_part(std::string_view filename, std::string content);
// The multipart body of these parts, closed by the final delimiter.
std::string multipart_body(const std::vector<BodyPart>& parts);

struct GreyImage {
  std::uint32_t side = 0;
  std::vector<std::uint8_t> pixels;
  std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return pixels[y * side + x]; }
};

// The QR code image of a data URL as the server's command answers it, pixel by pixel.
GreyImage decode_qr_image(const std::string& url);
// What zbarimg reads in the image once it has the white border that scanners need; the image is
// written into `folder` on the way.
std::string scan_qr_image(const GreyImage& image, const std::filesystem::path& folder);

// A connection to the server that speaks bytes, for what an HTTP client cannot be made to send.
class RawConnection {
 public:
  // A receive buffer of `receive_buffer` bytes, when given, makes a client that does not read fill
  // up soon, so that the server's writes to it wait.
  explicit RawConnection(std::uint16_t port, int receive_buffer = 0);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void send(std::string_view bytes) const;
  // Everything the server sends until it closes the connection (bounded by a generous wait).
  std::string read_to_close() const;
  // Reads until `text` has arrived (or the server closes or the wait runs out).
  std::string read_until(std::string_view text) const;
  // Whether the server has closed the connection, waiting at most `timeout` for it.
  bool closed_within(std::chrono::milliseconds timeout) const;

 private:
  int fd_ = -1;
};

}  // namespace velmora::testing
