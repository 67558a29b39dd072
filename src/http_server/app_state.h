// The upload server's shared state: where uploads go, what has arrived, and how the page hears of it.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_sink.h"
#include "support/json.h"
#include "support/times.h"

namespace velmora::http_server {

// One file received and saved by the server.
struct UploadedFile {
  std::string id;
  std::string filename;
  std::string file_path;
  UtcTime upload_time;
};

// The record's own form: `id`, `filename`, `file_path`, `upload_time`.
Json to_json(const UploadedFile& file);

// The files received by one server, by id; shared by every copy of its state.
struct UploadRegistry {
  std::mutex mutex;
  std::map<std::string, UploadedFile> files;

  void add(const UploadedFile& file);
  std::vector<UploadedFile> copy_all();
};

// Where the server's progress lines and refusals go: standard output and standard error unless a
// test listens in. Each call writes one whole line, from any thread.
class ServerLog {
 public:
  virtual ~ServerLog() = default;
  virtual void out(std::string_view line) = 0;
  virtual void err(std::string_view line) = 0;
};

std::shared_ptr<ServerLog> standard_log();

// Copies share the registry.
struct AppState {
  std::filesystem::path upload_dir;
  std::shared_ptr<UploadRegistry> uploaded_files;
  std::shared_ptr<platform::EventSink> events;
  std::shared_ptr<ServerLog> log = standard_log();
};

}  // namespace velmora::http_server
