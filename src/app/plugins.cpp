/*
 * Serves the page's "plugin:" commands. parse_plugin_name splits the name, and
 * dispatch_plugin_call checks the pair against the configured grants before answering it or
 * handing it to a helper. File commands take only absolute paths that, once weakly canonicalised,
 * lie under a configured scope directory. Opening a link needs a URL that matches a configured
 * glob pattern.
 */
#include "app/plugins.h"

#include <algorithm>

#include "app/dispatcher.h"
#include "support/base64.h"
#include "support/file_io.h"
#include "support/text.h"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;

// "*" matches any run of characters, everything else itself.
bool glob_match(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    // A star tries every suffix of the text, shortest skip first: "*c" against "bc" fails at skip
    // 0 and matches at skip 1.
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (glob_match(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  return !text.empty() && pattern.front() == text.front() && glob_match(pattern.substr(1), text.substr(1));
}

// Any other scope entry fails here, and file_system_scope_allows then treats that entry as
// matching nothing.
Result<fs::path> scope_directory(const AppHandle& app, std::string_view variable) {
  const auto& dirs = app.directories();
  if (variable == "$APPCONFIG") return dirs.config();
  if (variable == "$APPDATA") return dirs.data();
  if (variable == "$APPLOCALDATA") return dirs.local_data();
  if (variable == "$APPCACHE") return dirs.cache();
  if (variable == "$APPLOG") return dirs.log();
  return fail("unknown scope " + std::string(variable));
}

// Compares whole path components, so "/a/bc" is not within "/a/b", while a path equal to the root
// counts as within it.
bool is_within(const fs::path& path, const fs::path& root) {
  const auto mismatch = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return mismatch.first == root.end();
}

// The path returned is the argument as given, not the canonical form that the scope check
// compared.
Result<fs::path> scoped_path(const CommandCall& call) {
  auto path = call.value(arg::text("path"));
  if (!path) return fail(std::move(path).error());
  if (!file_system_scope_allows(call.app(), *path)) return fail("forbidden path: " + *path);
  return fs::path(*path);
}

Reply read_file(const CommandCall& call) {
  const auto path = scoped_path(call);
  if (!path) return fail(path.error());
  const auto bytes = read_file_bytes(*path);
  if (!bytes) return fail("failed to read file " + path_text(*path) + ": " + bytes.error());
  // The bridge turns this text back into the page's byte array.
  return Json(base64::encode(*bytes));
}

Reply file_exists(const CommandCall& call) {
  const auto path = scoped_path(call);
  if (!path) return fail(path.error());
  // A failed check is answered as false, not as an error.
  std::error_code ignored;
  return Json(fs::exists(*path, ignored));
}

void open_url(CommandCall& call) {
  with_arguments(call, std::tuple{arg::text("url")}, [&call](const std::string& url) -> Reply {
    if (!open_url_scope_allows(call.app(), url)) return fail("Not allowed to open url " + url);
    return reply_of(call.app().shell().open_uri(url));
  });
}

// The payload may be absent: the event then carries null.
void emit_event(CommandCall& call) {
  with_arguments(call, std::tuple{arg::text("event")}, [&call](const std::string& event) {
    const auto payload = call.value(Arg<Json>{"payload", json_read::any});
    call.app().events()->emit(event, payload ? *payload : Json(nullptr));
    return Reply(Json(nullptr));
  });
}

}  // namespace

// Both parts must be non-empty: "plugin:fs|read_file" gives "fs" and "read_file", while
// "plugin:fs|" and "plugin:|x" give nothing. Any later bar stays in the command.
std::optional<PluginName> parse_plugin_name(std::string_view name) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  const auto bar = name.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) return std::nullopt;
  return PluginName{std::string(name.substr(0, bar)), std::string(name.substr(bar + 1))};
}

// Relative paths are refused. weakly_canonical resolves "." and ".." and the links of the existing
// prefix, so "<data dir>/../x" is not within the data dir. Each root is canonicalised the same way
// before the comparison.
bool file_system_scope_allows(const AppHandle& app, const fs::path& path) {
  if (!path.is_absolute()) return false;
  std::error_code error;
  const auto target = fs::weakly_canonical(path, error);
  if (error) return false;
  const auto& scope = app.config().permissions.file_system_scope;
  return std::any_of(scope.begin(), scope.end(), [&](std::string_view variable) {
    const auto root = scope_directory(app, variable);
    if (!root) return false;
    std::error_code root_error;
    const auto canonical_root = fs::weakly_canonical(*root, root_error);
    return !root_error && is_within(target, canonical_root);
  });
}

bool open_url_scope_allows(const AppHandle& app, std::string_view url) {
  const auto& scope = app.config().permissions.open_url_scope;
  return std::any_of(scope.begin(), scope.end(),
                     [&](std::string_view pattern) { return glob_match(pattern, url); });
}

// An unparsable name gets the same not-found text as an unknown command, and a parsed pair needs a
// grant before anything runs.
void dispatch_plugin_call(CommandCall& call) {
  const auto name = parse_plugin_name(call.name());
  if (!name) return call.answer(fail(command_not_found(call.name())));
  if (!call.app().config().permissions.allows(name->group, name->command)) {
    return call.answer(fail(name->group + "." + name->command + " not allowed on window \"" +
                            call.app().config().main_window.label + "\""));
  }
  const auto is = [&](std::string_view group, std::string_view command) {
    return name->group == group && name->command == command;
  };
  const auto& identity = call.app().config().identity;
  if (is("fs", "read_file") || is("fs", "exists")) {
    // File work stays off the event-loop thread.
    AppHandle& app = call.app();
    const bool read = is("fs", "read_file");
    // The call is moved into the task, so nothing may touch it after this point.
    return app.runtime().spawn(
        [read, task = std::move(call)] { task.answer(read ? read_file(task) : file_exists(task)); });
  }
  if (is("opener", "open_url")) return open_url(call);
  // Runs that table entry's body directly on this thread whatever its kind, so the entry must
  // exist.
  if (is("window", "toggle_maximize")) return find_command("toggle_maximize")->run(call);
  if (is("event", "emit")) return emit_event(call);
  if (is("event", "listen") || is("event", "unlisten")) return call.answer(Json(nullptr));
  if (is("app", "name")) return call.answer(Json(identity.product_name));
  if (is("app", "version")) return call.answer(Json(identity.version));
  if (is("app", "identifier")) return call.answer(Json(identity.identifier));
  call.answer(fail(call.name() + " is not provided by this application"));
}

}  // namespace velmora::app
