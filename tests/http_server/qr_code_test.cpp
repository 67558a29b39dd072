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

#include "app/slots.h"
#include "support/base64.h"
#include "test_support.h"

namespace velmora {
namespace {

using http_server::SegmentMode;

struct GreyImage {
  std::uint32_t side = 0;
  std::vector<std::uint8_t> pixels;
  std::uint8_t at(std::uint32_t x, std::uint32_t y) const { return pixels[y * side + x]; }
};

struct ContextFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

GreyImage decode_data_url(const std::string& url) {
  const std::string prefix = "data:image/png;base64,";
  EXPECT_TRUE(url.starts_with(prefix));
  const auto png = base64::decode(std::string_view(url).substr(prefix.size()));
  EXPECT_TRUE(png);
  const std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(0));
  spng_set_png_buffer(context.get(), png->data(), png->size());
  spng_ihdr header{};
  EXPECT_EQ(spng_get_ihdr(context.get(), &header), 0);
  EXPECT_EQ(header.color_type, SPNG_COLOR_TYPE_GRAYSCALE);
  EXPECT_EQ(header.bit_depth, 8);
  EXPECT_EQ(header.width, header.height);
  GreyImage image{header.width, std::vector<std::uint8_t>(std::size_t{header.width} * header.height)};
  EXPECT_EQ(spng_decode_image(context.get(), image.pixels.data(), image.pixels.size(), SPNG_FMT_G8, 0), 0);
  return image;
}

// What zbarimg reads in the image once it has the white border that scanners need.
std::string scan(const GreyImage& image, const std::filesystem::path& folder) {
  constexpr std::uint32_t kBorder = 32;
  const auto side = image.side + 2 * kBorder;
  std::vector<std::uint8_t> framed(std::size_t{side} * side, 255);
  for (std::uint32_t y = 0; y < image.side; ++y) {
    const auto from = static_cast<std::ptrdiff_t>(std::size_t{y} * image.side);
    const auto to = static_cast<std::ptrdiff_t>(((std::size_t{y} + kBorder) * side) + kBorder);
    std::copy_n(image.pixels.begin() + from, image.side, framed.begin() + to);
  }
  const std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{side, side, 8, SPNG_COLOR_TYPE_GRAYSCALE, 0, 0, 0};
  spng_set_ihdr(context.get(), &header);
  EXPECT_EQ(
      spng_encode_image(context.get(), framed.data(), framed.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  std::size_t size = 0;
  int error = 0;
  const std::unique_ptr<void, decltype(&std::free)> png(spng_get_png_buffer(context.get(), &size, &error),
                                                        &std::free);
  const auto path = folder / "framed.png";
  testing::write_file(path, std::string_view(static_cast<const char*>(png.get()), size));

  const std::unique_ptr<FILE, decltype(&pclose)> zbar(
      popen(("zbarimg --raw -q " + path.string()).c_str(), "r"), &pclose);
  std::string text;
  std::array<char, 256> buffer{};
  while (const auto got = std::fread(buffer.data(), 1, buffer.size(), zbar.get()))
    text.append(buffer.data(), got);
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

TEST(AddressQrCode, DecodesToItsTextAtTheSmallestVersionWithoutAQuietZone) {
  testing::TempXdg xdg;
  const struct {
    std::string address;
    std::uint32_t side;
  } cases[] = {{"localhost", 200}, {"192.168.1.23", 200}, {"10.0.0.1", 200}};
  for (const auto& c : cases) {
    const auto text = http_server::upload_address_text(c.address);
    SCOPED_TRACE(text);
    const auto url = http_server::qr_code_data_url(text);
    ASSERT_TRUE(url) << url.error();
    const auto image = decode_data_url(*url);
    EXPECT_EQ(image.side, c.side) << "version 2: 25 modules of 8 pixels";
    // The top-left finder pattern starts at the very first pixel: a dark ring 7 modules wide.
    EXPECT_EQ(image.at(0, 0), 0);
    EXPECT_EQ(image.at(55, 0), 0);
    EXPECT_EQ(image.at(56, 0), 255);
    EXPECT_EQ(image.at(8, 8), 255);
    EXPECT_EQ(image.at(16, 16), 0);
    EXPECT_TRUE(std::ranges::all_of(image.pixels, [](std::uint8_t p) { return p == 0 || p == 255; }));
    EXPECT_EQ(scan(image, xdg.root()), text);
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
  const auto url = http_server::qr_code_data_url(std::string(3000, 'x'));
  ASSERT_FALSE(url);
  EXPECT_TRUE(url.error().starts_with("Failed to generate QR code: Data length = ")) << url.error();
}

TEST(LanAddress, IsTheLocalEndOfTheRouteAndLocalhostWithoutOne) {
  EXPECT_EQ(http_server::lan_address("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(http_server::lan_address("not an address"), "localhost");

  // In a network namespace of its own the process has no route at all.
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(channel[0]);
    const std::string answer = ::unshare(CLONE_NEWNET) == 0 ? http_server::lan_address() : "no namespace";
    (void)!::write(channel[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string answer;
  char buffer[64];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof(buffer))) > 0;) answer.append(buffer, got);
  ::close(channel[0]);
  ::waitpid(child, nullptr, 0);
  if (answer == "no namespace") GTEST_SKIP() << "cannot make a network namespace here";
  EXPECT_EQ(answer, "localhost");
}

TEST(ServerQrCodeCommand, EncodesTheLanAddressAtPort9181WhateverPortTheServerHas) {
  testing::TempXdg xdg;
  testing::TestApp app;
  app.handle().state().manage(app::ServerSlot::create(std::nullopt));
  ASSERT_TRUE(testing::IsOk(app.call("start_http_server", {{"port", 0}})));
  const auto url = app.call("get_server_qr_code");
  ASSERT_TRUE(testing::IsOk(url));
  EXPECT_EQ(scan(decode_data_url(url->get<std::string>()), xdg.root()),
            "http://" + http_server::lan_address() + ":9181");
  ASSERT_TRUE(testing::IsOk(app.call("stop_http_server")));
  EXPECT_TRUE(testing::IsError(app.call("get_server_qr_code"), "HTTP server not started"));
}

}  // namespace
}  // namespace velmora
