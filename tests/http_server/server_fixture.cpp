/*
 * Helpers that drive a real upload server in tests. Requests go out through HttpClient::send,
 * which builds a Boost.Beast message, or through RawConnection, whose raw bytes are read back
 * until the peer closes and then run through parse_response; both paths end in to_response.
 * RunningServer puts a temporary upload folder, a new UploadRegistry, the fixture's shell and a
 * RecordingLog into one state, starts an UploadServer on port 0, and blocks in its constructor
 * until the port is known. The QR path takes a PNG data URL, decodes it with libspng, pads it with
 * a white border, writes it to a file and reads it back with the external zbarimg tool.
 */
#include "server_fixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spng.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "http_server/qr_code.h"
#include "support/base64.h"

namespace velmora::testing {
namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;
// Upper bound for socket receive timeouts, the RunningServer bind and read_until.
constexpr auto kGenerousWait = std::chrono::seconds(60);

// Deleter that lets unique_ptr free spng contexts on every return path.
struct ContextFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

void set_receive_timeout(int fd) {
  // SO_RCVTIMEO makes a blocking recv give up after 60 seconds, so http::read in send cannot wait
  // forever on a silent server.
  const timeval wait{std::chrono::duration_cast<std::chrono::seconds>(kGenerousWait).count(), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
}

HttpResponse to_response(http::response<http::string_body> response) {
  HttpResponse answer{static_cast<int>(response.result_int()), {}, std::move(response.body())};
  // insert, unlike set, keeps repeated header names, so header_total counts every occurrence.
  for (const auto& field : response) answer.headers.insert(field.name_string(), field.value());
  return answer;
}

}  // namespace

std::string HttpResponse::header(std::string_view name) const {
  const auto found = headers.find(name);
  // A missing header and a header with an empty value both come back as an empty string.
  return found == headers.end() ? std::string() : std::string(found->value());
}

std::size_t HttpResponse::header_total() const {
  return static_cast<std::size_t>(std::distance(headers.begin(), headers.end()));
}

Result<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  net::io_context io;
  net::ip::tcp::socket socket(io);
  boost::system::error_code error;
  socket.connect({net::ip::address_v4::loopback(), port_}, error);
  if (error) return fail("connect: " + error.message());
  set_receive_timeout(socket.native_handle());

  http::request<http::string_body> message;
  message.method_string(request.method);
  message.target(request.target);
  message.version(11);
  message.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
  // The client's key is added only when the target has none, with "?" or "&" depending on whether
  // a query exists. For key k, "/a" becomes "/a?key=k" and "/a?b=1" becomes "/a?b=1&key=k".
  if (!key_.empty() && request.target.find("key=") == std::string::npos) {
    message.target(request.target + (request.target.find('?') == std::string::npos ? "?key=" : "&key=") +
                   key_);
  }
  // set replaces an existing field, so a caller's header overrides the Host set above.
  for (const auto& [name, value] : request.headers) message.set(name, value);
  message.body() = request.body;
  // Chunked requests get Transfer-Encoding: chunked. Otherwise prepare_payload adds Content-Length
  // for a non-empty body or any POST, so an empty POST sends Content-Length: 0 and other empty
  // requests send no length.
  if (request.chunked) {
    message.chunked(true);
  } else if (!request.body.empty() || request.method == "POST") {
    message.prepare_payload();
  }
  http::write(socket, message, error);
  if (error) return fail("write: " + error.message());

  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Removes Beast's default body size limit, so large responses are read whole.
  parser.body_limit(boost::none);
  // A HEAD response announces a length but carries no body, and skip stops the parser from waiting
  // for one.
  parser.skip(request.method == "HEAD");
  http::read(socket, buffer, parser, error);
  // This also covers the receive timeout set above.
  if (error) return fail("read: " + error.message());
  return to_response(parser.release());
}

std::string key_of(std::string_view address) {
  const auto at = address.find("?key=");
  // Takes everything after "?key=", whose length is 5, to the end of the text; for "x?key=abc"
  // this gives "abc".
  return at == std::string_view::npos ? std::string() : std::string(address.substr(at + 5));
}

HttpClient HttpClient::for_address(std::string_view address) {
  constexpr std::string_view kStart = "http://127.0.0.1:";
  if (!address.starts_with(kStart))
    throw std::invalid_argument("not a loopback address: " + std::string(address));
  HttpClient client(static_cast<std::uint16_t>(std::stoi(std::string(address.substr(kStart.size())))));
  client.key_ = key_of(address);
  return client;
}

Result<HttpResponse> HttpClient::post(std::string target, std::string body, std::string content_type,
                                      std::vector<std::pair<std::string, std::string>> headers) const {
  // An empty content type adds no Content-Type header.
  if (!content_type.empty()) headers.emplace_back("Content-Type", std::move(content_type));
  return send({"POST", std::move(target), std::move(headers), std::move(body)});
}

void RecordingLog::out(std::string_view line) {
  // One mutex guards both line lists, so writers and readers never overlap.
  std::lock_guard guard(mutex_);
  out_.emplace_back(line);
}
void RecordingLog::err(std::string_view line) {
  std::lock_guard guard(mutex_);
  err_.emplace_back(line);
}
std::vector<std::string> RecordingLog::out_lines() const {
  std::lock_guard guard(mutex_);
  // Returns a copy, so the caller can go through the lines after the lock is released.
  return out_;
}
std::vector<std::string> RecordingLog::err_lines() const {
  std::lock_guard guard(mutex_);
  return err_;
}

bool RecordingLog::wrote(std::string_view line) const {
  std::lock_guard guard(mutex_);
  // True only for an exact whole-line match in either the out or the err list.
  return std::ranges::find(out_, line) != out_.end() || std::ranges::find(err_, line) != err_.end();
}

RunningServer::RunningServer(http_server::ServerOptions options)
    : state_{xdg_.data_dir() / "upload", std::make_shared<http_server::UploadRegistry>(), shell_, log_} {
  server_ = std::make_unique<http_server::UploadServer>(state_, 0, options);
  const auto bound = server_->wait_until_bound(kGenerousWait);
  // Throwing here stops the test at construction when the server cannot bind.
  if (!bound) throw std::runtime_error("the test server did not bind: " + bound.error());
  port_ = *bound;
}

std::string RunningServer::address() const {
  return http_server::upload_address_text("127.0.0.1", state_.pairing_key, port_);
}

std::string RunningServer::keyed(std::string_view path) const {
  // The key is read back out of the address text, so it is the same key a scan of that address
  // would give.
  return std::string(path) + "?key=" + key_of(address());
}

std::string RunningServer::host_line() const {
  return "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
}

// The head ends with the blank line and carries no body; the caller sends the body, and
// Content-Length is whatever length the caller passes. Connection: close asks the server to close
// once it has replied.
std::string RunningServer::upload_head(std::size_t length) const {
  return "POST " + keyed("/upload") + " HTTP/1.1\r\n" + host_line() +
         "Connection: close\r\nContent-Type: " + kMultipartType +
         "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::vector<std::string> RunningServer::event_names() const {
  std::vector<std::string> names;
  for (const auto& event : shell_->events()) names.push_back(event.name);
  return names;
}

std::vector<std::filesystem::path> RunningServer::saved_files() const {
  std::vector<std::filesystem::path> files;
  std::error_code missing;
  // The walk is recursive, so files in subfolders such as .incoming are listed too. The error_code
  // form makes a missing upload folder give an empty list instead of throwing.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(state_.upload_dir, missing)) {
    if (!entry.is_directory()) files.push_back(entry.path());
  }
  return files;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto give_up = Clock::now() + timeout;
  // The condition is checked before the deadline, so one that is already true succeeds even with a
  // zero timeout. Between checks the loop sleeps 10 ms.
  while (!condition()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

Result<HttpResponse> parse_response(std::string_view raw) {
  http::response_parser<http::string_body> parser;
  parser.body_limit(boost::none);
  // eager lets one put call parse the body as well as the header.
  parser.eager(true);
  boost::system::error_code error;
  parser.put(net::buffer(raw.data(), raw.size()), error);
  // A response whose length is set only by the connection closing is incomplete after put, and
  // put_eof finishes it.
  if (!error && !parser.is_done()) parser.put_eof(error);
  // The error quotes at most the first 200 bytes of what arrived.
  if (error || !parser.is_done()) return fail("no whole answer in " + std::string(raw.substr(0, 200)));
  return to_response(parser.release());
}

Result<HttpResponse> exchange(std::uint16_t port, const std::string& request) {
  RawConnection connection(port);
  // Sending runs on its own thread while this thread reads. A server that answers early, or whose
  // reply fills the socket buffers, then cannot leave both sides blocked.
  std::thread sender([&] { connection.send(request); });
  const auto received = connection.read_to_close();
  sender.join();
  return parse_response(received);
}

std::string chunked(std::string_view body, std::size_t piece) {
  std::string framed;
  char size[32];
  // Each piece gets a hex size line. A 10-byte body with piece 4 gives "4", "4" and "2" chunks,
  // then the "0" terminator. An empty body gives the terminator alone.
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const auto chunk = body.substr(at, piece);
    // snprintf writes the size line into the buffer and returns its length, which tells append how
    // many bytes to take.
    framed.append(size, static_cast<std::size_t>(std::snprintf(size, sizeof(size), "%zx\r\n", chunk.size())));
    framed.append(chunk).append("\r\n");
  }
  return framed.append("0\r\n\r\n");
}

BodyPart file_part(std::string_view filename, std::string content) {
  std::string disposition = "form-data; name=\"file\"";
  // With an empty filename the part has no filename parameter, so it is a plain form field rather
  // than a file.
  if (!filename.empty()) disposition += "; filename=\"" + std::string(filename) + "\"";
  return {disposition, std::move(content)};
}

std::string multipart_body(const std::vector<BodyPart>& parts) {
  std::string body;
  for (const auto& part : parts) {
    body.append("--").append(kBoundary).append("\r\n");
    body.append("Content-Disposition: ").append(part.disposition).append("\r\n");
    // Every part gets the same octet-stream type whatever its file name says.
    body.append("Content-Type: application/octet-stream\r\n\r\n");
    body.append(part.content).append("\r\n");
  }
  // The closing boundary ends with "--", after the last part.
  body.append("--").append(kBoundary).append("--\r\n");
  return body;
}

RawConnection::RawConnection(std::uint16_t port, int receive_buffer)
    : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  // SO_RCVBUF is set before connect so that the small buffer takes effect for this connection.
  if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof(receive_buffer));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd_);
    throw std::runtime_error("cannot connect to the test server");
  }
}

RawConnection::~RawConnection() {
  ::close(fd_);
}

void RawConnection::send(std::string_view bytes) const {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE.
    // The loop carries on after partial sends and stops quietly on any error.
    const auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::string RawConnection::read_until(std::string_view text) const {
  std::string received;
  const auto give_up = Clock::now() + kGenerousWait;
  // Polls in 100 ms steps until the text appears, the deadline passes, the peer closes or recv
  // fails, and returns whatever bytes arrived.
  while (received.find(text) == std::string::npos && Clock::now() < give_up) {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, 100) <= 0) continue;
    char buffer[4096];
    const auto got = ::recv(fd_, buffer, sizeof(buffer), 0);
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  return received;
}

std::string RawConnection::read_to_close() const {
  // The length 7 is given explicitly because the embedded NULs would cut a C string short. A reply
  // is not expected to contain this pattern, so reading goes on until the peer closes or the
  // deadline passes.
  return read_until(std::string_view("\0never\0", 7));
}

bool RawConnection::closed_within(std::chrono::milliseconds timeout) const {
  const auto give_up = Clock::now() + timeout;
  while (Clock::now() < give_up) {
    pollfd entry{fd_, POLLIN, 0};
    // Any data that arrives is read and dropped; only EOF or a recv error counts as closed.
    if (::poll(&entry, 1, 100) <= 0) continue;
    char buffer[4096];
    const auto got = ::recv(fd_, buffer, sizeof(buffer), 0);
    if (got <= 0) return true;
  }
  return false;
}

GreyImage decode_qr_image(const std::string& url) {
  const std::string prefix = "data:image/png;base64,";
  // These EXPECT checks record failures and let decoding continue, so one bad image can report
  // several mismatches.
  EXPECT_TRUE(url.starts_with(prefix));
  const auto png = base64::decode(std::string_view(url).substr(prefix.size()));
  EXPECT_TRUE(png);
  const std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(0));
  spng_set_png_buffer(context.get(), png->data(), png->size());
  spng_ihdr header{};
  EXPECT_EQ(spng_get_ihdr(context.get(), &header), 0);
  EXPECT_EQ(header.color_type, SPNG_COLOR_TYPE_GRAYSCALE);
  EXPECT_EQ(header.bit_depth, 8);
  EXPECT_EQ(header.width, header.height);
  // The width serves as the side length, and there is one byte per pixel.
  GreyImage image{header.width, std::vector<std::uint8_t>(std::size_t{header.width} * header.height)};
  EXPECT_EQ(spng_decode_image(context.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_G8, 0), 0);
  return image;
}

std::string scan_qr_image(const GreyImage& image, const std::filesystem::path& folder) {
  constexpr std::uint32_t kBorder = 32;
  // Adds a 32-pixel white border on every side. A 100-pixel code becomes 164 pixels square, and
  // its row y lands at offset (y+32)*164+32.
  const auto side = image.side + 2 * kBorder;
  std::vector<std::uint8_t> framed(std::size_t{side} * side, 255);
  for (std::uint32_t y = 0; y < image.side; ++y) {
    const auto from = static_cast<std::ptrdiff_t>(std::size_t{y} * image.side);
    const auto to = static_cast<std::ptrdiff_t>(((std::size_t{y} + kBorder) * side) + kBorder);
    std::copy_n(image.pixels.begin() + from, image.side, framed.begin() + to);
  }
  const std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  // The fields are width, height, 8-bit depth and grayscale, followed by zero compression, filter
  // and interlace values.
  spng_ihdr header{side, side, 8, SPNG_COLOR_TYPE_GRAYSCALE, 0, 0, 0};
  spng_set_ihdr(context.get(), &header);
  EXPECT_EQ(
      spng_encode_image(context.get(), framed.data(), framed.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  std::size_t size = 0;
  int error = 0;
  // The PNG buffer from spng is released with free.
  const std::unique_ptr<void, decltype(&std::free)> png(spng_get_png_buffer(context.get(), &size, &error),
                                                        &std::free);
  // zbarimg reads from a file, so the framed image is written into the caller's folder first.
  const auto path = folder / "framed.png";
  write_file(path, std::string_view(static_cast<const char*>(png.get()), size));

  const std::unique_ptr<FILE, decltype(&pclose)> zbar(
      popen(("zbarimg --raw -q " + path.string()).c_str(), "r"), &pclose);
  std::string text;
  std::array<char, 256> buffer{};
  while (const auto got = std::fread(buffer.data(), 1, buffer.size(), zbar.get()))
    text.append(buffer.data(), got);
  // Drops zbarimg's trailing newline; an image with no readable code gives an empty string.
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

}  // namespace velmora::testing
