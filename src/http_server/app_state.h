// The upload server's shared state: where uploads go, what has arrived, and how the page hears of it.
#pragma once

#include <cstdint>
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
class UploadRegistry {
 public:
  void add(const UploadedFile& file);
  std::vector<UploadedFile> copy_all();
  // The JSON array of every record, as the list route answers it. It is built once after each
  // change and shared by every answer until the next, however many clients ask at once.
  std::shared_ptr<const std::string> listing();

 private:
  std::mutex mutex_;
  std::map<std::string, UploadedFile> files_;
  std::uint64_t version_ = 0;                   // counts the changes
  std::shared_ptr<const std::string> listing_;  // null until built after the last change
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

// A new pairing key: 256 random bits from the system, URL-safe Base64 without padding (43
// characters), so that it goes into an address as it stands.
std::string new_pairing_key();

// Copies share the registry and the key; every state made anew (each start of a server) has a key
// of its own, so an address from an earlier start no longer lets anyone in.
struct AppState {
  std::filesystem::path upload_dir;
  std::shared_ptr<UploadRegistry> uploaded_files;
  std::shared_ptr<platform::EventSink> events;
  std::shared_ptr<ServerLog> log = standard_log();
  std::string pairing_key = new_pairing_key();
};

}  // namespace velmora::http_server
