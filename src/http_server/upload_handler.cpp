#include "http_server/upload_handler.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "http_server/multipart.h"
#include "platform/page_events.h"
#include "support/file_io.h"
#include "support/image_policy.h"
#include "support/log.h"
#include "support/text.h"
#include "support/unique_fd.h"
#include "support/uuid.h"

namespace velmora::http_server {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kReadError = "Error parsing `multipart/form-data` request";
// The longest file name the file systems take, in bytes.
constexpr std::size_t kMaxFileNameBytes = 255;
constexpr std::size_t kUuidLength = 36;

// Why an announced part was not saved, as the page tells the operator.
constexpr std::string_view kEmptyReason = "the file is empty";
constexpr std::string_view kTooLargeReason = "the file is larger than 20 MB";
constexpr std::string_view kNotSavedReason = "the station could not save it";
constexpr std::string_view kCutOffReason = "the upload was cut off";
constexpr std::string_view kNotAPhotoReason = "it is not a photo the station can read";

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

// Where one file part goes while it arrives: a file in the upload directory's incoming folder,
// made with both folders at the part's first bytes, so that an empty or oversized part never
// touches the disk. Only a finished part takes its name in the upload directory, so that the
// directory holds nothing but whole files (the library takes in at start whatever it holds). A
// failure is kept until the part has been read whole, and a file that is not finished is deleted.
class PartFile {
 public:
  struct Failure {
    bool directory = false;  // the upload directory could not be made; else the file could not be written
    std::string directory_error;
    int error_number = 0;
  };

  PartFile(const fs::path& directory, fs::path target)
      : incoming_(incoming_upload_dir(directory)),
        writing_(incoming_ / target.filename()),
        target_(std::move(target)) {}
  PartFile(PartFile&& other) noexcept
      : incoming_(std::move(other.incoming_)),
        writing_(std::move(other.writing_)),
        target_(std::move(other.target_)),
        fd_(std::move(other.fd_)),
        created_(std::exchange(other.created_, false)),
        finished_(other.finished_),
        failure_(std::move(other.failure_)) {}
  PartFile& operator=(PartFile&&) = delete;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile() { discard(); }

  // The server hands the body over in pieces of tens of kilobytes while it arrives fast, so each
  // piece goes straight to the file.
  void write(std::string_view bytes) {
    if (failure_ || (!fd_ && !open())) return;
    if (const int error = write_all(fd_.get(), bytes); error != 0) fail(error);
  }

  // Everything written and the file closed; or the first failure. The file is still deleted
  // with the part unless it is kept.
  std::optional<Failure> finish() {
    if (!failure_ && fd_ && ::close(fd_.release()) != 0) fail(errno);
    return failure_;
  }

  // The file as written, before it is kept.
  const fs::path& written() const { return writing_; }

  // Gives the finished file its name in the upload directory; the error number on failure.
  int keep() {
    if (::rename(writing_.c_str(), target_.c_str()) != 0) return errno;
    finished_ = true;
    return 0;
  }

  // Deletes what was written, unless the file was kept.
  void discard() {
    if (finished_ || !created_) return;
    fd_.reset();
    ::unlink(writing_.c_str());
    created_ = false;
  }

 private:
  bool open() {
    std::error_code not_made;
    fs::create_directories(incoming_, not_made);
    if (not_made) {
      failure_ = Failure{true, not_made.message(), 0};
      return false;
    }
    fd_.reset(::open(writing_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd_) return fail(errno);
    created_ = true;
    return true;
  }

  bool fail(int error_number) {
    failure_ = Failure{false, {}, error_number};
    return false;
  }

  fs::path incoming_;
  fs::path writing_;
  fs::path target_;
  UniqueFd fd_;
  bool created_ = false;
  bool finished_ = false;
  std::optional<Failure> failure_;
};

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

// Whether the saved file is a picture the station's image library would open: the same check of
// the header that an import makes, on the file mapped into memory rather than read again.
Status readable_image(const fs::path& file) {
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  if (!fd || ::fstat(fd.get(), &status) != 0 || status.st_size <= 0) return fail(os_error_text(errno));
  const auto size = static_cast<std::size_t>(status.st_size);
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (mapped == MAP_FAILED) return fail(os_error_text(errno));
  Status opened;
  {
    const auto image = image_policy::open_image({static_cast<const std::uint8_t*>(mapped), size});
    if (!image) opened = fail(image.error());
  }
  ::munmap(mapped, size);
  return opened;
}

// The parts of one request as the reader hands them over, and what became of them.
class PartReceiver : public MultipartSink {
 public:
  explicit PartReceiver(const AppState& state) : state_(state), log_(*state.log) {}

  bool begin_part(const PartHeaders& headers) override {
    const auto name = headers.name ? lossy_utf8(*headers.name) : std::string("unknown");
    if (name == "file" && file_parts_ == kMaxFilesPerRequest) return false;  // the reading ends here
    log_.out("Processing multipart field: " + log::escaped(name));
    if (name != "file") {
      log_.out("Skipping non-file field: " + log::escaped(name));
      part_.reset();
      return true;
    }
    ++file_parts_;
    const auto filename = headers.filename ? lossy_utf8(*headers.filename) : std::string("unknown");
    const auto id = new_uuid_v4();
    const auto shown = log::escaped(filename);
    log_.out("Processing file: " + shown + " (ID: " + id + ")");
    const auto target = state_.upload_dir / (id + "." + upload_extension(filename));
    const auto target_text = path_text(target);
    log_.out("Saving file to: " + target_text);
    emit(platform::page_events::kFileUploadStarted,
         {.file_id = id, .file_path = target_text, .filename = filename, .start_time = utc_now()});
    part_.emplace(Part{id, filename, shown, target, target_text, 0, PartFile(state_.upload_dir, target)});
    return true;
  }

  bool part_data(std::string_view bytes) override {
    if (!part_) return true;  // a skipped field
    part_->size += bytes.size();
    if (part_->size <= kMaxFileBytes) {
      part_->file.write(bytes);
      return true;
    }
    log_.out("Read " + std::to_string(part_->size) + " bytes from file: " + part_->shown);
    log_.err("File too large: " + std::to_string(part_->size) +
             " bytes (max: " + std::to_string(kMaxFileBytes) + ")");
    announce_failure(*part_, kTooLargeReason);
    part_.reset();
    return refuse(413);
  }

  bool end_part() override {
    if (!part_) return true;
    Part part = std::move(*part_);
    part_.reset();
    log_.out("Read " + std::to_string(part.size) + " bytes from file: " + part.shown);
    if (part.size == 0) {
      log_.err("Empty file: " + part.shown);
      announce_failure(part, kEmptyReason);
      return true;
    }
    return save(part);
  }

  // The body stopped while a file part was being read: the part is reported and what was
  // written of it deleted.
  void drop_unfinished_part() {
    if (part_) {
      log_.err("Error reading file " + part_->shown + ": " + std::string(kReadError));
      announce_failure(*part_, kCutOffReason);
    }
    part_.reset();
  }

  std::optional<int> refusal() const { return refusal_; }
  const std::vector<UploadedFile>& saved() const { return saved_; }

 private:
  struct Part {
    std::string id;
    std::string filename;
    std::string shown;  // the file name as the log shows it
    fs::path target;
    std::string target_text;
    std::size_t size;
    PartFile file;
  };

  bool save(Part& part) {
    if (const auto failure = part.file.finish()) {
      if (failure->directory) {
        log_.err("Failed to create upload directory " + path_text(state_.upload_dir) + ": " +
                 failure->directory_error);
        announce_failure(part, kNotSavedReason);
        return refuse(500);  // the part's file deletes what it wrote
      }
      return refuse_unsaved(part, failure->error_number);
    }
    // A part that is no picture is left out like an empty one, and its file deleted with it.
    if (const auto image = readable_image(part.file.written()); !image) {
      log_.err("Not an image: " + part.shown + ": " + log::escaped(image.error()));
      announce_failure(part, kNotAPhotoReason);
      return true;
    }
    if (const int error = part.file.keep(); error != 0) return refuse_unsaved(part, error);
    log_.out("Successfully saved file: " + part.shown + " (" + std::to_string(part.size) + " bytes)");
    const UploadedFile record{part.id, part.filename, part.target_text, utc_now()};
    state_.uploaded_files->add(record);
    log_.out("Added file " + part.shown + " to uploaded files registry");
    saved_.push_back(record);
    emit(platform::page_events::kFileUploaded, {.file_id = record.id,
                                                .file_path = record.file_path,
                                                .filename = record.filename,
                                                .upload_time = record.upload_time});
    return true;
  }

  bool refuse_unsaved(const Part& part, int error) {
    log_.err("Failed to save file " + part.shown + " to " + log::escaped(part.target_text) + ": " +
             os_error_text(error));
    log_.err("Error details: kind=" + std::string(error_kind(error)) +
             ", raw_os_error=" + std::to_string(error));
    announce_failure(part, kNotSavedReason);
    return refuse(500);  // the part's file deletes what it wrote
  }

  // The part was announced but will not arrive: the page drops its placeholder and says why.
  void announce_failure(const Part& part, std::string_view reason) {
    emit(platform::page_events::kFileUploadFailed, {.file_id = part.id,
                                                    .file_path = part.target_text,
                                                    .filename = part.filename,
                                                    .reason = std::string(reason)});
  }

  bool refuse(int status) {
    refusal_ = status;
    return false;
  }

  template <class Payload>
  void emit(platform::page_events::PageEvent<Payload> event, const std::type_identity_t<Payload>& payload) {
    if (state_.events) platform::page_events::emit(*state_.events, event, payload);
  }

  AppState state_;
  ServerLog& log_;
  std::size_t file_parts_ = 0;
  std::optional<Part> part_;  // the file part being read
  std::optional<int> refusal_;
  std::vector<UploadedFile> saved_;
};

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// The text without its control characters (C0, DEL and C1); the text is valid UTF-8.
std::string without_controls(std::string_view text) {
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    const auto sequence = text.substr(at, length);
    const char32_t c = length == 1 ? lead
                       : length == 2
                           ? ((lead & 0x1fU) << 6U) | (static_cast<unsigned char>(sequence[1]) & 0x3fU)
                           : 0x800;  // longer sequences are never controls
    if (!is_control(c)) kept.append(sequence);
    at += length;
  }
  return kept;
}

}  // namespace

// One request: its reader, what the receiver made of the parts, and the body's size so far.
class UploadHandler::Request {
 public:
  Request(const AppState& state, std::string_view boundary)
      : log_(*state.log), receiver_(state), parser_(boundary, receiver_) {
    log_.out("Starting file upload processing...");
  }

  // The limit counts the body's own bytes, however they were framed; what comes before it is
  // read as usual, so a part that ends within the limit is kept.
  bool feed(std::string_view bytes) {
    const auto allowed = kMaxRequestBytes - body_bytes_;
    const bool within = bytes.size() <= allowed;
    if (!within) bytes = bytes.substr(0, allowed);
    body_bytes_ += bytes.size();
    return parser_.feed(bytes) && within;
  }

  UploadAnswer finish() {
    if (const auto refusal = receiver_.refusal()) return {*refusal, {}, {}};
    if (parser_.in_part()) receiver_.drop_unfinished_part();
    const auto& saved = receiver_.saved();
    log_.out("Finished processing multipart fields. Total files: " + std::to_string(saved.size()));
    if (saved.empty()) return {400, {}, {}};
    return {200, "application/json", summary(saved).dump()};
  }

 private:
  ServerLog& log_;
  PartReceiver receiver_;
  MultipartParser parser_;
  std::size_t body_bytes_ = 0;
};

void remove_unfinished_uploads(const fs::path& upload_dir) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(incoming_upload_dir(upload_dir), error)) {
    std::error_code not_removed;
    fs::remove(entry.path(), not_removed);
  }
}

UploadAnswer missing_boundary_answer() {
  return {400, std::string(kPlainText), "Invalid `boundary` for `multipart/form-data` request"};
}

std::optional<UploadAnswer> refusal_by_length(std::optional<std::uint64_t> declared_length, ServerLog& log) {
  if (!declared_length || *declared_length <= kMaxRequestBytes) return std::nullopt;
  log.err("Request too large: " + std::to_string(*declared_length) +
          " bytes (max: " + std::to_string(kMaxRequestBytes) + ")");
  return UploadAnswer{413, {}, {}};
}

UploadHandler::UploadHandler(const AppState& state, std::string_view boundary)
    : request_(std::make_unique<Request>(state, boundary)) {}

UploadHandler::~UploadHandler() = default;

bool UploadHandler::feed(std::string_view bytes) {
  return request_->feed(bytes);
}

UploadAnswer UploadHandler::finish() {
  return request_->finish();
}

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
  auto extension = without_controls(last.substr(dot + 1));
  // The saved name, the id, a dot and the extension, must fit the file system's 255 bytes: a
  // longer extension is cut there, between two characters.
  constexpr std::size_t kMaxExtensionBytes = kMaxFileNameBytes - kUuidLength - 1;
  if (extension.size() > kMaxExtensionBytes) {
    auto cut = kMaxExtensionBytes;
    while (cut > 0 && (static_cast<unsigned char>(extension[cut]) & 0xc0U) == 0x80U) --cut;
    extension.resize(cut);
  }
  return extension;
}

}  // namespace velmora::http_server
