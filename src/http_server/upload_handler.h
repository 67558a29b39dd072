// POST "/upload": reads a multipart/form-data body part by part, saves each part named "file"
// under a fresh id in the upload directory, registers it and announces it to the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http_server/app_state.h"

namespace velmora::http_server {

inline constexpr std::size_t kMaxFileBytes = std::size_t{20} * 1024 * 1024;
inline constexpr std::size_t kMaxRequestBytes = std::size_t{30} * 1024 * 1024;
// The parts named "file" that one request may bring; the body is not read past the part that
// would be one more, and the request is answered by the files saved before it.
inline constexpr std::size_t kMaxFilesPerRequest = 100;

struct UploadAnswer {
  int status = 200;
  std::string content_type;  // empty: no body
  std::string body;
};

// Where the upload directory's files are written while they arrive: they take their names in the
// directory only once whole, so that it holds nothing else.
inline std::filesystem::path incoming_upload_dir(const std::filesystem::path& upload_dir) {
  return upload_dir / ".incoming";
}

// Deletes what the incoming folder holds: files a program that ended while receiving them left
// half-written. Only while no server of this program receives into the folder.
void remove_unfinished_uploads(const std::filesystem::path& upload_dir);

// The answer to a request whose content type is not multipart/form-data with a boundary.
UploadAnswer missing_boundary_answer();

// The answer to an upload whose head declares a body longer than one request may bring: 413 from
// the head alone, so that a client need not send what would never be read (one that asked whether
// to go on hears no 100 Continue). None for any other. Writes the refusal to the log.
std::optional<UploadAnswer> refusal_by_length(std::optional<std::uint64_t> declared_length, ServerLog& log);

// One upload request, fed its body piece by piece. Every call may wait on the disk, so the server
// makes them away from its connection threads, one at a time.
class UploadHandler {
 public:
  // Writes the request's first line; `boundary` is that of the request's content type.
  UploadHandler(const AppState& state, std::string_view boundary);
  ~UploadHandler();
  UploadHandler(const UploadHandler&) = delete;
  UploadHandler& operator=(const UploadHandler&) = delete;

  // The next piece of the body as it was sent, transfer coding removed. False once the handler
  // wants no more: a part was refused, the body is malformed or passed a limit.
  bool feed(std::string_view bytes);
  // The answer, once the body has ended, could no longer be read, or feed said no more. A file
  // part that did not end is reported and its file deleted.
  UploadAnswer finish();

 private:
  class Request;
  std::unique_ptr<Request> request_;
};

// The extension that the saved copy of a sender's file gets: the text after the last dot of the
// name's final component (slash and backslash both separate), "jpg" when there is none. Control
// characters are left out, so that the name on disk is the name reported, and it is cut (between
// two characters) where the saved name would pass the file system's 255 bytes.
std::string upload_extension(std::string_view filename);

}  // namespace velmora::http_server
