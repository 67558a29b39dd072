// POST "/upload" on a real server: what is saved, registered, announced, written and answered.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "server_fixture.h"
#include "support/times.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::chrono_literals;
using testing::BodyPart;
using testing::file_part;
using testing::HttpResponse;
using testing::kMultipartType;
using testing::multipart_body;
using testing::photo_bytes;
using testing::photo_with;
using testing::RunningServer;

// The largest file one part may carry, 20 MiB = 20971520 bytes; the "File too large" line quotes
// it as the max, and kLimit + 1 = 20971521 is the first size refused.
constexpr std::size_t kLimit = std::size_t{20} * 1024 * 1024;
// The largest body one request may carry, 30 MiB = 31457280 bytes, the max quoted by the "Request
// too large" line; it is counted on the body bytes as they arrive, not per file.
constexpr std::size_t kLimitOfRequests = std::size_t{30} * 1024 * 1024;
// The tables below take photo_with(text) to be kPng + text.size() bytes: photo_with("one") is
// saved as kPng + 3, and photo_with("jpeg bytes") is logged as 98 bytes, so kPng is 88.
const std::size_t kPng = photo_bytes(0).size();  // the picture that every saved file starts with
// Only a lowercase version-4 UUID matches: the third group starts with 4 and the fourth with 8, 9,
// a or b.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// Goes through the client of the page's address, so the pairing key and the station's Host ride
// along and only the body and type vary; the default type names kBoundary, which multipart_body
// uses.
Result<HttpResponse> post(const RunningServer& server, const std::string& body,
                          const std::string& content_type = kMultipartType) {
  return server.client().post("/upload", body, content_type);
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, because the
// failed stream yields an empty iterator range.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(UploadHandler, RefusesBodiesThatAreNotMultipartFormDataWithABoundary) {
  RunningServer server;
  // A 71-character boundary, one past the 70 that multipart allows, must be refused like a missing
  // one.
  const std::string too_long = "multipart/form-data; boundary=" + std::string(71, 'b');
  for (const std::string& type :
       {std::string(), std::string("text/plain"), std::string("multipart/form-data"),
        std::string("multipart/form-data; boundary="), std::string("multipart/mixed; boundary=abc"),
        std::string("application/x-www-form-urlencoded"), too_long}) {
    SCOPED_TRACE(type);
    const auto response = post(server, multipart_body({file_part("a.jpg", photo_with("data"))}), type);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 400);
    EXPECT_EQ(response->header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(response->body, "Invalid `boundary` for `multipart/form-data` request");
  }
  // Each refusal comes before the handler writes "Starting file upload processing...", so the
  // start line is the only output line.
  EXPECT_EQ(server.log().out_lines().size(), 1U) << "only the start line";
  EXPECT_TRUE(server.event_names().empty());
  // Type and parameter names in any case, a quoted boundary.
  const auto quoted =
      post(server, multipart_body({file_part("a.jpg", photo_with("data"))}),
           "Multipart/Form-Data; charset=utf-8; BOUNDARY=\"" + std::string(testing::kBoundary) + "\"");
  // The type and parameter names match in any case, other parameters may come first, and the
  // quotes around the boundary are removed before it is used.
  EXPECT_EQ(quoted->status, 200);
}

TEST(UploadHandler, SavesRegistersAndAnnouncesAFileWithEveryLine) {
  RunningServer server;
  const auto response = post(server, multipart_body({file_part("IMG_0001.JPG", photo_with("jpeg bytes"))}));
  ASSERT_TRUE(response);
  ASSERT_EQ(response->status, 200);
  EXPECT_EQ(response->header("Content-Type"), "application/json");

  const auto summary = Json::parse(response->body);
  // Four keys: file_count, files, message and success.
  ASSERT_EQ(summary.size(), 4U);
  const auto& file = summary["files"][0];
  const std::string id = file["id"];
  EXPECT_TRUE(std::regex_match(id, kUuid)) << id;
  // The saved name is the fresh id plus the sender's extension; nothing else of the sender's file
  // name reaches the disk.
  const auto path = server.upload_dir() / (id + ".JPG");
  const std::string time = file["upload_time"];
  // The time is RFC 3339 in UTC, ending in "Z" rather than an offset.
  EXPECT_TRUE(parse_rfc3339(time) && time.ends_with("Z")) << time;
  // The whole body is compared, which fixes the keys in alphabetical order at both levels.
  EXPECT_EQ(response->body, "{\"file_count\":1,\"files\":[{\"file_path\":\"" + path.string() +
                                "\",\"filename\":\"IMG_0001.JPG\",\"id\":\"" + id + "\",\"upload_time\":\"" +
                                time +
                                "\"}],\"message\":\"Successfully uploaded 1 file(s)\",\"success\":true}");
  EXPECT_EQ(file_bytes(path), photo_with("jpeg bytes"));
  // saved_files also looks in the incoming folder, so this shows nothing was left behind there.
  EXPECT_EQ(server.saved_files(), std::vector<fs::path>{path});

  const auto listed = server.client().get("/api/uploaded-files");
  // The list orders its keys id, filename, file_path, upload_time, unlike the upload answer, so
  // both texts are checked byte for byte.
  EXPECT_EQ(listed->body, "[{\"id\":\"" + id + "\",\"filename\":\"IMG_0001.JPG\",\"file_path\":\"" +
                              path.string() + "\",\"upload_time\":\"" + time + "\"}]");

  const auto events = server.shell().events();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(events[0].name, "file-upload-started");
  EXPECT_EQ(events[1].name, "file-uploaded");
  for (const auto& event : events) {
    std::vector<std::string> keys;
    // The keys are gathered in the payload's own order, so the next check fixes that order as well
    // as the set.
    for (const auto& [key, value] : event.payload.items()) keys.push_back(key);
    // The started event carries the time the part began as start_time; the uploaded event carries
    // upload_time.
    const std::string time_key = event.name == "file-uploaded" ? "upload_time" : "start_time";
    EXPECT_EQ(keys, (std::vector<std::string>{"file_id", "file_path", "filename", time_key}));
    EXPECT_EQ(event.payload["file_id"], id);
    EXPECT_EQ(event.payload["file_path"], path.string());
    EXPECT_EQ(event.payload["filename"], "IMG_0001.JPG");
    EXPECT_TRUE(parse_rfc3339(event.payload[time_key].get<std::string>()));
  }
  // The file's announcement tells its record's own time, not a second reading of the clock.
  EXPECT_EQ(events[1].payload["upload_time"], time);

  // Every line of a one-file upload in order; the 98 bytes are photo_with("jpeg bytes"), kPng +
  // 10.
  const std::vector<std::string> expected_out = {"HTTP server starting on http://0.0.0.0:0",
                                                 "Starting file upload processing...",
                                                 "Processing multipart field: file",
                                                 "Processing file: IMG_0001.JPG (ID: " + id + ")",
                                                 "Saving file to: " + path.string(),
                                                 "Read 98 bytes from file: IMG_0001.JPG",
                                                 "Successfully saved file: IMG_0001.JPG (98 bytes)",
                                                 "Added file IMG_0001.JPG to uploaded files registry",
                                                 "Finished processing multipart fields. Total files: 1"};
  EXPECT_EQ(server.log().out_lines(), expected_out);
  EXPECT_TRUE(server.log().err_lines().empty());
}

// One fresh server per case checks status, events, registry, answer body, files on disk and the
// error line for each mix of parts.
TEST(UploadHandler, AnswersEachMixOfPartsAsItsFilesTurnOut) {
  // A picture padded to exactly kLimit bytes, which must pass, while too_big is no picture at all:
  // the size check comes first, so it is refused as too large, not as "Not an image".
  const std::string big = photo_bytes(kLimit, 'x');
  const std::string too_big(kLimit + 1, 'y');
  // The answer follows what was saved: a part not named exactly "file" is skipped without any
  // event, no saved file gives 400, a later 413 still keeps an earlier file, and a failed part
  // beside a saved one leaves 200.
  const struct {
    const char* name;
    std::vector<BodyPart> parts;
    int status;
    std::vector<std::size_t> saved_sizes;  // of the files on disk, in the order sent
    std::vector<std::string> events;
    const char* err_line;  // "" for none
  } cases[] = {
      {"non-file field", {{"form-data; name=\"photo\"", "value"}}, 400, {}, {}, ""},
      {"empty file",
       {file_part("a.jpg", "")},
       400,
       {},
       {"file-upload-started", "file-upload-failed"},
       "Empty file: a.jpg"},
      {"at the limit",
       {file_part("a.jpg", big)},
       200,
       {kLimit},
       {"file-upload-started", "file-uploaded"},
       ""},
      {"one byte past it",
       {file_part("a.jpg", too_big)},
       413,
       {},
       {"file-upload-started", "file-upload-failed"},
       "File too large: 20971521 bytes (max: 20971520)"},
      {"two files",
       {file_part("a.jpg", photo_with("one")),
        {"form-data; name=\"note\"", "skip me"},
        file_part("b.png", photo_with("second"))},
       200,
       {kPng + 3, kPng + 6},
       {"file-upload-started", "file-uploaded", "file-upload-started", "file-uploaded"},
       ""},
      {"saved, then too large",
       {file_part("a.jpg", photo_with("kept")), file_part("b.jpg", too_big)},
       413,
       {kPng + 4},
       {"file-upload-started", "file-uploaded", "file-upload-started", "file-upload-failed"},
       "File too large: 20971521 bytes (max: 20971520)"},
      {"no picture",
       {file_part("notes.txt", "just some text")},
       400,
       {},
       {"file-upload-started", "file-upload-failed"},
       "Not an image: notes.txt: VipsForeignLoad: buffer is not in a known format"},
      {"a picture and a text",
       {file_part("notes.jpg", "text"), file_part("a.png", photo_with("fine"))},
       200,
       {kPng + 4},
       {"file-upload-started", "file-upload-failed", "file-upload-started", "file-uploaded"},
       "Not an image: notes.jpg: VipsForeignLoad: buffer is not in a known format"},
      {"a part named File", {{R"(form-data; name="File"; filename="a.jpg")", "x"}}, 400, {}, {}, ""},
      {"a part without disposition", {{"", "x"}}, 400, {}, {}, ""},
  };
  // Each case gets its own server, so counts of files, events and registered records start at
  // zero.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunningServer server;
    const auto response = post(server, multipart_body(c.parts));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(server.event_names(), c.events);
    // The registry must hold one record per file on disk, no more, whatever the status.
    const auto registered = server.state().uploaded_files->copy_all();
    EXPECT_EQ(registered.size(), c.saved_sizes.size());
    // A 200 answer is the JSON summary, whose file paths are checked against the sizes on disk;
    // every other status has an empty body and no Content-Type.
    if (c.status == 200) {
      const auto summary = Json::parse(response->body);
      EXPECT_EQ(summary["file_count"], c.saved_sizes.size());
      EXPECT_EQ(summary["message"],
                "Successfully uploaded " + std::to_string(c.saved_sizes.size()) + " file(s)");
      for (std::size_t i = 0; i < c.saved_sizes.size(); ++i) {
        EXPECT_EQ(fs::file_size(summary["files"][i]["file_path"].get<std::string>()), c.saved_sizes[i]);
      }
    } else {
      EXPECT_EQ(response->body, "");
      EXPECT_FALSE(response->has_header("Content-Type"));
    }
    EXPECT_EQ(server.saved_files().size(), c.saved_sizes.size());
    // An empty err_line means no line is expected; wrote looks in both standard output and
    // standard error.
    EXPECT_TRUE(!*c.err_line || server.log().wrote(c.err_line)) << c.err_line;
    // A refused or failed upload must not leave the server unable to answer the next request.
    EXPECT_EQ(server.client().get("/api/uploaded-files")->status, 200) << "the server still serves";
  }
}

// One server serves every case, so the count at the end also shows that no case wrote outside the
// upload folder.
TEST(UploadHandler, NamesSavedFilesByAFreshIdAndTheSendersExtensionOnly) {
  RunningServer server;
  const struct {
    std::string filename;  // "" sends no file name
    std::string extension;
    std::string recorded;
  } cases[] = {
      {"IMG_0001.JPG", "JPG", "IMG_0001.JPG"},
      {"photo", "jpg", "photo"},
      {".hidden", "jpg", ".hidden"},
      {"archive.tar.gz", "gz", "archive.tar.gz"},
      {"a/b/c.png", "png", "a/b/c.png"},
      {"..\\..\\evil.webp", "webp", "..\\..\\evil.webp"},
      {"../../../etc/passwd", "jpg", "../../../etc/passwd"},
      {"x.png/..", "jpg", "x.png/.."},
      {"shot.jpg/./", "jpg", "shot.jpg/./"},
      {"name.", "", "name."},
      {"", "jpg", "unknown"},
      // Control characters never reach the disk, so the name reported is the name saved.
      {"evil.jp\0g"s, "jpg", "evil.jp\0g"s},
      {"tab.p\tn\x7fg", "png", "tab.p\tn\x7fg"},
      {"c1.we\xc2\x85\xc2\x9f"
       "bp",
       "webp",
       "c1.we\xc2\x85\xc2\x9f"
       "bp"},
      {"bell.\a", "", "bell.\a"},
      // The saved name fits the file system's 255 bytes: a longer extension is cut, between two
      // characters, and the name reported stays as sent.
      {"a." + std::string(300, 'e'), std::string(218, 'e'), "a." + std::string(300, 'e')},
      {"a." + std::string(217, 'e') + "\xc3\xa9", std::string(217, 'e'),
       "a." + std::string(217, 'e') + "\xc3\xa9"},
  };
  // The extension is what follows the last dot of the last path component; a trailing slash or dot
  // component, no dot, or a leading dot gives "jpg", "name." gives an empty one, control
  // characters are dropped, and a name of 37 bytes (36 for the id plus the dot) leaves 218 bytes
  // of extension, so 255 in all, cut before a two-byte "é" rather than inside it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filename);
    const auto response = post(server, multipart_body({file_part(c.filename, photo_with("bytes"))}));
    ASSERT_EQ(response->status, 200);
    const auto file = Json::parse(response->body)["files"][0];
    EXPECT_EQ(file["filename"], c.recorded);
    const fs::path path = file["file_path"].get<std::string>();
    // The saved path is always upload_dir / (id + "." + extension), whatever slashes or dots the
    // sent name holds.
    EXPECT_EQ(path, server.upload_dir() / (file["id"].get<std::string>() + "." + c.extension));
    EXPECT_EQ(file_bytes(path), photo_with("bytes"));
  }
  EXPECT_EQ(server.saved_files().size(), std::size(cases)) << "nothing was written anywhere else";
}

// Writes past this many bytes fail (EFBIG) while it lives: a write that fails even for root.
class FileSizeLimit {
 public:
  // Saves the current limits, then ignores SIGXFSZ, whose default action would end the test
  // process when a write passes the limit; with it ignored the write fails with EFBIG. Only the
  // soft limit is lowered, so the destructor can raise it again.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, before_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the limit before the signal handler, so no write passes the lowered limit while
  // SIGXFSZ is back at its old action.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, previous_signal_);
  }
  // Not copyable, so the limit and handler are restored exactly once.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  // The limits in force before this object, put back by the destructor.
  rlimit before_{};
  // The SIGXFSZ handler in force before this object, put back by the destructor.
  void (*previous_signal_)(int) = nullptr;
};

TEST(UploadHandler, AnswersAFailedWriteWith500AndRemovesThePartialFile) {
  RunningServer server;
  // The newline in the name shows how names are written to the log: escaped as \x0a.
  const std::string name = "big\nline.jpg";
  // The first file is small enough to fit under the 64 KiB limit; the second, a 1 MiB picture,
  // cannot be written whole.
  const auto body = multipart_body(
      {file_part("kept.jpg", photo_with("first")), file_part(name, photo_bytes(std::size_t{1} << 20))});
  // The limit covers the whole process, so it lives only for this request and is lifted before the
  // checks read files or the next test writes any.
  const auto response = [&] {
    const FileSizeLimit limit(64 * 1024);
    return post(server, body);
  }();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 500);
  EXPECT_EQ(response->body, "");
  const auto err = server.log().err_lines();
  ASSERT_EQ(err.size(), 2U);
  EXPECT_TRUE(
      err[0].starts_with("Failed to save file big\\x0aline.jpg to " + server.upload_dir().string() + "/"))
      << err[0];
  EXPECT_TRUE(err[0].ends_with(": File too large")) << err[0];
  // 27 is EFBIG on Linux, the error the file size limit causes.
  EXPECT_EQ(err[1], "Error details: kind=Other, raw_os_error=27");
  EXPECT_EQ(server.event_names(), (std::vector<std::string>{"file-upload-started", "file-uploaded",
                                                            "file-upload-started", "file-upload-failed"}));
  // The file written before the failure stays saved and registered; the partial second one is
  // removed.
  EXPECT_EQ(server.saved_files().size(), 1U) << "the first file stays";
  EXPECT_EQ(server.state().uploaded_files->copy_all().size(), 1U);
}

TEST(UploadHandler, AnswersAnUploadDirectoryThatCannotBeMadeWith500) {
  RunningServer server;
  // A plain file at the upload folder's path makes creating the folder fail.
  testing::write_file(server.upload_dir(), "a file where the folder should be");
  const auto response = post(server, multipart_body({file_part("a.jpg", photo_with("bytes"))}));
  EXPECT_EQ(response->status, 500);
  const auto err = server.log().err_lines();
  ASSERT_EQ(err.size(), 1U);
  EXPECT_TRUE(err[0].starts_with("Failed to create upload directory " + server.upload_dir().string() + ": "))
      << err[0];
  // The part is announced as started, then failed, even though nothing was written.
  EXPECT_EQ(server.event_names(), (std::vector<std::string>{"file-upload-started", "file-upload-failed"}));
}

TEST(UploadHandler, ReadsAtMostAHundredFilesFromOneRequest) {
  RunningServer server;
  std::vector<BodyPart> parts;
  // 101 parts, p0 to p100, one past the limit of a hundred.
  for (int i = 0; i <= 100; ++i)
    parts.push_back(file_part("p" + std::to_string(i) + ".jpg", photo_with("x")));
  const auto response = post(server, multipart_body(parts));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(Json::parse(response->body)["file_count"], 100);
  EXPECT_EQ(server.saved_files().size(), 100U);
  // Two events for each of the hundred files; p100 raised none.
  EXPECT_EQ(server.event_names().size(), 200U) << "the hundred-and-first part was not begun";
  EXPECT_FALSE(server.log().wrote("Processing file: p100.jpg")) << server.log().out_lines().back();
}

TEST(UploadHandler, TellsAClientThatExpectsItToContinueBeforeItSendsTheBody) {
  RunningServer server;
  const auto body = multipart_body({file_part("curl.jpg", photo_with("bytes"))});
  testing::RawConnection connection(server.port());
  auto head = server.upload_head(body.size());
  // Inserts the header just after the request line, the first CRLF, before the head is sent.
  head.insert(head.find("\r\n") + 2, "Expect: 100-continue\r\n");
  connection.send(head);
  // The interim answer must arrive alone, before any byte of the body is sent.
  EXPECT_EQ(connection.read_until("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  connection.send(body);
  const auto answer = testing::parse_response(connection.read_to_close());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 200);
}

TEST(UploadHandler, CountsTheRequestLimitOnWhatTheBodyHoldsHoweverItIsSent) {
  // Two 16 MiB parts hold 32 MiB, past the 30 MiB request limit.
  constexpr std::size_t kPart = std::size_t{16} * 1024 * 1024;  // two of them pass the 30 MiB request limit
  const auto two_large = multipart_body(
      {file_part("first.jpg", photo_bytes(kPart, 'a')), file_part("second.jpg", photo_bytes(kPart, 'b'))});
  // A second file that ends 100 bytes before the limit, so that the piece of the body that passes
  // the limit holds its end: it is kept, and the third, which crosses the limit, is not.
  const auto first = file_part("first.jpg", photo_bytes(kPart, 'a'));
  // With the second and third files empty, the last blank line ends the third part's headers, so
  // third_content is where the third file's bytes begin.
  const auto probe = multipart_body({first, file_part("second.jpg", ""), file_part("third.jpg", "")});
  const auto third_content = probe.rfind("\r\n\r\n") + 4;
  // Giving the second file second_size bytes moves the third's content to start at
  // kLimitOfRequests - 100, so the second ends before the limit and the third crosses it.
  const auto second_size = kLimitOfRequests - 100 - third_content;
  const auto second_ends_inside =
      multipart_body({first, file_part("second.jpg", photo_bytes(second_size, 'b')),
                      file_part("third.jpg", photo_bytes(kPart, 'c'))});
  const struct {
    const char* name;
    // A reference: both bodies live in this scope for the whole loop.
    const std::string& body;
    std::size_t saved;
    const char* cut;  // the file that crosses the limit
  } bodies[] = {{"the second passes the limit", two_large, 1, "second.jpg"},
                {"the second ends inside the limit", second_ends_inside, 2, "third.jpg"}};
  // Sent chunked, the body's length is known only as it comes (one declared too long is refused
  // from its head, below).
  for (const auto& b : bodies) {
    SCOPED_TRACE(b.name);
    RunningServer server;
    // Chunked in 64 KiB pieces with no Content-Length, so the limit can only be enforced as the
    // bytes arrive, not from the head.
    const auto response = testing::exchange(
        server.port(), "POST " + server.keyed("/upload") + " HTTP/1.1\r\n" + server.host_line() +
                           "Content-Type: " + kMultipartType + "\r\nTransfer-Encoding: chunked\r\n\r\n" +
                           testing::chunked(b.body, std::size_t{64} * 1024));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 200);
    // The server stops reading at the limit, so the rest of the body is never read and the
    // connection cannot be reused.
    EXPECT_EQ(response->header("Connection"), "close") << "the rest of the body was not read";
    EXPECT_EQ(Json::parse(response->body)["file_count"], b.saved);
    EXPECT_TRUE(server.log().wrote("Error reading file " + std::string(b.cut) +
                                   ": Error parsing `multipart/form-data` request"));
    // Two events per saved file plus the cut file's started and failed: 4 for one saved file, 6
    // for two.
    EXPECT_EQ(server.event_names().size(), 2 * b.saved + 2) << "the cut file was announced as failed";
    // The cut file's beginning, already written, is deleted, so only whole files remain.
    EXPECT_EQ(server.saved_files().size(), b.saved) << "the cut file's beginning was deleted";
  }
}

// An upload that declares more than one request may bring is answered 413 from its head: the
// client sends the head and waits, and hears the answer without sending a byte of the body,
// whether or not it asked to be told to go on. Its body would follow on the connection unread, so
// the answer says the connection closes, and it does. A length at the limit is let through.
TEST(UploadHandler, AnswersADeclaredLengthOverTheLimitFromTheHeadAlone) {
  http_server::ServerOptions options;
  options.idle = 60s;  // only the server's decision closes the connection within the test
  // With both waits at 60 s, a close seen within the 30 s below can only come from the server's
  // answer.
  options.stalled = 60s;
  const struct {
    const char* name;
    std::size_t length;
    bool expect_continue;
    const char* first_line;
  } cases[] = {
      {"one byte over, asking to go on", kLimitOfRequests + 1, true, "HTTP/1.1 413 Payload Too Large\r\n"},
      {"one byte over", kLimitOfRequests + 1, false, "HTTP/1.1 413 Payload Too Large\r\n"},
      {"far over, asking to go on", std::size_t{1} << 40, true, "HTTP/1.1 413 Payload Too Large\r\n"},
      {"at the limit, asking to go on", kLimitOfRequests, true, "HTTP/1.1 100 Continue\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunningServer server(options);
    testing::RawConnection connection(server.port());
    // Only the head is sent: the answer must come without a single byte of the body.
    connection.send("POST " + server.keyed("/upload") + " HTTP/1.1\r\n" + server.host_line() +
                    "Content-Type: " + kMultipartType + "\r\nContent-Length: " + std::to_string(c.length) +
                    "\r\n" + (c.expect_continue ? "Expect: 100-continue\r\n" : "") + "\r\n");
    // Reads up to the first blank line: the whole 413 answer, whose body is empty, or the interim
    // 100 Continue.
    const auto received = connection.read_until("\r\n\r\n");
    EXPECT_TRUE(received.starts_with(c.first_line)) << received;
    // At the limit the server asks for the body; the case ends there and the connection closes
    // when it leaves scope.
    if (c.length <= kLimitOfRequests) continue;
    const auto answer = testing::parse_response(received);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 413);
    EXPECT_EQ(answer->body, "");
    EXPECT_EQ(answer->header("Connection"), "close");
    EXPECT_EQ(answer->header("Access-Control-Allow-Origin"), "*");
    // 30 s is well under the 60 s waits, so the close is the server's own decision after the 413.
    EXPECT_TRUE(connection.closed_within(30s)) << "the unread body ends the connection";
    EXPECT_EQ(server.log().err_lines(),
              std::vector<std::string>{"Request too large: " + std::to_string(c.length) +
                                       " bytes (max: 31457280)"});
    EXPECT_TRUE(server.event_names().empty());
    EXPECT_TRUE(server.saved_files().empty());
    // The refusal leaves the server able to take a normal upload on a new connection.
    EXPECT_EQ(post(server, multipart_body({file_part("next.jpg", photo_with("x"))}))->status, 200)
        << "the server serves the next";
  }
}

// A part waits in the incoming folder while it arrives, under the name it will have, and takes that
// name in the upload folder only once it is whole and a picture: whoever looks at the upload folder
// (the library, at its next start) finds only whole photos in it, never one half received.
TEST(UploadHandler, APartArrivesInTheIncomingFolderAndIsNamedInTheUploadFolderOnceWhole) {
  RunningServer server;
  // The incoming folder lies inside the upload folder, so saved_files and the checks below see it.
  const auto incoming = server.upload_dir() / ".incoming";
  // Lists the plain files in a folder; the error_code turns a missing folder into an empty list
  // instead of an exception.
  const auto files_in = [](const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(folder, missing)) {
      if (!entry.is_directory()) files.push_back(entry.path());
    }
    return files;
  };
  // 200,000 bytes make up most of the body, so half the body ends inside the file's content.
  const auto content = photo_bytes(200'000, 'c');
  const auto body = multipart_body({file_part("slow.jpg", content)});
  testing::RawConnection connection(server.port());
  const auto half = body.size() / 2;
  connection.send(server.upload_head(body.size()) + body.substr(0, half));
  // saved_files includes the incoming folder, so this waits until the part's file has been opened
  // there.
  ASSERT_TRUE(testing::eventually([&] { return !server.saved_files().empty(); }));

  // Half of it has come: it is in the incoming folder alone, under its final file name.
  const auto events = server.shell().events();
  // Only the started event: the file is not yet whole, so no uploaded event has been raised.
  ASSERT_EQ(events.size(), 1U);
  // The event already names the final path in the upload folder, not the incoming one.
  const fs::path target = events[0].payload["file_path"].get<std::string>();
  EXPECT_EQ(target.parent_path(), server.upload_dir());
  EXPECT_EQ(files_in(incoming), std::vector<fs::path>{incoming / target.filename()});
  EXPECT_TRUE(files_in(server.upload_dir()).empty()) << "nothing half received in the upload folder";
  EXPECT_TRUE(server.state().uploaded_files->copy_all().empty());

  // The rest of the body, after which the part is whole and can be moved.
  connection.send(body.substr(half));
  const auto answer = testing::parse_response(connection.read_to_close());
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_EQ(answer->status, 200);
  // Once answered, the file sits under its announced path with exactly the sent bytes, and the
  // incoming folder is empty.
  EXPECT_EQ(files_in(server.upload_dir()), std::vector<fs::path>{target});
  EXPECT_EQ(file_bytes(target), content);
  EXPECT_TRUE(files_in(incoming).empty());
}

TEST(UploadHandler, AnswersMalformedBodiesByWhatWasSavedAndServesTheNextRequest) {
  const auto good = multipart_body({file_part("a.jpg", photo_with("first"))});
  // The delimiter that opens a part, "--" plus the boundary and a line break.
  const std::string part_start = "--" + std::string(testing::kBoundary) + "\r\n";
  // The status follows what was saved before the damage: cutting the final "--\r\n" or breaking
  // what follows a delimiter after a whole file still gives 200 and one file; a damaged part
  // before any saved file gives 400; the "XXXX" replaces the first characters of the boundary
  // after "--", so no delimiter matches.
  const struct {
    const char* name;
    std::string body;
    int status;
    std::size_t saved;
    const char* err_line;
  } cases[] = {
      {"no delimiter at all", "just some bytes", 400, 0, ""},
      {"another boundary", multipart_body({file_part("a.jpg", "x")}).replace(2, 4, "XXXX"), 400, 0, ""},
      {"truncated inside a file",
       part_start + "Content-Disposition: form-data; name=\"file\"; filename=\"cut.jpg\"\r\n\r\nhalf", 400, 0,
       "Error reading file cut.jpg: Error parsing `multipart/form-data` request"},
      {"truncated after a saved file", good.substr(0, good.size() - 4), 200, 1, ""},
      {"truncated after a delimiter", good.substr(0, good.size() - 4) + "\r\n" + part_start + "Content-Dispo",
       200, 1, ""},
      {"a header without a colon",
       part_start + "Content-Disposition form-data\r\n\r\nx\r\n--" + std::string(testing::kBoundary) +
           "--\r\n",
       400, 0, ""},
      {"endless part headers", part_start + "X-Pad: " + std::string(40'000, 'p') + "\r\n\r\n", 400, 0, ""},
      {"garbage after a delimiter", good.substr(0, good.size() - 4) + "!!\r\n", 200, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunningServer server;
    // Each malformed body goes to a fresh server, so the saved count is that body's alone.
    const auto response = post(server, c.body);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(server.saved_files().size(), c.saved);
    EXPECT_TRUE(!*c.err_line || server.log().wrote(c.err_line)) << c.err_line;
    // The same server must then accept a good body, so a malformed one leaves no broken state
    // behind.
    EXPECT_EQ(post(server, good)->status, 200) << "the next request is served";
  }
}

// The shared list of received files is built outside the registry's lock while uploads go on: a
// list built while a file was being added may be handed to whoever asked meanwhile, but never
// kept for later answers. So a phone that asks after an upload was registered always finds it.
TEST(UploadRegistry, AListAskedForAfterAFileWasAddedHoldsIt) {
  // A registry used directly, without a server, so only its own locking is tested.
  http_server::UploadRegistry registry;
  std::atomic<bool> adding = true;
  std::vector<std::thread> phones;
  // Three readers ask for the list without pause, so lists are being built while each file is
  // added.
  for (int i = 0; i < 3; ++i) {
    phones.emplace_back([&] {
      while (adding) (void)registry.listing();
    });
  }
  constexpr int kFiles = 1000;
  std::vector<int> missed;
  for (int i = 0; i < kFiles; ++i) {
    const auto id = "file-" + std::to_string(i);
    registry.add({id, id + ".jpg", "/upload/" + id + ".jpg", utc_now()});
    // The id is searched with its quotes, so "file-1" is not found inside "file-10".
    if (registry.listing()->find('"' + id + '"') == std::string::npos) missed.push_back(i);
  }
  // Stops the readers; the threads are joined before the registry and flag go out of scope.
  adding = false;
  for (auto& phone : phones) phone.join();
  EXPECT_TRUE(missed.empty()) << missed.size() << " files missing from the list asked for right after them, first "
                              << missed.front();
  // The last list holds all 1000 records, none lost to a list built during an add.
  EXPECT_EQ(Json::parse(*registry.listing()).size(), static_cast<std::size_t>(kFiles));
}

// Only the page that came with the server's address reaches the uploads and the list of received
// files: the key from the address, a Host that names the station, no other site's page.
TEST(UploadAccess, OnlyThePageOfTheAddressReachesTheUploadsAndTheList) {
  RunningServer server;
  const auto key = testing::key_of(server.address());
  // The key is 43 characters long; the cases below cut one off or add one.
  ASSERT_EQ(key.size(), 43U);
  const auto port = std::to_string(server.port());
  const auto own_host = "127.0.0.1:" + port;
  // A wrong key of the same length, so only its content differs from the right one.
  const std::string wrong_key(key.size(), 'A');
  const struct {
    const char* name;
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  } cases[] = {
      {"no key", "POST", "/upload", {}, 403},
      {"a wrong key", "POST", "/upload?key=" + wrong_key, {}, 403},
      {"the key cut short", "POST", "/upload?key=" + key.substr(0, 42), {}, 403},
      {"the key and more", "POST", "/upload?key=" + key + "A", {}, 403},
      {"an empty key", "POST", "/upload?key=", {}, 403},
      {"the key under another name", "POST", "/upload?pin=" + key, {}, 403},
      {"the right key", "POST", "/upload?key=" + key, {}, 200},
      {"the key after another parameter", "POST", "/upload?from=qr&key=" + key, {}, 200},
      {"the key twice", "POST", "/upload?key=" + key + "&key=" + key, {}, 403},
      {"a wrong key, then the key", "POST", "/upload?key=" + wrong_key + "&key=" + key, {}, 403},
      {"the key, then a wrong key", "POST", "/upload?key=" + key + "&key=" + wrong_key, {}, 403},
      {"the list with the key twice", "GET", "/api/uploaded-files?key=" + key + "&key=" + key, {}, 403},
      {"localhost as the host", "POST", "/upload?key=" + key, {{"Host", "LocalHost:" + port}}, 200},
      {"a foreign host", "POST", "/upload?key=" + key, {{"Host", "photos.example:" + port}}, 403},
      {"the station without its port", "POST", "/upload?key=" + key, {{"Host", "127.0.0.1"}}, 403},
      {"another port", "POST", "/upload?key=" + key, {{"Host", "127.0.0.1:1"}}, 403},
      {"no host", "POST", "/upload?key=" + key, {{"Host", ""}}, 403},
      {"a cross-origin post", "POST", "/upload?key=" + key, {{"Origin", "http://photos.example"}}, 403},
      {"a post from the page itself", "POST", "/upload?key=" + key, {{"Origin", "http://" + own_host}}, 200},
      {"the list without the key", "GET", "/api/uploaded-files", {}, 403},
      {"the list with the key", "GET", "/api/uploaded-files?key=" + key, {}, 200},
      {"the list for a foreign host",
       "GET",
       "/api/uploaded-files?key=" + key,
       {{"Host", "rebound.example:" + port}},
       403},
      {"the list for another site",
       "GET",
       "/api/uploaded-files?key=" + key,
       {{"Origin", "http://photos.example"}},
       403},
      {"the page without a key", "GET", "/", {}, 200},
      {"the page for a foreign host", "GET", "/?key=" + key, {{"Host", "rebound.example:" + port}}, 403},
  };
  // A client made from the port alone carries no key, so each case's target brings its own, and
  // the case's headers are added to the request.
  const testing::HttpClient keyless(server.port());
  std::size_t saved = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts taken before the request, so a 403 can be shown to have added no event and no output
    // line.
    const auto events_before = server.event_names().size();
    const auto lines_before = server.log().out_lines().size();
    testing::HttpRequest request{c.method, c.target, c.headers, {}};
    if (c.method == "POST") {
      request.headers.emplace_back("Content-Type", kMultipartType);
      // The case name is the photo's text, so each saved file has different bytes.
      request.body = multipart_body({file_part("a.jpg", photo_with(c.name))});
    }
    const auto response = keyless.send(request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->header("access-control-allow-origin"), "*");
    if (c.method == "POST" && c.status == 200) ++saved;
    // A 403 comes before the handler: no body, no event, no output line.
    if (c.status == 403) {
      EXPECT_EQ(response->body, "");
      EXPECT_EQ(server.event_names().size(), events_before) << "nothing was announced";
      EXPECT_EQ(server.log().out_lines().size(), lines_before) << "the handler did not run";
    }
    EXPECT_EQ(server.saved_files().size(), saved);
    // Files on disk and registered records grow only with the POSTs answered 200.
    EXPECT_EQ(server.state().uploaded_files->copy_all().size(), saved);
  }
}

// The Host is looked at before anything else: a request that does not name the station gets 403
// from every path and method, the preflight, unknown paths and wrong methods included, and one
// with two Host headers 400, whatever they name.
TEST(UploadAccess, TheHostComesFirstOnEveryRoute) {
  RunningServer server;
  const auto own = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
  const auto foreign = "Host: evil.example:" + std::to_string(server.port()) + "\r\n";
  // Every request carries a foreign Origin and a preflight method, so an OPTIONS looks like a real
  // preflight, and asks to close, so exchange reads until the server closes.
  const auto request = [&](std::string_view method, const std::string& target, const std::string& hosts) {
    return std::string(method) + " " + target + " HTTP/1.1\r\n" + hosts +
           "Origin: http://evil.example\r\nAccess-Control-Request-Method: POST\r\nConnection: close\r\n\r\n";
  };
  // Foreign Hosts get 403 on every route, the station's Host gets each route's own answer, and any
  // two Host lines give 400, whichever they name.
  const struct {
    const char* method;
    std::string target;
    std::string hosts;
    int status;
  } cases[] = {
      {"OPTIONS", "/upload", foreign, 403},
      {"OPTIONS", "/nowhere", foreign, 403},
      {"GET", "/nowhere", foreign, 403},
      {"GET", "/upload", foreign, 403},
      {"POST", "/", foreign, 403},
      {"HEAD", "/", foreign, 403},
      {"GET", "/icon.png", foreign, 403},
      {"GET", server.keyed("/api/uploaded-files"), foreign, 403},
      {"OPTIONS", "/upload", own, 200},
      {"GET", "/nowhere", own, 404},
      {"GET", "/upload", own, 405},
      {"GET", "/", own + own, 400},
      {"GET", "/", own + foreign, 400},
      {"GET", "/", foreign + own, 400},
      {"OPTIONS", "/upload", own + own, 400},
      {"GET", server.keyed("/api/uploaded-files"), own + own, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target + " with " + c.hosts);
    const auto response = testing::exchange(server.port(), request(c.method, c.target, c.hosts));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, c.status);
    // A refused request must not carry the Allow header of a wrong method or any preflight header.
    if (c.status == 400 || c.status == 403) {
      EXPECT_EQ(response->body, "");
      EXPECT_FALSE(response->has_header("Allow"));
      EXPECT_FALSE(response->has_header("access-control-allow-methods")) << "no preflight answer";
    }
  }
  // No request in this test, not even one with the station's Host, is an upload POST, so the
  // handler's start line never appears.
  EXPECT_FALSE(server.log().wrote("Starting file upload processing...")) << "no request reached the upload handler";
}

}  // namespace
}  // namespace velmora
