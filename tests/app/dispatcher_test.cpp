/*
 * Checks that the native command table and page event list agree with the page's TypeScript bridge
 * module, read as text and matched with regular expressions, and that the dispatcher words its
 * errors exactly. `interface_body`, `captures` and `SameInOrder` pull names out of `export
 * interface` blocks and compare them with the native lists by membership, then duplicates, then
 * order. `native_fields` and `ts_type` use Boost.Describe to spell each payload struct the way the
 * page types it, so both sides can be compared as "name: type" strings. The dispatcher tests drive
 * calls through `TestApp` and compare each reply with the exact expected text.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/page_events.h"
#include "support/times.h"
#include "test_support.h"

namespace velmora {
namespace {

using testing::IsError;
using testing::IsOk;
using testing::TestApp;

// The page's bridge module, where every command is typed and every event named.
constexpr const char* kNativeTs = VELMORA_NATIVE_TS;

// Reads the whole file. If the file cannot be opened the text is empty, so every later comparison
// reports all names as being only on the native side.
std::string native_ts() {
  std::ifstream file(kNativeTs);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The body of `export interface {name} { ... }` in the TypeScript source, or "".
std::string interface_body(const std::string& source, const std::string& name) {
  const std::string opening = "export interface " + name + " {\n";
  const auto begin = source.find(opening);
  if (begin == std::string::npos) return "";
  const auto body = begin + opening.size();
  // The body ends at the first line that starts with "}". Without one, the count becomes npos
  // minus the start, and substr then returns the rest of the source.
  return source.substr(body, source.find("\n}", body) - body);
}

// The first capture of `pattern` on every line of `text` that it matches, in order.
std::vector<std::string> captures(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> found;
  // Each pattern below is anchored with ^ under multiline, so each match is one line; group 1 is
  // the capture.
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
    found.push_back((*it)[1]);
  return found;
}

// What one list holds that the other does not, both ways, then where their orders part.
::testing::AssertionResult SameInOrder(const std::vector<std::string>& page,
                                       const std::vector<std::string>& native, std::string_view what) {
  // The sets drop duplicates and are sorted, as set_difference requires; `page` and `native` keep
  // their original order for the checks below.
  const std::set<std::string> page_set(page.begin(), page.end());
  const std::set<std::string> native_set(native.begin(), native.end());
  std::vector<std::string> only_page;
  std::vector<std::string> only_native;
  std::ranges::set_difference(page_set, native_set, std::back_inserter(only_page));
  std::ranges::set_difference(native_set, page_set, std::back_inserter(only_native));
  const auto listed = [](const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
  };
  // Membership is checked first, so a missing or extra name is reported as such rather than as a
  // place where the orders part.
  if (!only_page.empty() || !only_native.empty()) {
    return ::testing::AssertionFailure() << what << " only in native.ts: [" << listed(only_page)
                                         << "]; only on the native side: [" << listed(only_native) << "]";
  }
  // Once the sets are equal, a longer list must repeat a name. For example, {"a","a"} against
  // {"a"} gives equal sets, but sizes 2 and 1.
  if (page.size() != page_set.size() || native.size() != native_set.size())
    return ::testing::AssertionFailure() << what << ": a name is listed twice";
  // Equal sets and no duplicates mean both lists have the same length, so in2 is valid whenever
  // in1 is. For {"a","b","c"} against {"a","c","b"}, the lists part at index 1, reported as place
  // 2.
  const auto parted = std::ranges::mismatch(page, native);
  if (parted.in1 != page.end()) {
    return ::testing::AssertionFailure()
           << what << " part at place " << (parted.in1 - page.begin() + 1) << ": native.ts has "
           << *parted.in1 << ", the native side " << *parted.in2;
  }
  return ::testing::AssertionSuccess();
}

std::vector<std::string> table_names() {
  std::vector<std::string> names;
  for (const auto& entry : app::command_table()) names.emplace_back(entry.name);
  return names;
}

TEST(CommandTable, HoldsTheCommandsThePageTypesInItsOrderWithTenSynchronous) {
  // Only members indented by exactly two spaces whose type opens with "[" are taken, so nested
  // lines and other members are skipped.
  const auto typed =
      captures(interface_body(native_ts(), "Commands"), std::regex(R"(^  (\w+): \[)", std::regex::multiline));
  EXPECT_TRUE(SameInOrder(typed, table_names(), "commands")) << kNativeTs;
  // The count is pinned on its own, so a command added or dropped on both sides still fails here.
  EXPECT_EQ(app::command_table().size(), 38U);

  const std::set<std::string> synchronous = {"get_printers_cross_platform",
                                             "get_default_printer_cross_platform",
                                             "is_printer_available_cross_platform",
                                             "get_platform_info",
                                             "minimize_window",
                                             "toggle_maximize",
                                             "close_window",
                                             "set_window_decorations",
                                             "get_current_platform",
                                             "get_printer_dpi_cross_platform"};
  for (const auto& entry : app::command_table()) {
    // Checked in both directions: every kSync entry must be in the set, and every entry in the set
    // must be kSync.
    EXPECT_EQ(entry.kind == app::CommandKind::kSync, synchronous.contains(std::string(entry.name)))
        << entry.name;
  }
}

// The check itself finds what differs, and says so.
TEST(CommandTable, TheComparisonNamesWhatDiffers) {
  const struct {
    std::vector<std::string> page;
    std::vector<std::string> native;
    const char* message;  // nullptr: the same
  } cases[] = {
      {{"a", "b"}, {"a", "b"}, nullptr},
      {{"a", "b", "c"}, {"a", "d"}, "commands only in native.ts: [b, c]; only on the native side: [d]"},
      {{"a"}, {"a", "b"}, "commands only in native.ts: []; only on the native side: [b]"},
      {{"a", "b", "c"}, {"a", "c", "b"}, "commands part at place 2: native.ts has b, the native side c"},
      {{"a", "a"}, {"a"}, "commands: a name is listed twice"},
  };
  for (const auto& c : cases) {
    const auto result = SameInOrder(c.page, c.native, "commands");
    // The AssertionResult converts to true on success; its message is streamed so that a wrong
    // verdict shows what was said.
    EXPECT_EQ(static_cast<bool>(result), c.message == nullptr) << result.message();
    if (c.message) {
      EXPECT_EQ(std::string(result.message()), c.message);
    }
  }
}

// The `export interface` bodies of the page's bridge module and of the records it names.
std::string page_types() {
  // `types.ts` is read from the same directory as the bridge module.
  std::ifstream file(std::filesystem::path(kNativeTs).replace_filename("types.ts"));
  std::stringstream text;
  text << file.rdbuf();
  // The two texts are joined so `interface_body` finds a payload interface in either file; because
  // find returns the first match, an interface in native.ts wins over a same-named one in
  // types.ts.
  return native_ts() + text.str();
}

// Detects std::vector so that `ts_type` can write its element type followed by "[]".
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// Declared ahead because `ts_type` and `native_fields` call each other for nested records.
template <class T>
std::vector<std::string> native_fields();

// How the page spells the type of a payload's member: a record in braces, its fields inline.
template <class T>
std::string ts_type() {
  // UtcTime is spelled as the page's string type here, the same as std::string.
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, UtcTime>) {
    return "string";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return "number";
  } else if constexpr (IsVector<T>::value) {
    // For example, std::vector<std::string> becomes "string[]", and a vector of a record becomes
    // "{ ... }[]".
    return ts_type<typename T::value_type>() + "[]";
  } else {
    std::string fields;
    // A nested record is written inline with its fields joined by "; ". For example, FileDrag's
    // position becomes "{ x: number; y: number }".
    for (const auto& field : native_fields<T>()) fields += (fields.empty() ? "" : "; ") + field;
    return "{ " + fields + " }";
  }
}

// "name: type" for each member of a payload, in order, as the page would write it.
template <class T>
std::vector<std::string> native_fields() {
  std::vector<std::string> fields;
  // Walks only the public members that Boost.Describe lists for T, in the order they are
  // described.
  boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
      [&](auto member) {
        using Member = std::remove_cvref_t<decltype(std::declval<T>().*member.pointer)>;
        fields.push_back(std::string(member.name) + ": " + ts_type<Member>());
      });
  return fields;
}

struct ListenedEvent {
  std::string name;
  std::string payload_type;
};

// The page's `Events` map in order: each event's name and the name of its payload type.
std::vector<ListenedEvent> listened_events() {
  const auto source = native_ts();
  std::map<std::string, std::string> constants;
  // Collects `export const NAME = "value";` lines, so that Events keys written as [NAME] can be
  // turned into the event's string name.
  const std::regex constant(R"re(^export const (\w+) = "([^"]*)";)re", std::regex::multiline);
  for (std::sregex_iterator it(source.begin(), source.end(), constant), end; it != end; ++it)
    constants[(*it)[1]] = (*it)[2];
  std::vector<ListenedEvent> events;
  const auto body = interface_body(source, "Events");
  const std::regex entry(R"(^  \[(\w+)\]: (.+);$)", std::regex::multiline);
  for (std::sregex_iterator it(body.begin(), body.end(), entry), end; it != end; ++it) {
    const std::string key = (*it)[1];
    // A key with no matching constant keeps a suffix that no sent name can equal, so SameInOrder
    // reports it as only in native.ts.
    events.push_back({constants.contains(key) ? constants[key] : key + " (no such constant)", (*it)[2]});
  }
  return events;
}

// "name: type" for each field of the page's payload type, in order; none for an empty record.
std::vector<std::string> page_fields(const std::string& type) {
  // The page types an event without fields as Record<string, never>, which has no interface body
  // to read.
  if (type == "Record<string, never>") return {};
  // Group 1 keeps "name: type" and drops the trailing semicolon, matching the form `native_fields`
  // produces.
  return captures(interface_body(page_types(), type), std::regex(R"(^  (\w+: .+);$)", std::regex::multiline));
}

TEST(PageEvents, ThePageListensByTheNamesTheNativeSideSends) {
  std::vector<std::string> listened;
  for (const auto& event : listened_events()) listened.push_back(event.name);
  std::vector<std::string> sent;
  // The fold expression collects the names in the order of the kAll tuple, which is the order
  // compared against the Events map.
  std::apply([&](const auto&... event) { (sent.emplace_back(event.name), ...); },
             platform::page_events::kAll);
  EXPECT_TRUE(SameInOrder(listened, sent, "events")) << kNativeTs;
  EXPECT_EQ(sent.size(), 6U);
}

// Each payload has the fields the page reads, of the types it gives them, in the order they are sent.
TEST(PageEvents, EachPayloadHasTheFieldsThePageTypesInTheirOrder) {
  std::map<std::string, std::string> payload_types;
  for (const auto& event : listened_events()) payload_types[event.name] = event.payload_type;
  std::size_t compared = 0;
  std::apply(
      [&]<class... Payload>(const platform::page_events::PageEvent<Payload>&... event) {
        (
            [&] {
              SCOPED_TRACE(event.name);
              ASSERT_TRUE(payload_types.contains(event.name));
              const auto& type = payload_types.at(event.name);
              EXPECT_TRUE(SameInOrder(page_fields(type), native_fields<Payload>(), "fields of " + type))
                  << kNativeTs;
              ++compared;
            }(),
            ...);
      },
      platform::page_events::kAll);
  EXPECT_EQ(compared, 6U);
  // Pins the exact spelling of one payload, covering a vector and a nested record.
  EXPECT_EQ(native_fields<platform::page_events::FileDrag>(),
            (std::vector<std::string>{"paths: string[]", "position: { x: number; y: number }"}));
}

TEST(Dispatcher, AnswersUnknownNamesAsNotFound) {
  TestApp app;
  // Names that differ in case, have surrounding spaces, or are empty are all unknown, so lookup is
  // by exact name only.
  for (const char* name : {"set_window_corner_radius", "Get_platform_info", "get_platform_info ",
                           " get_platform_info", "", "plugin"}) {
    EXPECT_TRUE(IsError(app.call(name), std::string("Command ") + name + " not found")) << name;
  }
}

TEST(Dispatcher, WordsArgumentErrors) {
  TestApp app;
  const struct {
    const char* command;
    Json args;
    const char* error;
  } cases[] = {
      {"set_window_decorations", Json::object(),
       "invalid args `decorations` for command `set_window_decorations`: command set_window_decorations "
       "missing "
       "required key decorations"},
      {"set_window_decorations",
       {{"decorations", "false"}},
       "invalid args `decorations` for command `set_window_decorations`: invalid type: string \"false\", "
       "expected a boolean"},
      {"start_http_server",
       {{"port", 70000}},
       "invalid args `port` for command `start_http_server`: invalid value: integer `70000`, expected u16"},
      {"start_http_server",
       {{"port", -1}},
       "invalid args `port` for command `start_http_server`: invalid value: integer `-1`, expected u16"},
      {"delete_photo",
       {{"photoId", nullptr}},
       "invalid args `photoId` for command `delete_photo`: invalid type: null, expected a string"},
      {"read_file_as_base64",
       {{"file_path", "/etc/hostname"}},
       "invalid args `filePath` for command `read_file_as_base64`: command read_file_as_base64 missing "
       "required "
       "key filePath"},
      {"read_file_as_base64", Json::array({"/etc/hostname"}),
       "invalid args `filePath` for command `read_file_as_base64`: command read_file_as_base64 missing "
       "required "
       "key filePath"},
  };
  // Each argument error names the key in the page's camelCase spelling. A snake_case key or a
  // positional array does not supply it.
  for (const auto& c : cases) EXPECT_TRUE(IsError(app.call(c.command, c.args), c.error)) << c.command;
}

// A raw bytes payload cannot supply keyed arguments, so commands that read a key refuse it with
// their own wording.
TEST(Dispatcher, RefusesARawBytesPayloadForCommandsWithArguments) {
  TestApp app;
  EXPECT_TRUE(
      IsError(app.call_with_bytes("read_file_as_base64"),
              "invalid args `filePath` for command `read_file_as_base64`: command read_file_as_base64 "
              "expected a value for key filePath but the IPC call used a bytes payload"));
  EXPECT_TRUE(
      IsError(app.call_with_bytes("set_window_decorations"),
              "invalid args `decorations` for command `set_window_decorations`: command "
              "set_window_decorations expected a value for key decorations but the IPC call used a bytes "
              "payload"));
  // A command without arguments does not look at the payload.
  EXPECT_TRUE(IsOk(app.call_with_bytes("get_platform_info")));
  // The refused set_window_decorations call above must have left the main window undecorated.
  EXPECT_FALSE(app.shell().main->decorated);
}

TEST(Dispatcher, IgnoresKeysACommandDoesNotRead) {
  TestApp app;
  // Extra keys are not read, even ones of a type other commands would refuse.
  const auto reply = app.call("get_platform_info", {{"photoId", 1}, {"decorations", "x"}});
  ASSERT_TRUE(IsOk(reply));
  EXPECT_EQ(*reply, "linux");
}

// delete_photo with a well-typed photoId gets as far as the missing-state error. Without photoId
// it fails on the argument first, so arguments are read before state is looked up; get_all_photos
// reads no arguments, so it goes straight to the state error.
TEST(Dispatcher, ReadsArgumentsBeforeItAsksForTheDatabase) {
  TestApp app;  // no photo database opened yet
  const std::string not_ready =
      "state not managed for field `state` on command `delete_photo`. You must call "
      "`.manage()` before using this command";
  EXPECT_TRUE(IsError(app.call("delete_photo", {{"photoId", "x"}}), not_ready));
  EXPECT_TRUE(
      IsError(app.call("delete_photo"),
              "invalid args `photoId` for command `delete_photo`: command delete_photo missing required "
              "key photoId"));
  EXPECT_TRUE(IsError(app.call("get_all_photos", {{"photoId", 1}}),
                      "state not managed for field `state` on command `get_all_photos`. You must call "
                      "`.manage()` before using this command"));
}

// The lambdas capture `app` by reference; all the futures are waited on before `app` leaves scope.
TEST(Dispatcher, TasksRunConcurrentlyAndSynchronousCommandsAnswerAtOnce) {
  TestApp app;
  // Many tasks in flight at once each get exactly their own answer.
  std::vector<std::future<app::Reply>> answers;
  answers.reserve(64);
  for (int i = 0; i < 64; ++i) {
    answers.push_back(std::async(std::launch::async, [&app] { return app.call("get_debug_info"); }));
  }
  // Answered on the test thread while the 64 tasks may still be running.
  EXPECT_TRUE(IsOk(app.call("get_current_platform")));
  for (auto& a : answers) EXPECT_TRUE(IsOk(a.get()));
}

// Whatever a command's body throws, its call is answered and the process goes on; a task that
// throws past its command leaves the runtime's threads running.
TEST(Dispatcher, AnswersACallWhoseBodyThrows) {
  // Each case expects the kTaskFailed wording followed by the exception's what() text, or "unknown
  // exception" for a thrown value that is not a std::exception.
  const struct {
    std::function<void()> body;
    std::string answer;
  } cases[] = {
      {[] { throw std::bad_alloc(); }, "Task join error: std::bad_alloc"},
      {[] { [[maybe_unused]] const Json parsed = Json::parse("{"); },
       "Task join error: [json.exception.parse_error.101] parse error at line 1, "
       "column 2: syntax error while parsing object key - unexpected end of "
       "input; expected string literal"},
      {[] { throw 42; }, "Task join error: unknown exception"},
  };
  for (const auto& c : cases) {
    std::optional<app::Reply> answer;
    const app::Responder responder([&answer](app::Reply reply) { answer = std::move(reply); });
    app::answer_even_if_thrown(responder, app::kTaskFailed, c.body);
    // The reply must already be set when answer_even_if_thrown returns, so the responder is called
    // before the call returns.
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(IsError(*answer, c.answer));
  }

  app::Runtime runtime(2, 1);
  // Both the async pool and the blocking pool get a task that throws.
  runtime.spawn([] { throw std::runtime_error("escaped"); });
  runtime.spawn_blocking([] { throw std::runtime_error("escaped"); });
  std::promise<void> still_running;
  runtime.spawn([&still_running] { still_running.set_value(); });
  // A later task still runs after the throws, which shows the runtime's threads survived them.
  EXPECT_EQ(still_running.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace
}  // namespace velmora
