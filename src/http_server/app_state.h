// The upload server's shared state: where uploads go, what has arrived, and how the page hears of it.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/event_sink.h"
#include "support/times.h"

namespace velmora::http_server {

// One file received and saved by the server.
struct UploadedFile {
  std::string id;
  std::string filename;
  std::string file_path;
  UtcTime upload_time;
};

// The files received by one server, by id; shared by every copy of its state.
struct UploadRegistry {
  std::mutex mutex;
  std::map<std::string, UploadedFile> files;
};

// Copies share the registry.
struct AppState {
  std::filesystem::path upload_dir;
  std::shared_ptr<UploadRegistry> uploaded_files;
  std::shared_ptr<platform::EventSink> events;
};

}  // namespace velmora::http_server
