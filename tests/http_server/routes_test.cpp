// The upload server's routes, headers and connection handling, over real loopback connections.
#include <gtest/gtest.h>

#include <filesystem>

#include "http_server/upload_page.h"
#include "server_fixture.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::RawConnection;
using testing::RunningServer;

constexpr const char* kVary = "origin, access-control-request-method, access-control-request-headers";

// The headers that every answer but the preflight carries.
void expect_cors(const HttpResponse& response) {
  EXPECT_EQ(response.header("access-control-allow-origin"), "*");
  EXPECT_EQ(response.header("access-control-expose-headers"), "*");
  EXPECT_EQ(response.header("vary"), kVary);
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
    if (std::string(c.method) != "GET") request.body = "x=1";
    const auto response = client.send(request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->header("Allow"), c.allow);
    EXPECT_EQ(response->header("Content-Type"), c.content_type);
    if (c.status != 200) {
      EXPECT_EQ(response->body, "");
    }
    expect_cors(*response);
  }
  EXPECT_FALSE(server.log().wrote("Starting file upload processing..."))
      << "no request reached the upload handler";
}

TEST(UploadServerRoutes, ServeThePageAndHeadWithTheSameHeaders) {
  RunningServer server;
  const auto client = server.client();
  const auto page = client.get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, http_server::upload_page());
  const auto head = client.head("/");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->body, "");
  EXPECT_EQ(head->header("Content-Length"), std::to_string(http_server::upload_page().size()));
  for (const char* name :
       {"Content-Type", "access-control-allow-origin", "access-control-expose-headers", "vary"}) {
    EXPECT_EQ(head->header(name), page->header(name)) << name;
  }
  EXPECT_EQ(head->header_total(), page->header_total());
}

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
  EXPECT_FALSE(server.log().wrote("Starting file upload processing...")) << "the upload handler did not run";
}

TEST(UploadServerRoutes, ServeTheIconFromTheFirstPlaceThatHasOne) {
  RunningServer server;
  const auto old_cwd = fs::current_path();
  const auto cwd = server.upload_dir().parent_path() / "cwd";
  fs::create_directories(cwd);
  fs::current_path(cwd);
  const auto client = server.client();
  EXPECT_EQ(client.get("/icon.png")->status, 404);

  testing::write_file(cwd / "icon.png", "in the working directory");
  testing::write_file(cwd / "icons" / "icon.png", "in icons");
  fs::create_directories(cwd / "src" / "app" / "icons" / "icon.png");  // a directory: its read fails
  const auto icon = client.get("/icon.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->status, 200);
  EXPECT_EQ(icon->header("Content-Type"), "image/png");
  EXPECT_EQ(icon->body, "in icons");
  expect_cors(*icon);
  fs::current_path(old_cwd);
}

TEST(UploadServerConnections, KeepAliveAsEachVersionDefinesIt) {
  RunningServer server;
  {
    RawConnection connection(server.port());
    connection.send(
        "GET /api/uploaded-files HTTP/1.1\r\nHost: x\r\n\r\nGET /api/uploaded-files HTTP/1.1\r\nHost: "
        "x\r\n\r\n");
    connection.read_until("\r\n\r\n[]HTTP/1.1 200 OK\r\n");  // the first answer, then the second
    connection.send("HEAD / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const auto rest = connection.read_to_close();
    EXPECT_NE(rest.find("Connection: close"), std::string::npos) << rest;
  }
  {
    RawConnection connection(server.port());
    connection.send("GET /api/uploaded-files HTTP/1.0\r\n\r\n");
    const auto answer = connection.read_to_close();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n[]")) << answer;
  }
  {
    RawConnection connection(server.port());
    connection.send("GET /api/uploaded-files HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    const auto first = connection.read_until("[]");
    EXPECT_NE(first.find("Connection: keep-alive"), std::string::npos) << first;
    connection.send("GET /nowhere HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(connection.read_to_close().starts_with("HTTP/1.1 404 Not Found"));
  }
}

TEST(UploadServerConnections, CloseBadOrForeignConnectionsAndServeTheNext) {
  RunningServer server;
  {
    RawConnection http2(server.port());
    http2.send("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n");
    EXPECT_EQ(http2.read_to_close(), "") << "an HTTP/2 client gets no answer";
  }
  {
    RawConnection garbage(server.port());
    garbage.send("\x16\x03\x01 not http\r\n\r\nGET / HTTP/1.1\r\n\r\n");
    const auto answer = garbage.read_to_close();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request")) << answer;
    EXPECT_EQ(answer.find("HTTP/1.1 200"), std::string::npos) << "nothing after a bad request is served";
  }
  {
    RawConnection huge_head(server.port());
    huge_head.send("GET / HTTP/1.1\r\nX-Long: " + std::string(100'000, 'a') + "\r\n\r\n");
    EXPECT_TRUE(huge_head.closed_within(std::chrono::seconds(60)));
  }
  EXPECT_EQ(server.client().get("/api/uploaded-files")->status, 200);
}

TEST(UploadServerConnections, SlowAndHalfOpenClientsTimeOutWithoutHoldingTheServer) {
  http_server::ServerOptions options;
  options.idle = std::chrono::milliseconds(300);
  options.stalled = std::chrono::milliseconds(500);
  RunningServer server(options);
  std::vector<std::unique_ptr<RawConnection>> stalled;
  for (int i = 0; i < 20; ++i) {
    stalled.push_back(std::make_unique<RawConnection>(server.port()));
    if (i % 2 == 0) stalled.back()->send("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Le");  // half a head
  }
  RawConnection body_stalls(server.port());
  body_stalls.send("POST /upload HTTP/1.1\r\nContent-Type: " + testing::kMultipartType +
                   "\r\nContent-Length: 1000\r\n\r\n--" + std::string(testing::kBoundary));

  EXPECT_EQ(server.client().get("/api/uploaded-files")->status, 200) << "others are still served";
  for (const auto& connection : stalled) EXPECT_TRUE(connection->closed_within(std::chrono::seconds(60)));
  EXPECT_TRUE(body_stalls.closed_within(std::chrono::seconds(60)));
}

TEST(UploadServerLifecycle, StopFreesThePortAtOnceAndASecondServerCannotBindItMeanwhile) {
  RunningServer first;
  auto log = std::make_shared<testing::RecordingLog>();
  http_server::AppState state = first.state();
  state.log = log;
  {
    http_server::UploadServer second(state, first.port());
    const auto bound = second.wait_until_bound(std::chrono::seconds(60));
    ASSERT_FALSE(bound);
    EXPECT_EQ(log->out_lines(), std::vector<std::string>{"HTTP server starting on http://0.0.0.0:" +
                                                         std::to_string(first.port())});
    EXPECT_EQ(log->err_lines(), std::vector<std::string>{"HTTP server error: Address already in use"});
  }
  EXPECT_EQ(first.client().get("/")->status, 200) << "the first server goes on";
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
    kept.send("GET /api/uploaded-files HTTP/1.1\r\n\r\n");
    kept.read_until("[]");
    server->stop();
    EXPECT_TRUE(kept.closed_within(std::chrono::seconds(60)));
  }
  EXPECT_THROW(RawConnection refused(*port), std::runtime_error);
  http_server::UploadServer again(state, *port);
  EXPECT_TRUE(again.wait_until_bound(std::chrono::seconds(60)));
  server.reset();
}

}  // namespace
}  // namespace velmora
