// The events the native side sends the page, each a name with the one payload it carries. The page
// lists the same in its `Events` map (ui/src/lib/native.ts), payloads by the same fields in the
// same order; a payload is written as JSON from its description (support/json_write.h).
#pragma once

#include <boost/describe/class.hpp>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/event_sink.h"
#include "support/json_write.h"
#include "support/times.h"

namespace velmora::platform::page_events {

// An event's name; its payload type is the one thing a sender may send with it.
template <class Payload>
struct PageEvent {
  const char* name;
};

// Where the pointer is, in the window's pixels.
struct WindowPosition {
  int x = 0;
  int y = 0;
};
BOOST_DESCRIBE_STRUCT(WindowPosition, (), (x, y))

// The paths of the files dragged, and where the pointer is.
struct FileDrag {
  std::vector<std::string> paths;
  WindowPosition position;
};
BOOST_DESCRIBE_STRUCT(FileDrag, (), (paths, position))

// An empty object.
struct NoPayload {};
BOOST_DESCRIBE_STRUCT(NoPayload, (), ())

// A phone's file announced: the id it is known by until it is saved or refused.
struct FileUploadStarted {
  std::string file_id;
  std::string file_path;
  std::string filename;
  UtcTime start_time{};
};
BOOST_DESCRIBE_STRUCT(FileUploadStarted, (), (file_id, file_path, filename, start_time))

// The announced file saved and registered; `upload_time` is its record's.
struct FileUploaded {
  std::string file_id;
  std::string file_path;
  std::string filename;
  UtcTime upload_time{};
};
BOOST_DESCRIBE_STRUCT(FileUploaded, (), (file_id, file_path, filename, upload_time))

// The announced file will not arrive: refused by the server, or cut off on its way.
struct FileUploadFailed {
  std::string file_id;
  std::string file_path;
  std::string filename;
  std::string reason;
};
BOOST_DESCRIBE_STRUCT(FileUploadFailed, (), (file_id, file_path, filename, reason))

// Files dragged over the window, dragged out again, and dropped on it (the shell).
inline constexpr PageEvent<FileDrag> kDragEnter{"velmora://drag-enter"};
inline constexpr PageEvent<NoPayload> kDragLeave{"velmora://drag-leave"};
inline constexpr PageEvent<FileDrag> kDragDrop{"velmora://drag-drop"};
// A phone's file announced, saved, and refused after it was announced (the upload server).
inline constexpr PageEvent<FileUploadStarted> kFileUploadStarted{"file-upload-started"};
inline constexpr PageEvent<FileUploaded> kFileUploaded{"file-uploaded"};
inline constexpr PageEvent<FileUploadFailed> kFileUploadFailed{"file-upload-failed"};

// Every one of them, in the page's order (the tests hold them against the page's list).
inline constexpr std::tuple kAll{kDragEnter,         kDragLeave,    kDragDrop,
                                 kFileUploadStarted, kFileUploaded, kFileUploadFailed};

// The payload as the page receives it.
template <class Payload>
Json payload_json(PageEvent<Payload> /*event*/, const std::type_identity_t<Payload>& payload) {
  return json_write::value(payload);
}

template <class Payload>
void emit(EventSink& sink, PageEvent<Payload> event, const std::type_identity_t<Payload>& payload) {
  sink.emit(event.name, payload_json(event, payload));
}

}  // namespace velmora::platform::page_events
