#include "http_server/upload_handler.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "http_server/multipart.h"
#include "support/text.h"
#include "support/uuid.h"

namespace velmora::http_server {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kReadError = "Error parsing `multipart/form-data` request";

// How an io error is named in the "Error details: " line.
std::string_view error_kind(int error_number) {
  switch (error_number) {
    case EACCES:
    case EPERM:
      return "PermissionDenied";
    case ENOENT:
      return "NotFound";
    case EEXIST:
      return "AlreadyExists";
    case ENOSPC:
      return "StorageFull";
    case EDQUOT:
      return "FilesystemQuotaExceeded";
    case EROFS:
      return "ReadOnlyFilesystem";
    case EISDIR:
      return "IsADirectory";
    case ENOTDIR:
      return "NotADirectory";
    case ENAMETOOLONG:
      return "InvalidFilename";
    case EINTR:
      return "Interrupted";
    default:
      return "Other";
  }
}

// Creates or truncates the file and writes all of `bytes`; the errno of the first failure, or 0.
int write_whole_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  int failure = 0;
  while (!bytes.empty()) {
    const auto written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(fd) != 0 && failure == 0) failure = errno;
  return failure;
}

Json summary(const std::vector<UploadedFile>& saved) {
  Json files = Json::array();
  for (const auto& file : saved) {
    files.push_back({{"file_path", file.file_path},
                     {"filename", file.filename},
                     {"id", file.id},
                     {"upload_time", to_rfc3339(file.upload_time)}});
  }
  const auto count = static_cast<std::int32_t>(saved.size());
  return {{"file_count", count},
          {"files", std::move(files)},
          {"message", "Successfully uploaded " + std::to_string(count) + " file(s)"},
          {"success", true}};
}

// One upload request: the parts as the reader hands them over, and what became of them.
class UploadRequest : public MultipartSink {
 public:
  explicit UploadRequest(const AppState& state) : state_(state), log_(*state.log) {}

  bool begin_part(const PartHeaders& headers) override {
    const auto name = headers.name ? lossy_utf8(*headers.name) : std::string("unknown");
    log_.out("Processing multipart field: " + name);
    if (name != "file") {
      log_.out("Skipping non-file field: " + name);
      part_.reset();
      return true;
    }
    Part part;
    part.filename = headers.filename ? lossy_utf8(*headers.filename) : std::string("unknown");
    part.id = new_uuid_v4();
    log_.out("Processing file: " + part.filename + " (ID: " + part.id + ")");
    part.target = state_.upload_dir / (part.id + "." + upload_extension(part.filename));
    part.target_text = path_text(part.target);
    log_.out("Saving file to: " + part.target_text);
    emit("file-upload-started", {{"file_id", part.id},
                                 {"file_path", part.target_text},
                                 {"filename", part.filename},
                                 {"start_time", to_rfc3339(utc_now())}});
    part_ = std::move(part);
    return true;
  }

  bool part_data(std::string_view bytes) override {
    if (!part_) return true;  // a skipped field
    auto& content = part_->content;
    content.append(bytes);
    if (content.size() <= kMaxFileBytes) return true;
    log_.out("Read " + std::to_string(content.size()) + " bytes from file: " + part_->filename);
    log_.err("File too large: " + std::to_string(content.size()) + " bytes (max: " + std::to_string(kMaxFileBytes) +
             ")");
    return refuse(413);
  }

  bool end_part() override {
    if (!part_) return true;
    const Part part = std::move(*part_);
    part_.reset();
    const auto size = part.content.size();
    log_.out("Read " + std::to_string(size) + " bytes from file: " + part.filename);
    if (size == 0) {
      log_.err("Empty file: " + part.filename);
      return true;
    }
    return save(part);
  }

  // The body stopped while a file part was being read.
  void report_unfinished_part() {
    if (part_) log_.err("Error reading file " + part_->filename + ": " + std::string(kReadError));
  }

  std::optional<int> refusal() const { return refusal_; }
  const std::vector<UploadedFile>& saved() const { return saved_; }

 private:
  struct Part {
    std::string id;
    std::string filename;
    fs::path target;
    std::string target_text;
    std::string content;
  };

  bool save(const Part& part) {
    std::error_code created;
    fs::create_directories(state_.upload_dir, created);
    if (created) {
      log_.err("Failed to create upload directory " + path_text(state_.upload_dir) + ": " + created.message());
      return refuse(500);
    }
    if (const int failure = write_whole_file(part.target, part.content); failure != 0) {
      log_.err("Failed to save file " + part.filename + " to " + part.target_text + ": " + os_error_text(failure));
      log_.err("Error details: kind=" + std::string(error_kind(failure)) +
               ", raw_os_error=" + std::to_string(failure));
      ::unlink(part.target.c_str());
      return refuse(500);
    }
    log_.out("Successfully saved file: " + part.filename + " (" + std::to_string(part.content.size()) + " bytes)");
    const UploadedFile record{part.id, part.filename, part.target_text, utc_now()};
    state_.uploaded_files->add(record);
    log_.out("Added file " + part.filename + " to uploaded files registry");
    saved_.push_back(record);
    emit("file-uploaded", {{"file_id", record.id},
                           {"file_path", record.file_path},
                           {"filename", record.filename},
                           {"upload_time", to_rfc3339(utc_now())}});
    return true;
  }

  bool refuse(int status) {
    refusal_ = status;
    return false;
  }

  void emit(const std::string& event, const Json& payload) {
    if (state_.events) state_.events->emit(event, payload);
  }

  const AppState& state_;
  ServerLog& log_;
  std::optional<Part> part_;  // the file part being read
  std::optional<int> refusal_;
  std::vector<UploadedFile> saved_;
};

}  // namespace

std::string upload_extension(std::string_view filename) {
  std::string_view last;
  std::size_t start = 0;
  while (start <= filename.size()) {
    auto end = filename.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = filename.size();
    const auto component = filename.substr(start, end - start);
    if (!component.empty() && component != ".") last = component;
    start = end + 1;
  }
  const auto dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || last == "..") return "jpg";
  return std::string(last.substr(dot + 1));
}

UploadAnswer handle_upload(const AppState& state, std::string_view content_type, const BodyReader& read_body) {
  const auto boundary = multipart_boundary(content_type);
  if (!boundary) {
    return {400, std::string(kPlainText), "Invalid `boundary` for `multipart/form-data` request", false};
  }
  state.log->out("Starting file upload processing...");
  UploadRequest upload(state);
  MultipartParser parser(*boundary, upload);
  std::size_t request_bytes = 0;
  const bool read_whole = read_body([&](std::string_view bytes) {
    request_bytes += bytes.size();
    if (request_bytes > kMaxRequestBytes) return false;
    return parser.feed(bytes);
  });
  if (const auto refusal = upload.refusal()) return {*refusal, {}, {}, false};
  if (parser.in_part()) upload.report_unfinished_part();

  const auto& saved = upload.saved();
  state.log->out("Finished processing multipart fields. Total files: " + std::to_string(saved.size()));
  if (saved.empty()) return {400, {}, {}, read_whole};
  return {200, "application/json", summary(saved).dump(), read_whole};
}

}  // namespace velmora::http_server
