#include "printing/page_bands.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace velmora::printing {
namespace {

enum class BandState { kFree, kDecoded, kStepping, kReady };
constexpr std::size_t kNoBand = std::numeric_limits<std::size_t>::max();

}  // namespace

struct PageBands::Shared {
  struct Slot {
    Image band;
    BandState state = BandState::kFree;
    std::size_t number = kNoBand;
  };

  Shared(BandStep band_step, Spawn band_spawn) : step(std::move(band_step)), spawn(std::move(band_spawn)) {}

  const BandStep step;
  const Spawn spawn;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelLayout layout = PixelLayout::kRgb8;
  std::uint32_t band_rows = 1;
  std::size_t band_count = 0;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Slot> slots;     // band n lives in slot n % size
  std::size_t released = 0;    // bands the reader is done with: their slots take later bands
  int stepping = 0;            // bands going through the step right now
  bool decoding_over = false;  // after the last band, or at the first failure
  bool closed = false;         // the reader is gone: nothing more is done
  std::optional<std::string> error;

  Slot& slot_of(std::size_t number) { return slots[number % slots.size()]; }

  // Runs the step on band `number` if it is decoded and nobody has taken it yet; the lock is let go
  // while the step runs.
  void step_if_waiting(std::unique_lock<std::mutex>& lock, std::size_t number) {
    if (closed) return;  // the bands may be gone already
    Slot& slot = slot_of(number);
    if (slot.number != number || slot.state != BandState::kDecoded) return;
    slot.state = BandState::kStepping;
    ++stepping;
    lock.unlock();
    step(slot.band);
    lock.lock();
    slot.state = BandState::kReady;
    --stepping;
    changed.notify_all();
  }

  // Band `number` once it is finished, its step done here if no helper has started it; nothing when
  // there is no such band (past the last one, or decoding failed before it).
  Slot* finished(std::size_t number) {
    std::unique_lock lock(mutex);
    for (;;) {
      Slot& slot = slot_of(number);
      if (slot.number == number && slot.state == BandState::kReady) return &slot;
      if (slot.number == number && slot.state == BandState::kDecoded) {
        step_if_waiting(lock, number);
        continue;
      }
      if (decoding_over && slot.number != number) return nullptr;
      changed.wait(lock);
    }
  }

  void release(std::size_t number) {
    {
      const std::lock_guard lock(mutex);
      Slot& slot = slot_of(number);
      slot.state = BandState::kFree;
      slot.number = kNoBand;
      released = number + 1;
    }
    changed.notify_all();
  }

  // The band's rows in the page's layout, with room for RGBA so that the step works in place.
  Status prepare(Image& band, std::uint32_t rows) const {
    band.width = width;
    band.height = rows;
    band.layout = layout;
    const std::size_t size = band.pixel_count() * bytes_per_pixel(layout);
    if (!band.pixels.data()) {
      const std::size_t room =
          std::size_t{width} * band_rows * std::max<std::size_t>(bytes_per_pixel(layout), 4);
      auto pixels = PixelBuffer::allocate(size, room);
      if (!pixels) return fail(std::move(pixels).error());
      band.pixels = std::move(*pixels);
    }
    band.pixels.resize(size);
    return {};
  }

  void fail_decoding(std::string text) {
    const std::lock_guard lock(mutex);
    if (!error) error = std::move(text);
  }

  void end_decoding() {
    {
      const std::lock_guard lock(mutex);
      decoding_over = true;
    }
    changed.notify_all();
  }

  // The decoder thread: each band into the next free slot, offered to a helper once decoded. The
  // page, with its bytes, goes when this returns.
  static void decode(const std::shared_ptr<Shared>& self, PageDecoder page) {
    for (std::size_t number = 0; number < self->band_count; ++number) {
      Slot* slot = nullptr;
      {
        std::unique_lock lock(self->mutex);
        self->changed.wait(lock,
                           [&] { return self->closed || number < self->released + self->slots.size(); });
        if (self->closed) return;
        slot = &self->slot_of(number);
      }
      // A free slot is the decoder's alone until it is marked decoded.
      const auto top = static_cast<std::uint32_t>(number) * self->band_rows;
      auto decoded = self->prepare(slot->band, std::min(self->band_rows, self->height - top));
      if (decoded) decoded = page.decode_rows(slot->band);
      if (!decoded) return self->fail_decoding(std::move(decoded).error());
      {
        const std::lock_guard lock(self->mutex);
        slot->number = number;
        slot->state = BandState::kDecoded;
      }
      self->changed.notify_all();
      if (self->spawn) {
        self->spawn([self, number] {
          std::unique_lock lock(self->mutex);
          self->step_if_waiting(lock, number);
        });
      }
    }
  }
};

Result<std::unique_ptr<PageBands>> PageBands::start(PageDecoder page, BandStep step, Spawn spawn,
                                                    BandSizes sizes) {
  auto shared = std::make_shared<Shared>(std::move(step), std::move(spawn));
  shared->width = page.width();
  shared->height = page.height();
  shared->layout = page.layout();
  // At least four pixels a band, so that the first band shows the page's first 16 bytes.
  const std::size_t least_rows = (4 + shared->width - 1) / shared->width;
  shared->band_rows = static_cast<std::uint32_t>(
      std::clamp<std::size_t>(std::max(sizes.pixels / shared->width, least_rows), 1, shared->height));
  shared->band_count = (shared->height + shared->band_rows - 1) / shared->band_rows;
  shared->slots.resize(std::clamp<std::size_t>(sizes.in_flight, 1, shared->band_count));
  try {
    return std::unique_ptr<PageBands>(new PageBands(std::move(shared), std::move(page)));
  } catch (const std::system_error& error) {
    return fail(std::string("no thread to decode the page: ") + error.what());
  }
}

PageBands::PageBands(std::shared_ptr<Shared> shared, PageDecoder page) : shared_(std::move(shared)) {
  decoder_ = std::thread([shared = shared_, page = std::move(page)]() mutable {
    try {
      Shared::decode(shared, std::move(page));
    } catch (const std::exception& error) {  // the helpers' pool refused work: memory is gone
      shared->fail_decoding(error.what());
    }
    shared->end_decoding();
  });
}

PageBands::~PageBands() {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
  }
  shared_->changed.notify_all();
  decoder_.join();
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [&] { return shared_->stepping == 0; });
  // Helpers that start later find the page closed; the bands go now, not with the last of them.
  std::vector<Shared::Slot>().swap(shared_->slots);
}

std::uint32_t PageBands::width() const {
  return shared_->width;
}

std::uint32_t PageBands::height() const {
  return shared_->height;
}

std::span<const std::uint8_t> PageBands::next() {
  if (holding_) {
    shared_->release(handed_out_ - 1);
    holding_ = false;
  }
  Shared::Slot* slot = shared_->finished(handed_out_);
  if (!slot) {
    refused_ = handed_out_ < shared_->band_count;
    return {};
  }
  ++handed_out_;
  holding_ = true;
  return slot->band.pixels.bytes();
}

std::span<const std::uint8_t> PageBands::first() {
  if (handed_out_ > 0) return {};
  Shared::Slot* slot = shared_->finished(0);
  if (!slot) {
    refused_ = true;
    return {};
  }
  return slot->band.pixels.bytes();
}

std::optional<std::string> PageBands::error() const {
  if (!refused_) return std::nullopt;
  const std::lock_guard lock(shared_->mutex);
  return shared_->error;
}

}  // namespace velmora::printing
