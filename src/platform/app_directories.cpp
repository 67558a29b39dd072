#include "platform/app_directories.h"

#include <cstdlib>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// An XDG base directory: the variable when it holds an absolute path, else $HOME joined with the
// default (relative paths in these variables are invalid and ignored).
Result<fs::path> base_directory(const char* variable, const char* home_default) {
  if (const char* value = std::getenv(variable); value && *value && fs::path(value).is_absolute()) {
    return fs::path(value);
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) return fail(std::string("Neither $") + variable + " nor $HOME is set");
  return fs::path(home) / home_default;
}

Result<fs::path> under(Result<fs::path> base, const fs::path& tail) {
  if (!base) return base;
  return *base / tail;
}

}  // namespace

Result<fs::path> AppDirectories::data() const {
  return under(base_directory("XDG_DATA_HOME", ".local/share"), identifier_);
}
Result<fs::path> AppDirectories::local_data() const {
  return data();
}
Result<fs::path> AppDirectories::config() const {
  return under(base_directory("XDG_CONFIG_HOME", ".config"), identifier_);
}
Result<fs::path> AppDirectories::cache() const {
  return under(base_directory("XDG_CACHE_HOME", ".cache"), identifier_);
}
Result<fs::path> AppDirectories::log() const {
  return under(base_directory("XDG_STATE_HOME", ".local/state"), fs::path(identifier_) / "logs");
}
Result<fs::path> AppDirectories::runtime() const {
  if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && *value && fs::path(value).is_absolute()) {
    return fs::path(value);
  }
  return base_directory("XDG_CACHE_HOME", ".cache");
}

}  // namespace velmora::platform
