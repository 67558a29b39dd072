// What the desktop offers the application: its windows, events to the page, native file dialogs
// and the system's handler for web addresses. One backend per platform implements it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event_sink.h"
#include "platform/window.h"
#include "support/result.h"

namespace velmora::platform {

struct FileFilter {
  std::string name;                   // "Images"
  std::vector<std::string> patterns;  // "*.jpg", ...
};

struct OpenFileDialog {
  std::string title;
  std::vector<FileFilter> filters;
  bool multiple = false;
};

class Shell : public EventSink {
 public:
  // The window with that label, or nothing. Event-loop thread only.
  virtual std::shared_ptr<Window> window(std::string_view label) = 0;

  // Shows a native open dialog on the event-loop thread and waits for it; the chosen files, or none
  // when it was cancelled. Never call it from the event-loop thread itself.
  virtual std::vector<std::filesystem::path> pick_files(const OpenFileDialog& dialog) = 0;

  // Hands the address, unchanged, to the desktop's handler for its scheme; no shell is involved.
  virtual Status open_uri(const std::string& uri) = 0;
};

}  // namespace velmora::platform
