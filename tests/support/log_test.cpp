// The native side's log, in a child process whose standard output and error are a pipe (where the
// C library would buffer whole blocks): every line arrives whole, even when the process is killed
// right after writing it.
#include "support/log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
namespace {

// What `body`, run in a child process, writes on `fd` before the child is killed outright.
std::string written_before_a_kill(int fd, const std::function<void()>& body) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "TEST: no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_ends[1], fd);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    body();
    ::kill(::getpid(), SIGKILL);  // no exit handlers, no flushing of buffers
  }
  ::close(pipe_ends[1]);
  std::string output;
  char buffer[4096];
  while (true) {
    const auto n = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  return output;
}

TEST(Log, ALineWrittenJustBeforeACrashIsNotLost) {
  const struct {
    int fd;
    std::function<void()> write;
    std::string expected;
  } cases[] = {
      {STDOUT_FILENO, [] { log::out("Photo database initialized successfully"); },
       "Photo database initialized successfully\n"},
      {STDERR_FILENO, [] { log::err("Warning: Failed to delete photo /p.jpg: gone"); },
       "Warning: Failed to delete photo /p.jpg: gone\n"},
      {STDERR_FILENO,
       [] {
         log::err({"An asynchronous task failed: ", "std::bad_alloc"});
       },
       "An asynchronous task failed: std::bad_alloc\n"},
      {STDOUT_FILENO, [] { log::out(""); }, "\n"},
      // A text from outside cannot end its line and forge one of its own, whoever writes it.
      {STDOUT_FILENO, [] { log::out("Processing file: trickle\nFORGED line.jpg"); },
       "Processing file: trickle\\x0aFORGED line.jpg\n"},
      {STDERR_FILENO, [] { log::err("Empty file: red\x1b[31m.jpg\r"); }, "Empty file: red\\x1b[31m.jpg\\x0d\n"},
      {STDERR_FILENO,
       [] {
         log::err({"Refused: ", "two\nlines", " and \xc2\x85 next"});
       },
       "Refused: two\\x0alines and \\u0085 next\n"},
      {STDOUT_FILENO, [] { log::out(log::escaped("once\nonly")); }, "once\\x0aonly\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(written_before_a_kill(c.fd, c.write), c.expected);
}

TEST(Log, LinesFromManyThreadsStayWhole) {
  constexpr int kThreads = 8;
  constexpr int kLines = 500;
  const auto line_of = [](int thread, int line) {
    return "thread " + std::to_string(thread) + " line " + std::to_string(line) + " " +
           std::string(200, static_cast<char>('a' + thread));
  };
  const std::string output = written_before_a_kill(STDOUT_FILENO, [&] {
    std::vector<std::thread> writers;
    writers.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([t, &line_of] {
        for (int i = 0; i < kLines; ++i) log::out(line_of(t, i));
      });
    }
    for (auto& writer : writers) writer.join();
  });
  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kLines; ++i) expected.insert(line_of(t, i));
  std::istringstream lines(output);
  std::set<std::string> seen;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(expected.contains(line)) << "a broken line: " << line.substr(0, 60);
    seen.insert(line);
  }
  EXPECT_EQ(seen.size(), expected.size());
}

// A text from outside cannot end its line and forge one of its own: every control character is
// written as its code; everything else, other scripts and symbols included, as it came.
TEST(Log, EscapedTextHoldsNoControlCharacters) {
  using namespace std::string_literals;
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"IMG_0001.JPG", "IMG_0001.JPG"},
      {"a\nFake: line", "a\\x0aFake: line"},
      {"cr\rlf\r\n", "cr\\x0dlf\\x0d\\x0a"},
      {"nul\0end"s, "nul\\x00end"},
      {"tab\tbell\a esc\x1b[31m del\x7f", "tab\\x09bell\\x07 esc\\x1b[31m del\\x7f"},
      {"next line \xc2\x85 csi \xc2\x9b", "next line \\u0085 csi \\u009b"},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xb7 \xc2\xa0",
       "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xb7 \xc2\xa0"},
      {"C:\\Photos\\a.jpg", "C:\\Photos\\a.jpg"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(log::escaped(c.text), c.shown);
  }
}

}  // namespace
}  // namespace velmora
