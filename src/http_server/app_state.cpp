#include "http_server/app_state.h"

#include <unistd.h>

#include <cerrno>

namespace velmora::http_server {
namespace {

// One write(2) per line keeps lines from several connections whole.
void write_line(int fd, std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::string_view rest(text);
  while (!rest.empty()) {
    const auto written = ::write(fd, rest.data(), rest.size());
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

class StandardLog : public ServerLog {
 public:
  void out(std::string_view line) override { write_line(STDOUT_FILENO, line); }
  void err(std::string_view line) override { write_line(STDERR_FILENO, line); }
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

std::shared_ptr<ServerLog> standard_log() {
  return std::make_shared<StandardLog>();
}

}  // namespace velmora::http_server
