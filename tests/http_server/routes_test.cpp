// The upload server's routes, headers and connection handling, over real loopback connections.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <thread>

#include "http_server/upload_page.h"
#include "server_fixture.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::file_part;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::multipart_body;
using testing::RawConnection;
using testing::RunningServer;

// The request headers that CORS answers depend on, all named in one Vary header.
constexpr const char* kVary = "origin, access-control-request-method, access-control-request-headers";

// The headers that every answer but the preflight carries.
void expect_cors(const HttpResponse& response) {
  EXPECT_EQ(response.header("access-control-allow-origin"), "*");
  EXPECT_EQ(response.header("access-control-expose-headers"), "*");
  EXPECT_EQ(response.header("vary"), kVary);
  // Exactly one Vary line, so the value is not spread over repeated headers.
  EXPECT_EQ(response.header_count("vary"), 1U);
  EXPECT_FALSE(response.has_header("access-control-allow-credentials"));
  EXPECT_FALSE(response.has_header("access-control-max-age"));
}

TEST(UploadServerRoutes, AnswerByPathAndMethod) {
  RunningServer server;
  const auto client = server.client();
  const struct {
    const char* method;
    const char* path;
    int status;
    const char* allow;  // "" when no Allow header is expected
    const char* content_type;
  } cases[] = {
      {"GET", "/", 200, "", "text/html; charset=utf-8"},
      {"GET", "/?from=qr", 200, "", "text/html; charset=utf-8"},
      {"GET", "/api/uploaded-files", 200, "", "application/json"},
      {"GET", "/upload", 405, "POST", ""},
      {"PUT", "/upload", 405, "POST", ""},
      {"POST", "/", 405, "GET,HEAD", ""},
      {"DELETE", "/api/uploaded-files", 405, "GET,HEAD", ""},
      {"PATCH", "/icon.png", 405, "GET,HEAD", ""},
      {"GET", "/index.html", 404, "", ""},
      {"GET", "/upload/", 404, "", ""},
      {"POST", "/api", 404, "", ""},
      {"GET", "/iconXpng", 404, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    HttpRequest request{c.method, c.path, {}, {}};
    // Every method but GET carries a small body, so the answer depends on path and method alone,
    // not on a missing body.
    if (std::string(c.method) != "GET") request.body = "x=1";
    const auto response = client.send(request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->header("Allow"), c.allow);
    EXPECT_EQ(response->header("Content-Type"), c.content_type);
    // Error answers carry no body.
    if (c.status != 200) {
      EXPECT_EQ(response->body, "");
    }
    expect_cors(*response);
  }
  // None of these requests, PUT /upload and GET /upload included, reached the upload handler,
  // which would have logged this line.
  EXPECT_FALSE(server.log().wrote("Starting file upload processing..."))
      << "no request reached the upload handler";
}

TEST(UploadServerRoutes, ServeThePageAndHeadWithTheSameHeaders) {
  RunningServer server;
  const auto client = server.client();
  const auto page = client.get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, http_server::upload_page());
  // The page runs only its own script and sends only its uploads to the server itself.
  EXPECT_EQ(page->header("content-security-policy"),
            "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; "
            "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  const auto head = client.head("/");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
  // HEAD reports the page's full length but sends no body.
  EXPECT_EQ(head->header("Content-Length"), std::to_string(http_server::upload_page().size()));
  for (const char* name : {"Content-Type", "content-security-policy", "access-control-allow-origin",
                           "access-control-expose-headers", "vary"}) {
    EXPECT_EQ(head->header(name), page->header(name)) << name;
  }
  // The same number of headers, so HEAD adds or drops none.
  EXPECT_EQ(head->header_total(), page->header_total());
}

// OPTIONS on any path, an unknown one too, is answered as a preflight: wildcards for methods and
// headers, and no expose header.
TEST(UploadServerRoutes, AnswerEveryOptionsRequestAsAPreflight) {
  RunningServer server;
  const auto client = server.client();
  for (const char* path : {"/upload", "/", "/nowhere"}) {
    SCOPED_TRACE(path);
    const auto response = client.send({"OPTIONS",
                                       path,
                                       {{"Origin", "http://phone.example"},
                                        {"Access-Control-Request-Method", "POST"},
                                        {"Access-Control-Request-Headers", "accept"}},
                                       {}});
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "");
    EXPECT_EQ(response->header("access-control-allow-origin"), "*");
    EXPECT_EQ(response->header("access-control-allow-methods"), "*");
    EXPECT_EQ(response->header("access-control-allow-headers"), "*");
    EXPECT_EQ(response->header("vary"), kVary);
    EXPECT_FALSE(response->has_header("access-control-expose-headers"));
    EXPECT_FALSE(response->has_header("access-control-allow-credentials"));
    EXPECT_FALSE(response->has_header("access-control-max-age"));
  }
  // The preflight on /upload does not start an upload.
  EXPECT_FALSE(server.log().wrote("Starting file upload processing...")) << "the upload handler did not run";
}

TEST(UploadServerRoutes, ServeTheIconFromTheFirstPlaceThatHasOne) {
  RunningServer server;
  const auto old_cwd = fs::current_path();
  const auto cwd = server.upload_dir().parent_path() / "cwd";
  fs::create_directories(cwd);
  // The icon is looked up relative to the working directory, so the test moves into an empty one
  // of its own.
  fs::current_path(cwd);
  const auto client = server.client();
  // With no icon anywhere yet the answer is 404.
  EXPECT_EQ(client.get("/icon.png")->status, 404);

  testing::write_file(cwd / "icon.png", "in the working directory");
  testing::write_file(cwd / "icons" / "icon.png", "in icons");
  // The answer "in icons" shows icons/icon.png comes before the working directory's icon.png, and
  // that a candidate that cannot be read is passed over.
  fs::create_directories(cwd / "src" / "app" / "icons" / "icon.png");  // a directory: its read fails
  const auto icon = client.get("/icon.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 200);
  EXPECT_EQ(icon->header("Content-Type"), "image/png");
  EXPECT_EQ(icon->body, "in icons");
  expect_cors(*icon);
  // Restored so later tests see the working directory they started with.
  fs::current_path(old_cwd);
}

std::string gzip(std::string_view bytes) {
  z_stream stream{};
  // A windowBits of 16 + MAX_WBITS writes a gzip wrapper instead of a zlib one.
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound sizes the buffer so that one Z_FINISH call compresses everything.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // Trimmed to the bytes actually written.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Marks in a request's head for this server's key and its Host line.
const std::string kKey = "{key}";
// Each case runs its own server, so these marks are swapped for that server's key and Host line
// only once it runs.
const std::string kHost = "{host}";

// What a general HTTP library would do beyond the routes: decode paths, serve ranges, inflate
// bodies, count chunk framing, take any method or length. None of it happens here.
TEST(UploadServerRoutes, DoNothingBeyondWhatTheRoutesSay) {
  const auto body = multipart_body({file_part("a.jpg", "bytes")});
  // kKey follows the path, so the path carries the key; Connection: close makes the server end the
  // connection after its answer.
  const auto post_head = [](std::string_view path, std::string_view more_headers) {
    return "POST " + std::string(path) + kKey + " HTTP/1.1\r\n" + kHost +
           "Connection: close\r\nContent-Type: " + testing::kMultipartType + "\r\n" +
           std::string(more_headers) + "\r\n";
  };
  const auto with_length = [](std::size_t length) {
    return "Content-Length: " + std::to_string(length) + "\r\n";
  };
  // 28 MiB of files in 16-byte chunks: within the 30 MiB limit, but past it by far with the framing.
  const auto big = multipart_body({file_part("one.jpg", testing::photo_bytes(std::size_t{15} << 20, 'a')),
                                   file_part("two.jpg", testing::photo_bytes(std::size_t{13} << 20, 'b'))});
  // The Range case must get the whole page, so its length is the page's.
  const auto page_length = std::to_string(http_server::upload_page().size());
  const auto zipped = gzip(body);
  // An unknown method gets 405 with Allow: POST; "%75pload" is not decoded and gets 404; a Range
  // is ignored and the whole page comes without Content-Range or Accept-Ranges; a gzip body is not
  // inflated and gets 400; only the data in chunks counts, so both files are saved; a negative
  // length gets 400 and a close.
  const struct {
    const char* name;
    std::string request;
    int status;
    std::vector<std::pair<std::string, std::string>> headers;  // "" for a header that is absent
    std::size_t saved;
  } cases[] = {
      {"a method no route has",
       "PROPFIND /upload HTTP/1.1\r\n" + kHost + "Connection: close\r\n\r\n",
       405,
       {{"Allow", "POST"}},
       0},
      {"an escaped letter in the path", post_head("/%75pload", with_length(body.size())) + body, 404, {}, 0},
      {"a range of the page",
       "GET / HTTP/1.1\r\n" + kHost + "Range: bytes=0-9\r\nConnection: close\r\n\r\n",
       200,
       {{"Content-Length", page_length}, {"Content-Range", ""}, {"Accept-Ranges", ""}},
       0},
      {"a gzip body",
       post_head("/upload", with_length(zipped.size()) + "Content-Encoding: gzip\r\n") + zipped,
       400,
       {},
       0},
      {"chunk framing past the limit",
       post_head("/upload", "Transfer-Encoding: chunked\r\n") + testing::chunked(big, 16),
       200,
       {},
       2},
      {"a negative length",
       post_head("/upload", "Content-Length: -1\r\n") + body,
       400,
       {{"Connection", "close"}},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for each case, so saved_files counts only this case's files.
    RunningServer server;
    // The request's head names this server and carries its key.
    auto request = c.request;
    // Marks are replaced in the head only, so body bytes that happen to match, in the gzip data
    // for one, stay as they are.
    const auto head_end = request.find("\r\n\r\n");
    auto head = request.substr(0, head_end);
    for (const auto& [mark, value] :
         {std::pair{kKey, server.keyed("")}, std::pair{kHost, server.host_line()}}) {
      // Each mark appears at most once, so one replace is enough.
      if (const auto at = head.find(mark); at != std::string::npos) head.replace(at, mark.size(), value);
    }
    // The head is swapped in before the blank line, which stays in place.
    request.replace(0, head_end, head);
    const auto response = testing::exchange(server.port(), request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, c.status);
    for (const auto& [name, value] : c.headers) EXPECT_EQ(response->header(name), value) << name;
    EXPECT_EQ(server.saved_files().size(), c.saved);
    // A 200 with nothing saved is the Range case, which must get the whole page.
    if (c.status == 200 && c.saved == 0) {
      EXPECT_EQ(response->body, http_server::upload_page());
    }
    // Even 400, 404 and 405 answers carry the CORS headers.
    expect_cors(*response);
  }
}

TEST(UploadServerConnections, KeepAliveAsEachVersionDefinesIt) {
  RunningServer server;
  {
    RawConnection connection(server.port());
    const auto list =
        "GET " + server.keyed("/api/uploaded-files") + " HTTP/1.1\r\n" + server.host_line() + "\r\n";
    // Two requests in one send, pipelined on one connection.
    connection.send(list + list);
    // Reading up to the second status line shows both were answered on the same connection:
    // HTTP/1.1 keeps it open by default.
    connection.read_until("\r\n\r\n[]HTTP/1.1 200 OK\r\n");  // the first answer, then the second
    // Connection: close is echoed, and the server ends the connection after the HEAD answer.
    connection.send("HEAD / HTTP/1.1\r\n" + server.host_line() + "Connection: close\r\n\r\n");
    const auto rest = connection.read_to_close();
    EXPECT_NE(rest.find("Connection: close"), std::string::npos) << rest;
  }
  {
    RawConnection connection(server.port());
    // HTTP/1.0 without keep-alive: the answer still has an HTTP/1.1 status line, and the server
    // closes after the body.
    connection.send("GET " + server.keyed("/api/uploaded-files") + " HTTP/1.0\r\n" + server.host_line() +
                    "\r\n");
    const auto answer = connection.read_to_close();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n[]")) << answer;
  }
  {
    RawConnection connection(server.port());
    // HTTP/1.0 that asks for keep-alive has it echoed, and the connection stays for a second
    // request.
    connection.send("GET " + server.keyed("/api/uploaded-files") + " HTTP/1.0\r\n" + server.host_line() +
                    "Connection: keep-alive\r\n\r\n");
    const auto first = connection.read_until("[]");
    EXPECT_NE(first.find("Connection: keep-alive"), std::string::npos) << first;
    // This request does not ask for keep-alive, so the 404 is the last answer.
    connection.send("GET /nowhere HTTP/1.0\r\n" + server.host_line() + "\r\n");
    EXPECT_TRUE(connection.read_to_close().starts_with("HTTP/1.1 404 Not Found"));
  }
}

TEST(UploadServerConnections, CloseBadOrForeignConnectionsAndServeTheNext) {
  RunningServer server;
  {
    RawConnection http2(server.port());
    // An HTTP/2 preface is closed with no bytes at all.
    http2.send("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n");
    EXPECT_EQ(http2.read_to_close(), "") << "an HTTP/2 client gets no answer";
  }
  {
    RawConnection garbage(server.port());
    // Bytes that are not HTTP get 400 and a close, and the GET sent after them is never served.
    garbage.send("\x16\x03\x01 not http\r\n\r\nGET / HTTP/1.1\r\n\r\n");
    const auto answer = garbage.read_to_close();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request")) << answer;
    EXPECT_EQ(answer.find("HTTP/1.1 200"), std::string::npos) << "nothing after a bad request is served";
  }
  {
    RawConnection huge_head(server.port());
    // A 100,000-byte header line ends with the connection closed.
    huge_head.send("GET / HTTP/1.1\r\nX-Long: " + std::string(100'000, 'a') + "\r\n\r\n");
    EXPECT_TRUE(huge_head.closed_within(std::chrono::seconds(60)));
  }
  // After all three the server still serves new requests.
  EXPECT_EQ(server.client().get("/api/uploaded-files")->status, 200);
}

TEST(UploadServerConnections, SlowAndHalfOpenClientsTimeOutWithoutHoldingTheServer) {
  http_server::ServerOptions options;
  options.idle = std::chrono::milliseconds(300);
  options.stalled = std::chrono::milliseconds(500);
  RunningServer server(options);
  std::vector<std::unique_ptr<RawConnection>> stalled;
  // The even connections send half a head and stall, the odd ones send nothing; both must be
  // closed, by the stalled and the idle time-out in turn.
  for (int i = 0; i < 20; ++i) {
    stalled.push_back(std::make_unique<RawConnection>(server.port()));
    if (i % 2 == 0) stalled.back()->send("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Le");  // half a head
  }
  RawConnection body_stalls(server.port());
  // Declares 1000 bytes but sends only the first delimiter's start, so this one stalls in the
  // body.
  body_stalls.send("POST " + server.keyed("/upload") + " HTTP/1.1\r\n" + server.host_line() +
                   "Content-Type: " + testing::kMultipartType + "\r\nContent-Length: 1000\r\n\r\n--" +
                   std::string(testing::kBoundary));

  // Served while all 21 stalled connections are still open.
  EXPECT_EQ(server.client().get("/api/uploaded-files")->status, 200) << "others are still served";
  for (const auto& connection : stalled) EXPECT_TRUE(connection->closed_within(std::chrono::seconds(60)));
  EXPECT_TRUE(body_stalls.closed_within(std::chrono::seconds(60)));
}

TEST(UploadServerConnections, TimeOutsFollowProgressNotAge) {
  http_server::ServerOptions options;
  options.idle = 300ms;
  options.stalled = 500ms;
  RunningServer server(options);
  // Fifteen pieces 100 ms apart: three times the time-outs in all, never silent for one of them.
  const auto trickle = [](const RawConnection& connection, std::string_view bytes) {
    // Rounded up so there are never more than 15 pieces: 150 bytes give pieces of 11 and 14 sends,
    // each 100 ms apart and so under the 300 ms idle time-out.
    const auto piece = bytes.size() / 15 + 1;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      connection.send(bytes.substr(at, piece));
      std::this_thread::sleep_for(100ms);
    }
  };
  {
    RawConnection slow_head(server.port());
    trickle(slow_head, "GET " + server.keyed("/api/uploaded-files") + " HTTP/1.1\r\n" + server.host_line() +
                           "Connection: close\r\n\r\n");
    EXPECT_TRUE(slow_head.read_to_close().starts_with("HTTP/1.1 200 OK"));
  }
  const auto body = multipart_body({file_part("slow.jpg", testing::photo_bytes(3000, 's'))});
  {
    RawConnection slow_body(server.port());
    // The head goes at once and only the body is trickled, so the body's progress alone keeps the
    // connection.
    slow_body.send(server.upload_head(body.size()));
    trickle(slow_body, body);
    const auto answer = testing::parse_response(slow_body.read_to_close());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200);
  }
  ASSERT_EQ(server.saved_files().size(), 1U);
  {
    RawConnection falls_silent(server.port());
    // 2000 of the body's bytes and then silence: the stalled time-out closes the connection.
    falls_silent.send(server.upload_head(body.size()) + body.substr(0, 2000));
    EXPECT_TRUE(falls_silent.closed_within(60s));
  }
  // The upload ends with no file counted once the silence cuts it off.
  EXPECT_TRUE(testing::eventually(
      [&] { return server.log().wrote("Finished processing multipart fields. Total files: 0"); }));
  EXPECT_TRUE(server.log().wrote("Error reading file slow.jpg: Error parsing `multipart/form-data` request"));
  // The partial file of the silent upload was removed, leaving only the finished one.
  EXPECT_EQ(server.saved_files().size(), 1U) << "what arrived of the silent upload was deleted";
}

TEST(UploadServerConnections, AtTheCapTheConnectionThatWaitedLongestMakesRoom) {
  http_server::ServerOptions options;
  options.idle = 60s;
  options.max_connections = 3;
  RunningServer server(options);
  // Served once, so surely taken in, and then waiting for its next request (the server's side of
  // the answer ends a moment after the client has it).
  const auto waiting = [&] {
    auto connection = std::make_unique<RawConnection>(server.port());
    connection->send("GET " + server.keyed("/api/uploaded-files") + " HTTP/1.1\r\n" + server.host_line() +
                     "\r\n");
    // Read up to the start of the "[]" body, so the request was served.
    connection->read_until("\r\n\r\n[");
    // Gives the server time to finish its side of the answer and go back to waiting for the next
    // request.
    std::this_thread::sleep_for(200ms);
    return connection;
  };
  const auto body = multipart_body({file_part("busy.jpg", testing::photo_bytes(5000, 'b'))});
  const auto uploading = [&](std::size_t files_before) {
    auto connection = std::make_unique<RawConnection>(server.port());
    // 3000 of 5000 bytes, enough that the server has begun writing the file, which the wait below
    // confirms.
    connection->send(server.upload_head(body.size()) + body.substr(0, 3000));
    EXPECT_TRUE(testing::eventually([&] { return server.saved_files().size() == files_before + 1; }));
    return connection;
  };

  const auto oldest = waiting();
  const auto busy = uploading(0);
  const auto older = waiting();
  // With three already open, this fourth connection makes the server close one.
  const auto newest = waiting();  // the fourth: the oldest waiting one goes
  EXPECT_TRUE(oldest->closed_within(60s));
  // The upload is older than older, yet the waiting connection goes instead.
  const auto fifth = waiting();  // then the next oldest waiting one, never the upload
  EXPECT_TRUE(older->closed_within(60s));
  // The rest of the body finishes the upload with a 200.
  busy->send(body.substr(3000));
  EXPECT_TRUE(busy->read_to_close().starts_with("HTTP/1.1 200 OK"));
  // The two newest waiting connections are still open.
  EXPECT_FALSE(newest->closed_within(100ms));
  EXPECT_FALSE(fifth->closed_within(100ms));

  // When every connection is in a request, the one that went longest without progress goes.
  RunningServer full(options);
  std::vector<std::unique_ptr<RawConnection>> uploads;
  const auto start_upload = [&](std::size_t files_before) {
    uploads.push_back(std::make_unique<RawConnection>(full.port()));
    uploads.back()->send(full.upload_head(body.size()) + body.substr(0, 3000));
    EXPECT_TRUE(testing::eventually([&] { return full.saved_files().size() == files_before + 1; }));
  };
  // Three uploads, each waiting until its file appears, fill the cap of three.
  for (std::size_t i = 0; i < 3; ++i) start_upload(i);
  // The first upload now has the most recent progress, which leaves the second as the one silent
  // longest.
  uploads[0]->send("x");  // the first is heard from last
  std::this_thread::sleep_for(200ms);
  // This GET is a fourth connection and is served, so one upload makes room.
  EXPECT_EQ(full.client().get("/")->status, 200);
  EXPECT_TRUE(uploads[1]->closed_within(60s));
  // The dropped upload's file is removed, leaving two of three.
  EXPECT_TRUE(testing::eventually([&] { return full.saved_files().size() == 2; }))
      << "the dropped upload left no file";
}

TEST(UploadServerLifecycle, StopFreesThePortAtOnceAndASecondServerCannotBindItMeanwhile) {
  RunningServer first;
  auto log = std::make_shared<testing::RecordingLog>();
  // A copy of the first server's state with a log of its own, so only the second server's lines
  // are recorded.
  http_server::AppState state = first.state();
  state.log = log;
  {
    http_server::UploadServer second(state, first.port());
    const auto bound = second.wait_until_bound(std::chrono::seconds(60));
    // The port is taken, so binding fails instead of sharing it.
    ASSERT_FALSE(bound);
    EXPECT_EQ(log->out_lines(), std::vector<std::string>{"HTTP server starting on http://0.0.0.0:" +
                                                         std::to_string(first.port())});
    // The start line, then the bind error, each logged exactly once.
    EXPECT_EQ(log->err_lines(), std::vector<std::string>{"HTTP server error: Address already in use"});
  }
  EXPECT_EQ(first.client().get("/")->status, 200) << "the first server goes on";
}

TEST(UploadServerLifecycle, StopEndsEveryConnectionAtOnceAndLeavesNoUnfinishedFile) {
  http_server::ServerOptions options;
  options.idle = 60s;  // nothing but the stop closes these connections soon
  options.stalled = 60s;
  RunningServer server(options);
  RawConnection idle(server.port());
  RawConnection half_head(server.port());
  // Stopped mid-head.
  half_head.send("GET / HTTP/1.1\r\nHo");
  RawConnection uploading(server.port());
  const auto body = multipart_body({file_part("cut.jpg", std::string(100'000, 'c'))});
  uploading.send(server.upload_head(body.size()) + body.substr(0, 50'000));
  // Waits until the file exists, so the stop cuts a file in progress.
  ASSERT_TRUE(testing::eventually([&] { return server.saved_files().size() == 1; }));
  // A 4096-byte receive buffer; 40 pipelined page requests fill it, so the server is held up
  // writing answers.
  RawConnection not_reading(server.port(), 4096);
  for (int i = 0; i < 40; ++i) not_reading.send("GET / HTTP/1.1\r\n" + server.host_line() + "\r\n");

  server.server().stop();
  for (const auto* connection : {&idle, &half_head, &uploading, &not_reading}) {
    // All four close within 5 s although the time-outs are a minute, so the stop itself closed
    // them.
    EXPECT_TRUE(connection->closed_within(5s));
  }
  EXPECT_TRUE(testing::eventually([&] { return server.server().finished(); }, 5s));
  // The cut upload's partial file was removed.
  EXPECT_TRUE(server.saved_files().empty()) << "the upload cut short left no file";
  EXPECT_TRUE(testing::eventually([&] { return server.event_names().size() == 2; }, 5s));
  // The started event is followed by a failed one for the cut upload.
  EXPECT_EQ(server.event_names(), (std::vector<std::string>{"file-upload-started", "file-upload-failed"}))
      << "the page hears that the cut upload will not come";
  // The registry keeps no entry for the cut upload.
  EXPECT_TRUE(server.state().uploaded_files->copy_all().empty());
}

TEST(UploadServerLifecycle, StoppedServerRefusesNewConnectionsAndItsPortBindsAgain) {
  testing::TempXdg xdg;
  http_server::AppState state{xdg.root() / "upload", std::make_shared<http_server::UploadRegistry>(), nullptr,
                              std::make_shared<testing::RecordingLog>()};
  auto server = std::make_unique<http_server::UploadServer>(state, 0);
  const auto port = server->wait_until_bound(std::chrono::seconds(60));
  ASSERT_TRUE(port);
  {
    RawConnection kept(*port);  // a kept-alive connection does not keep the server
    kept.send("GET /api/uploaded-files?key=" + state.pairing_key +
              " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(*port) + "\r\n\r\n");
    kept.read_until("[]");
    // Stopped while a kept-alive connection is still open.
    server->stop();
    EXPECT_TRUE(kept.closed_within(std::chrono::seconds(60)));
  }
  // RawConnection throws when the connection is refused.
  EXPECT_THROW(RawConnection refused(*port), std::runtime_error);
  // The same port binds again at once.
  http_server::UploadServer again(state, *port);
  EXPECT_TRUE(again.wait_until_bound(std::chrono::seconds(60)));
  server.reset();
}

// The port refuses the very next connection after stop() returns, every time.
TEST(UploadServerLifecycle, StopReturnsOnlyOnceThePortRefusesConnections) {
  testing::TempXdg xdg;
  http_server::AppState state{xdg.root() / "upload", std::make_shared<http_server::UploadRegistry>(), nullptr,
                              std::make_shared<testing::RecordingLog>()};
  // Two hundred rounds, so a stop that sometimes returns before the port refuses would show.
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    http_server::UploadServer server(state, 0);
    const auto port = server.wait_until_bound(std::chrono::seconds(60));
    ASSERT_TRUE(port) << port.error();
    server.stop();
    ASSERT_THROW(RawConnection refused(*port), std::runtime_error);
  }
}

}  // namespace
}  // namespace velmora
