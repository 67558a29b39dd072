/*
 * Resolves the application's folders from the XDG base directory variables, each joined with the
 * identifier. base_directory picks the variable or a $HOME default, and under appends a tail only
 * when that base resolved, so an error passes through unchanged. runtime accepts an existing
 * $XDG_RUNTIME_DIR after checks, else creates and verifies a per-user folder in the temporary
 * directory.
 */
#include "platform/app_directories.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "support/text.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// An XDG base directory: the variable when it holds an absolute path, else $HOME joined with the
// default (relative paths in these variables are invalid and ignored).
Result<fs::path> base_directory(const char* variable, const char* home_default) {
  // A relative value such as XDG_DATA_HOME=data is ignored, falling back to $HOME/.local/share.
  if (const char* value = std::getenv(variable); value && *value && fs::path(value).is_absolute()) {
    return fs::path(value);
  }
  const char* home = std::getenv("HOME");
  // The error names the variable that was looked for.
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
Result<fs::path> AppDirectories::uploads() const {
  auto folder = data();
  if (folder) *folder /= "upload";
  return folder;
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
  // Only a directory owned by the effective user that it may write and enter is taken; anything
  // else falls back silently.
  if (const char* value = std::getenv("XDG_RUNTIME_DIR"); value && *value && fs::path(value).is_absolute()) {
    struct stat info {};
    if (::stat(value, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        ::access(value, W_OK | X_OK) == 0) {
      return fs::path(value);
    }
  }
  std::error_code no_temp;
  const fs::path temp = fs::temp_directory_path(no_temp);
  if (no_temp) return fail("No temporary directory: " + no_temp.message());
  // For identifier "app" and uid 1000 under /tmp this is /tmp/app-1000.
  const fs::path own = temp / (identifier_ + "-" + std::to_string(::geteuid()));
  // An existing entry is not an error here; the checks below decide whether it may be used.
  if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(own.string() + ": " + os_error_text(errno));
  // Someone else may have made it first: only a real folder of ours that nobody else can enter.
  struct stat info {};
  // lstat, not stat: a symbolic link by that name is seen as a link, fails S_ISDIR and is refused
  // rather than followed.
  if (::lstat(own.c_str(), &info) != 0) return fail(own.string() + ": " + os_error_text(errno));
  // Any group or other permission bit refuses it: 0755 fails, 0700 passes.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
    return fail(own.string() + " is not a private folder of this user");
  return own;
}

}  // namespace velmora::platform
