// The application's built-in configuration: identity, window "main", the page's permissions.
// Nothing of it is read from files or the environment, and nothing changes it at run time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmora::app {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string description;
};

struct WindowConfig {
  std::string label;
  std::string page;  // path in the built-in assets
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool centered = true;
  bool decorations = false;
  bool resizable = true;
  bool file_drop = true;
  bool focus = true;
};

// One group of plug-in commands the page may call ("plugin:" group "|" command).
struct PermissionGroup {
  std::string_view group;
  std::vector<std::string_view> commands;
};

struct Permissions {
  std::vector<PermissionGroup> granted;
  // File-system commands reach these directories ("$APPDATA", ...) and everything below them.
  std::vector<std::string_view> file_system_scope;
  // The link opener accepts addresses matching these patterns ("https://*", ...).
  std::vector<std::string_view> open_url_scope;

  bool allows(std::string_view group, std::string_view command) const;
  std::size_t command_count() const;
};

struct AppConfig {
  Identity identity;
  WindowConfig main_window;
  Permissions permissions;
};

AppConfig build_app_config();

}  // namespace velmora::app
