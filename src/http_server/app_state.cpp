#include "http_server/app_state.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <stdexcept>

#include "support/base64.h"
#include "support/log.h"

namespace velmora::http_server {
namespace {

class StandardLog : public ServerLog {
 public:
  void out(std::string_view line) override { log::out(line); }
  void err(std::string_view line) override { log::err(line); }
};

}  // namespace

Json to_json(const UploadedFile& file) {
  return Json{{"id", file.id},
              {"filename", file.filename},
              {"file_path", file.file_path},
              {"upload_time", to_rfc3339(file.upload_time)}};
}

void UploadRegistry::add(const UploadedFile& file) {
  std::lock_guard guard(mutex_);
  files_.insert_or_assign(file.id, file);
  ++version_;
  listing_.reset();
}

std::vector<UploadedFile> UploadRegistry::copy_all() {
  std::lock_guard guard(mutex_);
  std::vector<UploadedFile> copies;
  copies.reserve(files_.size());
  for (const auto& [id, file] : files_) copies.push_back(file);
  return copies;
}

std::shared_ptr<const std::string> UploadRegistry::listing() {
  std::vector<UploadedFile> copies;
  std::uint64_t version = 0;
  {
    std::lock_guard guard(mutex_);
    if (listing_) return listing_;
    version = version_;
    copies.reserve(files_.size());
    for (const auto& [id, file] : files_) copies.push_back(file);
  }
  // Written outside the lock, so that an upload never waits for a long list to be built, and one
  // record at a time, so that a long list never needs more than its text.
  std::string list = "[";
  for (const auto& file : copies) {
    if (list.size() > 1) list.push_back(',');
    list.append(to_json(file).dump());
  }
  list.push_back(']');
  auto text = std::make_shared<const std::string>(std::move(list));
  std::lock_guard guard(mutex_);
  if (version_ == version) listing_ = text;
  return text;
}

std::string new_pairing_key() {
  std::array<std::uint8_t, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const auto got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    // Without the system's randomness there is no key worth the name: no server may start.
    if (got <= 0) throw std::runtime_error("no random bytes for the upload server's pairing key");
    filled += static_cast<std::size_t>(got);
  }
  auto key = base64::encode(bytes);
  std::erase(key, '=');
  std::ranges::replace(key, '+', '-');
  std::ranges::replace(key, '/', '_');
  return key;
}

std::shared_ptr<ServerLog> standard_log() {
  return std::make_shared<StandardLog>();
}

}  // namespace velmora::http_server
