#include "printing_fixtures.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vips/vips8>

#include "support/base64.h"

namespace velmora::testing {
namespace {

// Owning handles that close Little CMS profiles and transforms when they go out of scope, so the
// profile builders release them on every return path.
struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
struct TransformDeleter {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// Grid points per input axis of each sampled table; a 3-input table holds 17 × 17 × 17 = 4913
// nodes.
constexpr int kGridPoints = 17;

// The printer's device colour for an sRGB colour, and back (both 16-bit samples).
void darken_and_warm(std::array<cmsUInt16Number, 3>& rgb) {
  // Red is scaled and lifted by 2000, so full red 65535 becomes 62292 and zero becomes 2000; green
  // and blue are only scaled down, which keeps every result inside the 16-bit range.
  rgb[0] = static_cast<cmsUInt16Number>(rgb[0] * 0.92 + 2000);
  rgb[1] = static_cast<cmsUInt16Number>(rgb[1] * 0.88);
  rgb[2] = static_cast<cmsUInt16Number>(rgb[2] * 0.80);
}
void undo_darken_and_warm(std::array<cmsUInt16Number, 3>& rgb) {
  // The inverse clamps, so device red below 2000, which the forward step never produces, maps to 0
  // instead of wrapping; 62292 returns to 65534 after truncation.
  rgb[0] = static_cast<cmsUInt16Number>(std::clamp((rgb[0] - 2000) / 0.92, 0.0, 65535.0));
  rgb[1] = static_cast<cmsUInt16Number>(std::clamp(rgb[1] / 0.88, 0.0, 65535.0));
  rgb[2] = static_cast<cmsUInt16Number>(std::clamp(rgb[2] / 0.80, 0.0, 65535.0));
}

// Lab (16-bit encoded) to device RGB.
int lab_to_device(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  // cargo is the Lab-to-sRGB transform; the grid node is converted as one pixel and then shifted
  // into the device's colours. Returning 1 lets Little CMS keep sampling, since a zero return
  // stops it.
  std::array<cmsUInt16Number, 3> rgb{};
  cmsDoTransform(cargo, in, rgb.data(), 1);
  darken_and_warm(rgb);
  std::copy(rgb.begin(), rgb.end(), out);
  return 1;
}

// Device RGB to Lab.
int device_to_lab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  // The input is copied first because in is const; cargo here is the sRGB-to-Lab transform,
  // applied after the device shift is undone.
  std::array<cmsUInt16Number, 3> rgb{in[0], in[1], in[2]};
  undo_darken_and_warm(rgb);
  cmsDoTransform(cargo, rgb.data(), out, 1);
  return 1;
}

// Lab to device RGB and back for a printer whose device values are the negative of sRGB's.
int lab_to_negative(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  // The sRGB result is inverted per channel, so sRGB white 65535 becomes device 0 and black
  // becomes 65535; negative_to_lab inverts before converting, making the two tables inverses.
  cmsDoTransform(cargo, in, out, 1);
  for (int c = 0; c < 3; ++c) out[c] = static_cast<cmsUInt16Number>(65535 - out[c]);
  return 1;
}
int negative_to_lab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const std::array<cmsUInt16Number, 3> rgb{static_cast<cmsUInt16Number>(65535 - in[0]),
                                           static_cast<cmsUInt16Number>(65535 - in[1]),
                                           static_cast<cmsUInt16Number>(65535 - in[2])};
  cmsDoTransform(cargo, rgb.data(), out, 1);
  return 1;
}

// Sampler for the CMYK-to-Lab table: lightness is the inverse of K alone, so C, M and Y have no
// effect, and a and b are held at one fixed value.
int constant_lab(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  out[0] = static_cast<cmsUInt16Number>(65535 - in[3]);
  out[1] = out[2] = 0x8080;
  return 1;
}

// Sampler for the Lab-to-CMYK table: C, M and Y are always 0 and K is the inverse of lightness, so
// the profile renders every colour with black only.
int constant_cmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
  out[0] = out[1] = out[2] = 0;
  out[3] = static_cast<cmsUInt16Number>(65535 - in[0]);
  return 1;
}

// A pipeline of one sampled table.
cmsPipeline* table(int inputs, int outputs, cmsSAMPLER16 sampler, void* cargo) {
  // The pipeline has a single CLUT stage with kGridPoints nodes per input, filled by calling the
  // sampler once per node with cargo; the caller owns the returned pipeline and hands it to
  // write_tables, which frees it.
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, inputs, outputs);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, kGridPoints, inputs, outputs, nullptr);
  cmsStageSampleCLut16bit(clut, sampler, cargo, 0);
  cmsPipelineInsertStage(pipeline, cmsAT_BEGIN, clut);
  return pipeline;
}

std::vector<std::uint8_t> save(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  // The first call, with a null buffer, only reports the size; the second writes into a buffer of
  // that size.
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  return bytes;
}

Profile output_profile(cmsColorSpaceSignature space, const char* description) {
  // A bare output-class profile from the given device space to Lab, with a D50 media white point
  // and an English description; write_tables adds its tables afterwards.
  Profile profile(cmsCreateProfilePlaceholder(nullptr));
  cmsSetProfileVersion(profile.get(), 2.1);  // tables as lut16, which takes a bare table
  cmsSetDeviceClass(profile.get(), cmsSigOutputClass);
  cmsSetColorSpace(profile.get(), space);
  cmsSetPCS(profile.get(), cmsSigLabData);
  cmsWriteTag(profile.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ());
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, "en", "US", description);
  cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, text);
  cmsMLUfree(text);
  return profile;
}

void write_tables(cmsHPROFILE profile, cmsPipeline* to_device, cmsPipeline* to_lab) {
  // B2A0 holds the Lab-to-device table and A2B0 the device-to-Lab table; both pipelines are freed
  // here, so callers must not use them afterwards.
  cmsWriteTag(profile, cmsSigBToA0Tag, to_device);
  cmsWriteTag(profile, cmsSigAToB0Tag, to_lab);
  cmsPipelineFree(to_device);
  cmsPipelineFree(to_lab);
}

void start_vips() {
  // libvips is initialised at most once per process through a function-local static; the result is
  // not checked.
  static const bool started = [] { return VIPS_INIT("velmora-test") == 0; }();
  (void)started;
}

std::string encode(const vips::VImage& image, std::string_view format) {
  void* data = nullptr;
  std::size_t size = 0;
  // write_to_buffer picks the saver from the format string and returns a glib-allocated buffer,
  // which is copied into the string and then freed with g_free.
  image.write_to_buffer(std::string(format).c_str(), &data, &size);
  std::string bytes(static_cast<const char*>(data), size);
  g_free(data);
  return bytes;
}

// An RGB printer profile whose tables go from Lab to the device through sRGB and the given samplers.
std::vector<std::uint8_t> rgb_table_profile(const char* description, cmsSAMPLER16 lab_to_rgb,
                                            cmsSAMPLER16 rgb_to_lab) {
  // The transforms serve as sampler cargo only while table() runs inside this call, so they may be
  // released when the function returns after save.
  const Profile srgb(cmsCreate_sRGBProfile());
  const Profile lab(cmsCreateLab4Profile(nullptr));
  const Transform lab_to_srgb(
      cmsCreateTransform(lab.get(), TYPE_Lab_16, srgb.get(), TYPE_RGB_16, INTENT_PERCEPTUAL, 0));
  const Transform srgb_to_lab(
      cmsCreateTransform(srgb.get(), TYPE_RGB_16, lab.get(), TYPE_Lab_16, INTENT_PERCEPTUAL, 0));
  const auto profile = output_profile(cmsSigRgbData, description);
  write_tables(profile.get(), table(3, 3, lab_to_rgb, lab_to_srgb.get()),
               table(3, 3, rgb_to_lab, srgb_to_lab.get()));
  return save(profile.get());
}

}  // namespace

// Profile whose device colour is the darkened, warmed sRGB colour, with a matching table back to
// Lab.
std::vector<std::uint8_t> make_rgb_lut_profile() {
  return rgb_table_profile("Test RGB printer", lab_to_device, device_to_lab);
}

// Profile whose device values are inverted sRGB; both directions invert, so a colour survives a
// round trip.
std::vector<std::uint8_t> make_negative_rgb_profile() {
  return rgb_table_profile("Test negative RGB printer", lab_to_negative, negative_to_lab);
}

// CMYK output profile, 3 inputs to 4 outputs toward the device and 4 to 3 back, built from
// black-only samplers that need no cargo.
std::vector<std::uint8_t> make_cmyk_profile() {
  const auto profile = output_profile(cmsSigCmykData, "Test CMYK printer");
  write_tables(profile.get(), table(3, 4, constant_cmyk, nullptr), table(4, 3, constant_lab, nullptr));
  return save(profile.get());
}

std::string encode_page(int width, int height, const std::vector<double>& samples, std::string_view format,
                        int depth) {
  start_vips();
  // A black image with one band per sample, multiplied by 0 and offset by each sample, gives a
  // flat colour: {10, 20, 30} makes every pixel 10, 20, 30.
  auto image = vips::VImage::black(width, height,
                                   vips::VImage::option()->set("bands", static_cast<int>(samples.size())))
                   .linear(std::vector<double>(samples.size(), 0.0), samples);
  // Depth 16 gives 16-bit samples and any other depth 8-bit; three or more bands are tagged as
  // colour and fewer as grey, with the tag matching the depth.
  const bool wide = depth == 16;
  const bool colour = samples.size() >= 3;
  image = image.cast(wide ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR)
              .copy(vips::VImage::option()->set(
                  "interpretation", wide ? (colour ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_GREY16)
                                         : (colour ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W)));
  return encode(image, format);
}

std::string encode_quadrant_page(int width, int height, std::string_view format) {
  start_vips();
  // xyz gives each pixel its x and y as two bands, and the comparisons give 255 or 0 masks. For
  // width 100 and height 80, red fills x < 50 and y < 40, blue fills the opposite corner, and
  // green the other two quadrants.
  const auto xy = vips::VImage::xyz(width, height);
  const int half_width = width / 2;
  const int half_height = height / 2;
  const auto left = xy[0] < half_width;
  const auto top = xy[1] < half_height;
  const auto red = left & top;
  const auto blue = (left | top) == 0;
  const auto green = (red | blue) == 0;
  // Dividing a mask by 255 gives 1 or 0, so each channel is exactly 220, 200 or 230 where lit and
  // 0 elsewhere.
  const auto image = (red / 255 * 220).bandjoin(green / 255 * 200).bandjoin(blue / 255 * 230);
  return encode(image.cast(VIPS_FORMAT_UCHAR)
                    .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)),
                format);
}

std::string encode_framed_page(int width, int height, int photo_width, int photo_height,
                               const std::vector<double>& colour, std::string_view format) {
  start_vips();
  const auto photo = vips::VImage::black(photo_width, photo_height, vips::VImage::option()->set("bands", 3))
                         .linear({0.0, 0.0, 0.0}, colour)
                         .cast(VIPS_FORMAT_UCHAR);
  // The photo is centred with integer offsets and the rest of the page filled with 255; for page
  // width 100 and photo width 61 the left margin is 19 and the right 20.
  const auto page = photo.embed((width - photo_width) / 2, (height - photo_height) / 2, width, height,
                                vips::VImage::option()
                                    ->set("extend", VIPS_EXTEND_BACKGROUND)
                                    ->set("background", std::vector<double>{255.0}));
  return encode(page.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)), format);
}

std::string encode_photo_page(int width, int height, int bands, std::string_view format, int depth) {
  start_vips();
  // Channels are scaled to the full sample range of the depth, 255 or 65535.
  const double top = depth == 16 ? 65535.0 : 255.0;
  const auto xy = vips::VImage::xyz(width, height);
  const auto grain = [&](double sigma) {
    return vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", sigma));
  };
  // Four candidate channels: horizontal, vertical and diagonal ramps with light noise, and a flat
  // mid-level channel with heavier noise; the first `bands` of them are joined in order. For width
  // 200 at depth 8, the first channel rises by 255/200 per pixel.
  std::vector<vips::VImage> channels = {
      xy[0] * (top / width) + grain(top / 20), xy[1] * (top / height) + grain(top / 20),
      (xy[0] + xy[1]) * (top / (width + height)) + grain(top / 10), xy[1] * 0 + top / 2 + grain(top / 4)};
  auto image = channels[0];
  for (int band = 1; band < bands; ++band) image = image.bandjoin(channels[band]);
  const bool colour = bands >= 3;
  const bool wide = depth == 16;
  image = image.cast(wide ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR)
              .copy(vips::VImage::option()->set(
                  "interpretation", wide ? (colour ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_GREY16)
                                         : (colour ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W)));
  return encode(image, format);
}

printing::Image decode_whole(std::string_view bytes) {
  // The whole image is decoded into one buffer of width × height × bytes per pixel, and any
  // decoder failure is thrown as runtime_error with the decoder's message.
  auto decoder = printing::decode_image({bytes.begin(), bytes.end()});
  if (!decoder) throw std::runtime_error(decoder.error());
  printing::Image image{decoder->width(), decoder->height(), decoder->layout(), {}};
  const std::size_t size = image.pixel_count() * printing::bytes_per_pixel(image.layout);
  // allocate gets the exact size and a second size of at least 4 bytes per pixel: for 100 pixels
  // at 3 bytes, 300 and 400.
  image.pixels = std::move(*printing::PixelBuffer::allocate(
      size, image.pixel_count() * std::max<std::size_t>(4, size / image.pixel_count())));
  if (auto decoded = decoder->decode_rows(image); !decoded) throw std::runtime_error(decoded.error());
  return image;
}

std::string base64_of(std::string_view bytes) {
  return base64::encode(bytes);
}

printing::PrintSettings settings_for(std::string printer, float paper_width_mm, float paper_height_mm) {
  // Only the printer, the paper size and a fixed zero border, colour mode, orientation and fit
  // mode are set; every other field keeps its default.
  printing::PrintSettings settings;
  settings.printer_name = std::move(printer);
  settings.paper_width_mm = paper_width_mm;
  settings.paper_height_mm = paper_height_mm;
  settings.border_mm = 0;
  settings.color_mode = "color";
  settings.orientation = "Portrait";
  settings.fit_mode = "fill";
  return settings;
}

Json print_args(const std::string& page, const std::string& printer, float width_mm, float height_mm) {
  // Same keys as the object form read by read_print_settings, with zero border and adjustments;
  // the page bytes are base64-encoded for imageBase64.
  return {{"imageBase64", base64_of(page)},
          {"settings",
           {{"printer_name", printer},
            {"paper_width_mm", width_mm},
            {"paper_height_mm", height_mm},
            {"border_mm", 0},
            {"color_mode", "color"},
            {"orientation", "Portrait"},
            {"fit_mode", "fill"},
            {"brightness", 0},
            {"contrast", 0},
            {"saturation", 0}}}};
}

namespace {

// Device context that writes each call it receives into the owning RecordingPrinters' calls log
// and answers from its script; it holds a reference, so the owner must outlive it.
class RecordingDevice : public platform::DeviceContext {
 public:
  explicit RecordingDevice(RecordingPrinters& owner) : owner_(owner) {}
  // DeleteDC is logged when the context is destroyed, so the log shows where the caller released
  // it; copying is deleted so one open yields one DeleteDC.
  ~RecordingDevice() override { owner_.calls.emplace_back("DeleteDC"); }
  RecordingDevice(const RecordingDevice&) = delete;
  RecordingDevice& operator=(const RecordingDevice&) = delete;

  int device_caps(platform::DeviceCap cap) override {
    owner_.calls.push_back("GetDeviceCaps(" + std::to_string(static_cast<int>(cap)) + ")");
    const auto& s = owner_.script;
    // When opened in landscape, horizontal and vertical answers swap, following the mode create_dc
    // stored; with a 600 by 1200 script the x query then answers 1200. Unscripted caps answer 0.
    const bool turned = owner_.mode.orientation == platform::Orientation::kLandscape;
    switch (cap) {
      case platform::DeviceCap::kLogPixelsX:
        return turned ? s.dpi_y : s.dpi_x;
      case platform::DeviceCap::kLogPixelsY:
        return turned ? s.dpi_x : s.dpi_y;
      case platform::DeviceCap::kHorzRes:
        return turned ? s.vert_res : s.horz_res;
      case platform::DeviceCap::kVertRes:
        return turned ? s.horz_res : s.vert_res;
      default:
        return 0;
    }
  }
  int set_map_mode(int mode) override {
    owner_.calls.push_back("SetMapMode(" + std::to_string(mode) + ")");
    return 1;
  }
  int start_doc(const platform::DocInfo& doc) override {
    owner_.calls.push_back("StartDoc(" + doc.doc_name + ")");
    return owner_.script.start_doc;
  }
  int start_page() override {
    owner_.calls.emplace_back("StartPage");
    return owner_.script.start_page;
  }
  int stretch_dib_bits(const platform::StretchBlit& blit) override {
    owner_.calls.emplace_back("StretchDIBits");
    RecordedBlit recorded{blit.destination, blit.source, blit.header, {}, {}, 0};
    // The bits arrive in bands drained until an empty one; they are concatenated and counted, and
    // the first 16 bytes are kept apart.
    for (auto band = blit.bits.next(); !band.empty(); band = blit.bits.next()) {
      recorded.bits.insert(recorded.bits.end(), band.begin(), band.end());
      ++recorded.bands;
    }
    const auto first = std::min<std::size_t>(16, recorded.bits.size());
    recorded.first_pixels.assign(recorded.bits.begin(),
                                 recorded.bits.begin() + static_cast<std::ptrdiff_t>(first));
    // The blit counts as whole only when it holds 4 bytes for every pixel of the header, whose
    // height is negated here; a 118 by 118 blit needs 55696 bytes. It is recorded even when not
    // whole, then 0 is returned; otherwise the scripted value or the source height.
    const bool whole = recorded.bits.size() == static_cast<std::size_t>(blit.header.width) *
                                                   static_cast<std::size_t>(-blit.header.height) * 4;
    owner_.blit = std::move(recorded);
    if (!whole) return 0;
    return owner_.script.stretch.value_or(blit.source.height);
  }
  int end_page() override {
    owner_.calls.emplace_back("EndPage");
    return owner_.script.end_page;
  }
  int end_doc() override {
    owner_.calls.emplace_back("EndDoc");
    return owner_.script.end_doc;
  }
  int abort_doc() override {
    owner_.calls.emplace_back("AbortDoc");
    return 1;
  }
  // The timeout is ignored and the scripted report returned at once.
  platform::JobReport follow_job(std::chrono::milliseconds) override {
    owner_.calls.emplace_back("FollowJob");
    return owner_.script.report;
  }
  std::string last_error() const override { return owner_.script.last_error; }

 private:
  RecordingPrinters& owner_;
};

}  // namespace

Result<std::vector<platform::PrinterRecord>, platform::SpoolerError> RecordingPrinters::enumerate() {
  // A scripted error takes precedence over the records.
  if (enumerate_error) return fail(*enumerate_error);
  return records;
}

std::unique_ptr<platform::DeviceContext> RecordingPrinters::create_dc(
    std::string_view device, const platform::DeviceMode& opened_with) {
  // The open is logged and the mode kept even when the open fails, so device_caps sees the
  // orientation; with opens false no context exists and no DeleteDC will follow.
  calls.push_back("CreateDC(" + std::string(device) + ")");
  mode = opened_with;
  if (!script.opens) return nullptr;
  return std::make_unique<RecordingDevice>(*this);
}

std::vector<std::string> RecordingPrinters::releases() const {
  std::vector<std::string> out;
  // Keeps only the steps that end a page, a document or a context, in the order they happened.
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(out), [](const std::string& c) {
    return c == "EndPage" || c == "EndDoc" || c == "AbortDoc" || c == "DeleteDC";
  });
  return out;
}

}  // namespace velmora::testing
