// The application's own directories, named after its identifier under the XDG base directories.
#pragma once

#include <filesystem>
#include <string>

#include "support/result.h"

namespace velmora::platform {

class AppDirectories {
 public:
  explicit AppDirectories(std::string identifier) : identifier_(std::move(identifier)) {}

  // $XDG_DATA_HOME/<id> (default ~/.local/share/<id>).
  Result<std::filesystem::path> data() const;
  // The data folder's "upload": where the upload server saves the files phones send.
  Result<std::filesystem::path> uploads() const;
  // Local data: on this platform the same folder as data.
  Result<std::filesystem::path> local_data() const;
  // $XDG_CONFIG_HOME/<id> (default ~/.config/<id>).
  Result<std::filesystem::path> config() const;
  // $XDG_CACHE_HOME/<id> (default ~/.cache/<id>).
  Result<std::filesystem::path> cache() const;
  // $XDG_STATE_HOME/<id>/logs (default ~/.local/state/<id>/logs).
  Result<std::filesystem::path> log() const;
  // Where the single-instance guard keeps its lock and socket: $XDG_RUNTIME_DIR when it is a
  // folder of this user's that can be written, else a private folder of this user in the
  // temporary directory ("<id>-<uid>"), created 0700 and used only while it is owned by this user
  // and closed to everyone else.
  Result<std::filesystem::path> runtime() const;

  const std::string& identifier() const { return identifier_; }

 private:
  std::string identifier_;
};

}  // namespace velmora::platform
