// A request the page makes of the native side over the app:// scheme, beside the built-in files: a
// method, a path below "/native/", the query's fields and the body, and the answer it gets.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::platform {

// Paths the page's own files never use: the shell hands requests for them to the application.
inline constexpr std::string_view kNativeRequestPrefix = "/native/";

struct PageRequest {
  std::string method;                        // "GET", "POST"
  std::string path;                          // "/native/photo-pixels/<id>"
  std::map<std::string, std::string> query;  // decoded fields; a repeated field keeps its last value
  std::vector<std::uint8_t> body;            // empty for a GET
};

struct PageResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::vector<std::uint8_t> body;
};

// Answers a request exactly once, from any thread.
using RespondToPage = std::function<void(PageResponse)>;
using PageRequestHandler = std::function<void(PageRequest, RespondToPage)>;

// "a=1&b=x%20y" as its fields; nothing when an escape is malformed.
std::optional<std::map<std::string, std::string>> parse_query(std::string_view query);

}  // namespace velmora::platform
