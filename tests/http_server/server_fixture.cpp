#include "server_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace velmora::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kGenerousWait = std::chrono::seconds(60);

}  // namespace

void RecordingLog::out(std::string_view line) {
  std::lock_guard guard(mutex_);
  out_.emplace_back(line);
}
void RecordingLog::err(std::string_view line) {
  std::lock_guard guard(mutex_);
  err_.emplace_back(line);
}
std::vector<std::string> RecordingLog::out_lines() const {
  std::lock_guard guard(mutex_);
  return out_;
}
std::vector<std::string> RecordingLog::err_lines() const {
  std::lock_guard guard(mutex_);
  return err_;
}

bool RecordingLog::wrote(std::string_view line) const {
  std::lock_guard guard(mutex_);
  return std::ranges::find(out_, line) != out_.end() || std::ranges::find(err_, line) != err_.end();
}

RunningServer::RunningServer(http_server::ServerTimeouts timeouts)
    : state_{xdg_.data_dir() / "upload", std::make_shared<http_server::UploadRegistry>(), shell_, log_} {
  server_ = std::make_unique<http_server::UploadServer>(state_, 0, timeouts);
  const auto bound = server_->wait_until_bound(kGenerousWait);
  if (!bound) throw std::runtime_error("the test server did not bind: " + bound.error());
  port_ = *bound;
}

httplib::Client RunningServer::client() const {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(60);
  client.set_write_timeout(60);
  return client;
}

std::vector<std::string> RunningServer::event_names() const {
  std::vector<std::string> names;
  for (const auto& event : shell_->events()) names.push_back(event.name);
  return names;
}

std::vector<std::filesystem::path> RunningServer::saved_files() const {
  std::vector<std::filesystem::path> files;
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(state_.upload_dir, missing))
    files.push_back(entry.path());
  return files;
}

BodyPart file_part(std::string_view filename, std::string content) {
  std::string disposition = "form-data; name=\"file\"";
  if (!filename.empty()) disposition += "; filename=\"" + std::string(filename) + "\"";
  return {disposition, std::move(content)};
}

std::string multipart_body(const std::vector<BodyPart>& parts) {
  std::string body;
  for (const auto& part : parts) {
    body.append("--").append(kBoundary).append("\r\n");
    body.append("Content-Disposition: ").append(part.disposition).append("\r\n");
    body.append("Content-Type: application/octet-stream\r\n\r\n");
    body.append(part.content).append("\r\n");
  }
  body.append("--").append(kBoundary).append("--\r\n");
  return body;
}

RawConnection::RawConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    throw std::runtime_error("cannot connect to the test server");
  }
}

RawConnection::~RawConnection() {
  ::close(fd_);
}

void RawConnection::send(std::string_view bytes) const {
  while (!bytes.empty()) {
    const auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

std::string RawConnection::read_until(std::string_view text) const {
  std::string received;
  const auto give_up = Clock::now() + kGenerousWait;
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
  return read_until(std::string_view("\0never\0", 7));
}

bool RawConnection::closed_within(std::chrono::milliseconds timeout) const {
  const auto give_up = Clock::now() + timeout;
  while (Clock::now() < give_up) {
    pollfd entry{fd_, POLLIN, 0};
    if (::poll(&entry, 1, 100) <= 0) continue;
    char buffer[4096];
    const auto got = ::recv(fd_, buffer, sizeof(buffer), 0);
    if (got <= 0) return true;
  }
  return false;
}

}  // namespace velmora::testing
