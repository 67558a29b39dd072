// The shell's plug-in calls ("plugin:GROUP|COMMAND"): checked against the page's permissions and
// their scopes before anything runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_call.h"

namespace velmora::app {

struct PluginName {
  std::string group;
  std::string command;
};

// "plugin:fs|read_file" gives {fs, read_file}; any other text gives nothing.
std::optional<PluginName> parse_plugin_name(std::string_view name);

// Answers a call whose name begins with "plugin:".
void dispatch_plugin_call(CommandCall& call);

// Whether the file-system scope (the application's directories and everything below them)
// covers `path`; symbolic links and ".." are resolved first.
bool file_system_scope_allows(const AppHandle& app, const std::filesystem::path& path);

// Whether the link opener's scope accepts the address.
bool open_url_scope_allows(const AppHandle& app, std::string_view url);

}  // namespace velmora::app
