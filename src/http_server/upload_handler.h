// POST "/upload": reads a multipart/form-data body part by part, saves each part named "file"
// under a fresh id in the upload directory, registers it and announces it to the page.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "http_server/app_state.h"

namespace velmora::http_server {

inline constexpr std::size_t kMaxFileBytes = std::size_t{20} * 1024 * 1024;
inline constexpr std::size_t kMaxRequestBytes = std::size_t{30} * 1024 * 1024;

struct UploadAnswer {
  int status = 200;
  std::string content_type;  // empty: no body
  std::string body;
  bool body_consumed = false;  // the request body was read to its end
};

// Hands each next piece of the request body, decoded, to the receiver until the body ends (true),
// or fails (false) when the body cannot be read or the receiver returns false.
using BodyReader = std::function<bool(const std::function<bool(std::string_view)>& receiver)>;

UploadAnswer handle_upload(const AppState& state, std::string_view content_type, const BodyReader& read_body);

// The extension that the saved copy of a sender's file gets: the text after the last dot of the
// name's final component (slash and backslash both separate), "jpg" when there is none.
std::string upload_extension(std::string_view filename);

}  // namespace velmora::http_server
