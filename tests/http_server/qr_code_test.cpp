// The address QR code, read back by a real decoder, and the address it carries.
#include "http_server/qr_code.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <spng.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>

#include "app/slots.h"
#include "server_fixture.h"
#include "support/base64.h"
#include "test_support.h"

namespace velmora {
namespace {

using http_server::SegmentMode;

TEST(AddressQrCode, DecodesToItsTextAtTheSmallestVersionWithoutAQuietZone) {
  testing::TempXdg xdg;
  // A key of the pairing key's form: 43 characters of URL-safe Base64.
  const std::string key = "Zq0-Xw9_aB3cD4eF5gH6iJ7kL8mN9oP0qR1sT2uV3wX";
  const struct {
    std::string address;
    std::uint32_t side;
  } cases[] = {{"localhost", 296}, {"192.168.1.23", 296}, {"10.0.0.1", 296}};
  for (const auto& c : cases) {
    // With no port given the text uses 9181, as the expected string shows.
    const auto text = http_server::upload_address_text(c.address, key);
    SCOPED_TRACE(text);
    EXPECT_EQ(text, "http://" + c.address + ":9181/?key=" + key);
    const auto url = http_server::qr_code_data_url(text);
    ASSERT_TRUE(url) << url.error();
    const auto image = testing::decode_qr_image(*url);
    EXPECT_EQ(image.side, c.side) << "version 5: 37 modules of 8 pixels";
    // The top-left finder pattern starts at the very first pixel: a dark ring 7 modules wide.
    EXPECT_EQ(image.at(0, 0), 0);
    // The finder's dark edge is 7 modules of 8 pixels: pixels 0 to 55 are dark, and 56 starts the
    // light separator.
    EXPECT_EQ(image.at(55, 0), 0);
    EXPECT_EQ(image.at(56, 0), 255);
    // One module in lies the light ring; two modules in, pixel 16, the dark centre starts.
    EXPECT_EQ(image.at(8, 8), 255);
    EXPECT_EQ(image.at(16, 16), 0);
    // Every pixel is pure black or white, with no grey from scaling.
    EXPECT_TRUE(std::ranges::all_of(image.pixels, [](std::uint8_t p) { return p == 0 || p == 255; }));
    EXPECT_EQ(testing::scan_qr_image(image, xdg.root()), text);
  }
}

TEST(AddressQrCode, CutsTheTextIntoTheShortestRunsOfEachMode) {
  const struct {
    std::string text;
    std::vector<SegmentMode> modes;
  } cases[] = {
      {"http://192.168.1.23:9181", {SegmentMode::kByte, SegmentMode::kAlphanumeric}},
      {"http://localhost:9181", {SegmentMode::kByte, SegmentMode::kNumeric}},
      {"0123456789012345", {SegmentMode::kNumeric}},
      {"HTTP://10.0.0.1:9181", {SegmentMode::kAlphanumeric}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<SegmentMode> modes;
    std::string joined;
    for (const auto& segment : http_server::qr_segments(c.text, 1)) {
      modes.push_back(segment.mode);
      joined += segment.text;
    }
    EXPECT_EQ(modes, c.modes);
    EXPECT_EQ(joined, c.text);
  }
}

TEST(AddressQrCode, ReportsTextThatNoVersionHolds) {
  // 3000 bytes is more than the 2,953 that the largest QR version holds in byte mode.
  const auto url = http_server::qr_code_data_url(std::string(3000, 'x'));
  ASSERT_FALSE(url);
  EXPECT_TRUE(url.error().starts_with("Failed to generate QR code: Data length = ")) << url.error();
}

TEST(LanAddress, IsTheLocalEndOfTheRouteAndLocalhostWithoutOne) {
  // A loopback destination routes over loopback, so its own address comes back; text that is not
  // an address falls back to localhost.
  EXPECT_EQ(http_server::lan_address("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(http_server::lan_address("not an address"), "localhost");

  // In a network namespace of its own the process has no route at all.
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  // Forked so unshare changes only the child's network namespace; the answer comes back through
  // the pipe.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    // Without the right to unshare, a marker string tells the parent to skip.
    const std::string answer = ::unshare(CLONE_NEWNET) == 0 ? http_server::lan_address() : "no namespace";
    (void)!::write(channel[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string answer;
  char buffer[64];
  // Reads until end of file, which comes once the child exits and its write end closes.
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof(buffer))) > 0;) answer.append(buffer, got);
  ::close(channel[0]);
  ::waitpid(child, nullptr, 0);
  if (answer == "no namespace") GTEST_SKIP() << "cannot make a network namespace here";
  EXPECT_EQ(answer, "localhost");
}

TEST(ServerQrCodeCommand, EncodesTheLanAddressAtPort9181WithANewKeyForEachStart) {
  testing::TempXdg xdg;
  testing::TestApp app;
  app::manage_server_slot(app.handle().state());
  // The server starts on port 0, yet the address carries 9181; the key is 43 URL-safe Base64
  // characters.
  const std::regex address("http://" + http_server::lan_address() + ":9181/\\?key=[A-Za-z0-9_-]{43}");
  std::vector<std::string> scanned;
  for (int start = 0; start < 2; ++start) {
    ASSERT_TRUE(testing::IsOk(app.call("start_http_server", {{"port", 0}})));
    const auto url = app.call("get_server_qr_code");
    ASSERT_TRUE(testing::IsOk(url));
    scanned.push_back(testing::scan_qr_image(testing::decode_qr_image(url->get<std::string>()), xdg.root()));
    EXPECT_TRUE(std::regex_match(scanned.back(), address)) << scanned.back();
    ASSERT_TRUE(testing::IsOk(app.call("stop_http_server")));
  }
  // The two starts must give different keys.
  EXPECT_NE(scanned[0], scanned[1]) << "every start makes a key of its own";
  // After the stop, asking for the code is an error again.
  EXPECT_TRUE(testing::IsError(app.call("get_server_qr_code"), "HTTP server not started"));
}

}  // namespace
}  // namespace velmora
