// The streaming multipart reader: the same parts however the body is cut into pieces.
#include "http_server/multipart.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using http_server::multipart_boundary;
using http_server::MultipartParser;
using http_server::PartHeaders;

// One part as the sink saw it; ended records whether end_part followed its data.
struct ReadPart {
  std::optional<std::string> name, filename;
  std::string content;
  bool ended = false;
  bool operator==(const ReadPart&) const = default;
};

class Collector : public http_server::MultipartSink {
 public:
  // begin_part adds the entry that part_data and end_part later update through back(), so they
  // rely on it coming first.
  bool begin_part(const PartHeaders& headers) override {
    parts.push_back({headers.name, headers.filename, {}, false});
    // True tells the parser to go on; this sink accepts everything.
    return true;
  }
  bool part_data(std::string_view bytes) override {
    parts.back().content.append(bytes);
    return true;
  }
  bool end_part() override {
    parts.back().ended = true;
    return true;
  }
  std::vector<ReadPart> parts;
};

TEST(MultipartBoundary, IsReadFromFormDataTypesOnly) {
  const struct {
    const char* content_type;
    std::optional<std::string> boundary;
  } cases[] = {
      {"multipart/form-data; boundary=abc", "abc"},
      {"MULTIPART/FORM-DATA;BOUNDARY=abc", "abc"},
      {"multipart/form-data; charset=utf-8; boundary=\"a b;c\"", "a b;c"},
      {"multipart/form-data; boundary=abc; charset=utf-8", "abc"},
      {" multipart/form-data ; boundary = abc ", "abc"},
      {"multipart/form-data", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"multipart/form-data; boundary=\"unterminated", std::nullopt},
      {"multipart/form-datax; boundary=abc", std::nullopt},
      {"multipart/mixed; boundary=abc", std::nullopt},
      {"text/plain; boundary=abc", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(multipart_boundary(c.content_type), c.boundary) << c.content_type;
  // 70 characters are accepted and 71 refused, so 70 is the longest boundary taken.
  EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=" + std::string(70, 'b')),
            std::string(70, 'b'));
  EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=" + std::string(71, 'b')), std::nullopt);
}

TEST(MultipartParser, ReadsTheSamePartsHoweverTheBodyIsCut) {
  // Content that looks almost like a delimiter must pass through untouched.
  const std::string tricky = "a\r\n--b0undary\r\n--boundar\r\r\n-\r\n--bound";
  const std::string body =
      "preamble to ignore\r\n"
      "--boundary  \r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"dir/a \\\"b.jpg\"\r\n"
      "Content-Type: image/jpeg\r\n\r\n" +
      tricky +
      "\r\n--boundary\r\n"
      "content-disposition: form-data; NAME=note\r\n\r\n"
      "\r\n--boundary\r\n"
      "X-Other: 1\r\n\r\n"
      "no disposition\r\n--boundary--\r\nepilogue --boundary\r\n";
  // The filename stops at the backslash because the quoted value ends at the next quote with no
  // escapes honored; an unquoted NAME in any case still gives the name, and a part without a
  // disposition has neither.
  const std::vector<ReadPart> expected = {{"file", "dir/a \\", tricky, true},
                                          {"note", std::nullopt, "", true},
                                          {std::nullopt, std::nullopt, "no disposition", true}};
  // Pieces of 1, 2, 3 and 13 bytes cut delimiters and headers at many offsets; body.size() feeds
  // it all at once.
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{13}, body.size()}) {
    SCOPED_TRACE(piece);
    Collector collector;
    MultipartParser parser("boundary", collector);
    // The last piece may be short; substr clamps it to what is left.
    for (std::size_t at = 0; at < body.size(); at += piece) {
      ASSERT_TRUE(parser.feed(std::string_view(body).substr(at, piece)));
    }
    // The close delimiter was seen, and the epilogue after it, even one that holds the boundary,
    // adds no part.
    EXPECT_TRUE(parser.complete());
    EXPECT_FALSE(parser.in_part());
    EXPECT_EQ(collector.parts, expected);
  }
}

// Transport padding (blanks and tabs) may follow any delimiter and is ignored; a close delimiter's
// "--" comes straight after the boundary. Read whole or a byte at a time, the answer is the same.
TEST(MultipartParser, ReadsDelimiterLinesAlikeWholeAndByteByByte) {
  const struct {
    const char* name;
    std::string body;
    bool ok, complete;
  } cases[] = {
      {"a close delimiter", "--a\r\n\r\nx\r\n--a--", true, true},
      {"padding after the close delimiter", "--a\r\n\r\nx\r\n--a-- \t\r\nepilogue", true, true},
      {"padding after a delimiter", "--a \t \r\n\r\nx\r\n--a--", true, true},
      {"padding before the close delimiter's dashes", "\r\n--a  --", false, false},
      {"padding then dashes after a part", "--a\r\n\r\nx\r\n--a\t--\r\n", false, false},
      {"one dash after the boundary", "--a\r\n\r\nx\r\n--a-\r\n", false, false},
      {"padding then text", "--a  x\r\n\r\n", false, false},
  };
  for (const auto& c : cases) {
    // Each case is fed whole and then one byte at a time, and both must give the same result.
    for (const std::size_t piece : {c.body.size(), std::size_t{1}}) {
      SCOPED_TRACE(std::string(c.name) + (piece == 1 ? ", byte by byte" : ", whole"));
      Collector collector;
      MultipartParser parser("a", collector);
      bool ok = true;
      // Feeding stops at the first refusal, as a caller would stop.
      for (std::size_t at = 0; ok && at < c.body.size(); at += piece) {
        ok = parser.feed(std::string_view(c.body).substr(at, piece));
      }
      EXPECT_EQ(ok, c.ok);
      EXPECT_EQ(parser.complete(), c.complete);
      // No part stays open, even where the refusal comes on a delimiter line that follows a part's
      // data.
      EXPECT_FALSE(parser.in_part());
    }
  }
}

TEST(MultipartParser, StopsAtMalformedBodiesAndKeepsTrackOfAnOpenPart) {
  const struct {
    const char* name;
    std::string body;
    bool in_part;
  } cases[] = {
      {"a header line without a colon", "--b\r\nnot a header\r\n\r\nx\r\n--b--", false},
      {"a delimiter followed by text", "--b\r\n\r\nx\r\n--bogus\r\n", false},
      {"endless headers", "--b\r\nX: " + std::string(20'000, 'h'), false},
  };
  for (const auto& c : cases) {
    Collector collector;
    MultipartParser parser("b", collector);
    EXPECT_FALSE(parser.feed(c.body)) << c.name;
    // The failures here all come before a part opens, so none is left open.
    EXPECT_EQ(parser.in_part(), c.in_part) << c.name;
  }
  Collector collector;
  MultipartParser parser("b", collector);
  // Cut off mid-content, the body is fine so far, but the part stays open and the body is
  // incomplete.
  EXPECT_TRUE(parser.feed("--b\r\nContent-Disposition: form-data; name=file\r\n\r\nhalf a fi"));
  EXPECT_TRUE(parser.in_part()) << "a body that stops here leaves its part unfinished";
  EXPECT_FALSE(parser.complete());
}

}  // namespace
}  // namespace velmora
