// The page on its way to the device, a band of rows at a time: decoded on a thread of its own,
// each band then made ready for the device on the threads the runtime lends (or on the reader's
// own thread when none is free), and handed to the device in order. Only a few bands exist at once,
// so the memory a page takes does not grow with its size.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "platform/printers.h"
#include "printing/image.h"
#include "support/result.h"

namespace velmora::printing {

// Runs a job on another thread, some time later (the runtime's pool of blocking threads). Empty:
// the page's reader does all the work itself.
using Spawn = std::function<void(std::function<void()>)>;

// What a decoded band goes through before the device takes it, ending in 8-bit BGRA. It runs on
// several bands at once, each on its own thread, and must not fail: the band has room for RGBA.
using BandStep = std::function<void(Image& band)>;

struct BandSizes {
  std::size_t pixels = std::size_t{1} << 18;  // a band holds this many pixels, and at least one row
  std::size_t in_flight = 8;                  // bands that exist at once
};

class PageBands final : public platform::BitmapRows {
 public:
  // Starts decoding at once. Fails only when no thread can be started.
  static Result<std::unique_ptr<PageBands>> start(PageDecoder page, BandStep step, Spawn spawn,
                                                  BandSizes sizes = {});
  // Stops decoding, waits for the bands being worked on and frees every band.
  ~PageBands() override;
  PageBands(const PageBands&) = delete;
  PageBands& operator=(const PageBands&) = delete;

  std::uint32_t width() const;
  std::uint32_t height() const;

  // The next finished band (whole rows of width x 4 bytes), the first one first; empty after the
  // last, or once a band could not be decoded.
  std::span<const std::uint8_t> next() override;
  // The first band, without taking it, before next() is first called: next() still answers it.
  std::span<const std::uint8_t> first();
  // Why next() or first() answered nothing before the last band: the image library's text about the
  // band that could not be decoded. Nothing while no band was refused.
  std::optional<std::string> error() const;

 private:
  struct Shared;
  PageBands(std::shared_ptr<Shared> shared, PageDecoder page);

  std::shared_ptr<Shared> shared_;
  std::size_t handed_out_ = 0;  // bands next() has answered
  bool holding_ = false;        // the reader still reads the last of them
  bool refused_ = false;        // a band was asked for and could not be had
  std::thread decoder_;
};

}  // namespace velmora::printing
