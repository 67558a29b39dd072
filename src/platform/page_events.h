// The names of the events the native side sends the page. The page names the same in its `Events`
// map (ui/src/lib/native.ts).
#pragma once

#include <array>

namespace velmora::platform::page_events {

// Files dragged over the window, dragged out again, and dropped on it (the shell).
inline constexpr const char* kDragEnter = "velmora://drag-enter";
inline constexpr const char* kDragLeave = "velmora://drag-leave";
inline constexpr const char* kDragDrop = "velmora://drag-drop";
// A phone's file announced, saved, and refused after it was announced (the upload server).
inline constexpr const char* kFileUploadStarted = "file-upload-started";
inline constexpr const char* kFileUploaded = "file-uploaded";
inline constexpr const char* kFileUploadFailed = "file-upload-failed";

// Every one of them (the tests hold them against the page's list).
inline constexpr std::array kAll{kDragEnter,         kDragLeave,    kDragDrop,
                                 kFileUploadStarted, kFileUploaded, kFileUploadFailed};

}  // namespace velmora::platform::page_events
