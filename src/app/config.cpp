/*
 * Builds the application's fixed configuration: its identity strings, the main window's label,
 * page and size, and the permissions granted to the page. Permissions keep named groups of allowed
 * command names, plus scope lists for file system paths and for opened URLs. `allows` checks a
 * command only inside its named group, and `command_count` totals the names across all groups.
 * `build_app_config` assembles everything on each call and returns it by value.
 */
#include "app/config.h"

#include <algorithm>

namespace velmora::app {
namespace {

Permissions page_permissions() {
  Permissions p;
  p.granted = {
      {"app",
       {"name", "identifier", "version", "bundle_type", "shell_version", "register_listener",
        "remove_listener"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"new",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "create_default",
        "set_as_app_menu",
        "set_as_window_menu",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "set_accelerator",
        "is_checked",
        "set_checked",
        "set_icon",
        "set_as_windows_menu",
        "set_as_help_menu"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "toggle_devtools"}},
      {"window",
       {"get_all_windows",    "scale_factor",       "inner_position",  "outer_position",  "inner_size",
        "outer_size",         "is_fullscreen",      "is_minimized",    "is_maximized",    "is_focused",
        "is_decorated",       "is_resizable",       "is_maximizable",  "is_minimizable",  "is_closable",
        "is_visible",         "is_enabled",         "title",           "current_monitor", "primary_monitor",
        "monitor_from_point", "available_monitors", "cursor_position", "theme",           "is_always_on_top",
        "toggle_maximize"}},
      {"fs",
       {"copy_file",
        "create",
        "exists",
        "fstat",
        "ftruncate",
        "lstat",
        "mkdir",
        "open",
        "read",
        "read_dir",
        "read_file",
        "read_text_file",
        "read_text_file_lines",
        "read_text_file_lines_next",
        "remove",
        "rename",
        "seek",
        "stat",
        "truncate",
        "unwatch",
        "watch",
        "write",
        "write_file",
        "write_text_file"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
  };
  // These placeholders are stored as text, unexpanded.
  p.file_system_scope = {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"};
  // Each pattern ends in a wildcard, allowing any URL of these four schemes.
  p.open_url_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  return p;
}

}  // namespace

// A linear scan over groups and then names; "set_icon" is granted under tray and menu, so
// allows("tray", "set_icon") is true but allows("window", "set_icon") is false.
bool Permissions::allows(std::string_view group, std::string_view command) const {
  return std::any_of(granted.begin(), granted.end(), [&](const PermissionGroup& g) {
    return g.group == group && std::find(g.commands.begin(), g.commands.end(), command) != g.commands.end();
  });
}

// A name granted in several groups counts once per group, so "set_icon" adds two.
std::size_t Permissions::command_count() const {
  std::size_t n = 0;
  for (const auto& g : granted) n += g.commands.size();
  return n;
}

AppConfig build_app_config() {
  AppConfig config;
  config.identity = {
      .product_name = "Velmora",
      .version = "1.2.0",
      .identifier = "com.velmora.app",
      .package_name = "velmora",
      .description =
          "A photo-printing station: gather photos, crop and adjust them, and print them framed "
          "and colour-managed.",
  };
  // The minimum size equals the starting size of 1200 by 800.
  config.main_window = {
      .label = "main",
      .page = "/index.html",
      .title = "Velmora",
      .width = 1200,
      .height = 800,
      .min_width = 1200,
      .min_height = 800,
  };
  config.permissions = page_permissions();
  return config;
}

}  // namespace velmora::app
