#include "app/page_routes.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/slots.h"
#include "photo_db/photo_database.h"
#include "photo_db/working_copy.h"
#include "printing/image.h"
#include "printing/print_job.h"
#include "printing/print_settings.h"
#include "support/file_io.h"
#include "support/json.h"
#include "support/log.h"
#include "support/memory.h"

namespace velmora::app {

using printing::PageArea;

// The page on its way in: one at a time, the rows of its photo's area in order.
struct PageRoutes::Upload {
  std::mutex mutex;
  std::string token;
  std::uint32_t width = 0, height = 0, rows = 0;  // rows: how many of the area's have come
  PageArea area;
  std::vector<PageArea> marks;
  std::vector<std::uint8_t> rgb;

  // The rows that have come, taken: nothing awaits any more. Under the lock.
  std::vector<std::uint8_t> take() {
    token.clear();
    width = height = rows = 0;
    area = {};
    marks.clear();
    return std::exchange(rgb, {});
  }
};

namespace {

using platform::PageRequest;
using platform::PageResponse;
using platform::RespondToPage;

// The largest page the page composes: 65,535 pixels a side, 268,435,456 pixels in all.
constexpr std::uint32_t kMaxPageSide = 65535;
constexpr std::uint64_t kMaxPagePixels = std::uint64_t{16384} * 16384;
// A page's marks are eight bars; more than this many is no page's.
constexpr std::size_t kMaxMarkBars = 64;
// The stored files are at most this large (the library refuses larger ones).
constexpr std::uintmax_t kMaxPhotoBytes = std::uintmax_t{256} << 20;

// Answers the page once; a request whose work ended without an answer (a job that threw on a pool)
// is answered with an error when the last holder lets go, so the page never waits for ever.
class OnceAnswer {
 public:
  explicit OnceAnswer(RespondToPage respond) : respond_(std::move(respond)) {}
  ~OnceAnswer();
  OnceAnswer(const OnceAnswer&) = delete;
  OnceAnswer& operator=(const OnceAnswer&) = delete;
  void operator()(PageResponse answer) {
    if (std::exchange(answered_, true)) return;
    respond_(std::move(answer));
  }

 private:
  RespondToPage respond_;
  bool answered_ = false;
};

PageResponse json_answer(const Json& value, int status = 200) {
  const std::string text = dump_json(value);
  return {status, "application/json", {text.begin(), text.end()}};
}

PageResponse error_answer(int status, std::string_view text) {
  return json_answer(Json{{"error", std::string(text)}}, status);
}

// The operator reads these texts ("Print failed: ..."): the causes of a failure on the native side
// go to the log, and the answer says only what failed.
PageResponse failure_answer(std::string_view text, std::string_view cause) {
  log::err(std::string(text) + ": " + std::string(cause));
  return error_answer(500, text);
}

OnceAnswer::~OnceAnswer() {
  if (!answered_) respond_(error_answer(500, "The native side ended the request without an answer"));
}

// What the routes answer through: copies share one answer.
RespondToPage answer_once(RespondToPage respond) {
  auto once = std::make_shared<OnceAnswer>(std::move(respond));
  return [once](PageResponse answer) { (*once)(std::move(answer)); };
}

std::optional<std::uint32_t> whole_number(const PageRequest& request, const std::string& key) {
  const auto found = request.query.find(key);
  if (found == request.query.end()) return std::nullopt;
  std::uint32_t value = 0;
  const auto& text = found->second;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The part of the path after `prefix`, when it is one non-empty segment.
std::optional<std::string> segment_after(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix)) return std::nullopt;
  const auto rest = path.substr(prefix.size());
  if (rest.empty() || rest.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(rest);
}

using FileBytesAnswer = std::function<PageResponse(const std::vector<std::uint8_t>&)>;

// One of a library photo's stored files (`file` names which), read on the blocking pool; `then`
// gets its bytes there. The page names the photo by its id, never a file.
void with_stored_file(AppHandle& app, std::string id, std::string photo_db::PhotoRecord::*file,
                      std::string_view unreadable, RespondToPage respond, FileBytesAnswer then) {
  const auto slot = app.state().get<DatabaseSlot>();
  if (!slot) return respond(error_answer(500, "The photo library is not open"));
  auto& runtime = app.runtime();
  slot->lock_async(runtime.workers(), [&runtime, id = std::move(id), file,
                                       unreadable = std::string(unreadable), respond = std::move(respond),
                                       then = std::move(then)](DatabaseSlot::Lock lock) mutable {
    auto photo = lock->find_photo(id);
    lock.unlock();
    if (!photo) return respond(failure_answer("The photo library cannot be read", photo.error().text()));
    if (!*photo) return respond(error_answer(404, "No such photo in the library"));
    runtime.spawn_blocking([path = (**photo).*file, unreadable = std::move(unreadable),
                            respond = std::move(respond), then = std::move(then)] {
      const auto bytes = read_file_bytes(path, kMaxPhotoBytes);
      if (!bytes) return respond(failure_answer(unreadable, bytes.error()));
      respond(then(*bytes));
    });
  });
}

// The stored photo's own file.
void with_photo_file(AppHandle& app, std::string id, RespondToPage respond, FileBytesAnswer then) {
  with_stored_file(app, std::move(id), &photo_db::PhotoRecord::file_path, "The photo's file cannot be read",
                   std::move(respond), std::move(then));
}

// One slice of rows as raw deflate data that a later slice can follow (or that ends the stream),
// each row but the slice's first taken less the row above it, the first less `above` (if any).
struct PackedSlice {
  std::vector<std::uint8_t> deflated;
  uLong adler = 0;
  std::size_t length = 0;
  bool ok = false;
};

PackedSlice pack_slice(const std::uint8_t* rows, std::size_t length, const std::uint8_t* above,
                       std::size_t row_bytes, bool last) {
  PackedSlice slice;
  std::vector<std::uint8_t> deltas(rows, rows + length);
  for (std::size_t at = 0; at < length; ++at) {
    const std::uint8_t* up = at >= row_bytes ? rows + at - row_bytes : above ? above + at : nullptr;
    if (up) deltas[at] = static_cast<std::uint8_t>(rows[at] - *up);
  }
  slice.length = length;
  slice.adler = adler32(1, deltas.data(), static_cast<uInt>(length));
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return slice;
  slice.deflated.resize(deflateBound(&stream, static_cast<uLong>(length)) + 16);
  stream.next_in = deltas.data();
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = slice.deflated.data();
  stream.avail_out = static_cast<uInt>(slice.deflated.size());
  const int result = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  slice.ok = last ? result == Z_STREAM_END : result == Z_OK && stream.avail_in == 0;
  slice.deflated.resize(slice.deflated.size() - stream.avail_out);
  deflateEnd(&stream);
  return slice;
}

// The rows of a picture as they cross to the page: each row but the first as its difference from the
// row above (byte by byte, modulo 256), deflated in the zlib format. The web view hands an answer
// to the page in pieces of 8 KiB, slowly; a photo's rows differ little from the rows above them.
// Slices of rows are packed side by side and joined into one stream.
Result<std::vector<std::uint8_t>> packed_rows(const std::vector<std::uint8_t>& rows, std::size_t row_bytes) {
  const std::size_t row_count = rows.size() / row_bytes;
  const std::size_t slices = std::clamp<std::size_t>(
      std::thread::hardware_concurrency(), 1, std::max<std::size_t>(1, std::min<std::size_t>(8, row_count)));
  const std::size_t rows_per_slice = (row_count + slices - 1) / slices;
  std::vector<PackedSlice> packed(slices);
  {
    std::vector<std::jthread> packers;
    for (std::size_t i = 0; i < slices; ++i) {
      const std::size_t first = std::min(row_count, i * rows_per_slice),
                        end = std::min(row_count, first + rows_per_slice);
      packers.emplace_back([&, i, first, end] {
        packed[i] = pack_slice(rows.data() + first * row_bytes, (end - first) * row_bytes,
                               first > 0 ? rows.data() + (first - 1) * row_bytes : nullptr, row_bytes,
                               i + 1 == slices);
      });
    }
  }
  std::vector<std::uint8_t> out{0x78, 0x01};
  uLong adler = 1;
  for (const auto& slice : packed) {
    if (!slice.ok) return fail("the photo's pixels could not be packed");
    out.insert(out.end(), slice.deflated.begin(), slice.deflated.end());
    adler = adler32_combine(adler, slice.adler, static_cast<z_off_t>(slice.length));
  }
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(adler >> shift));
  return out;
}

// Rows padded with zeros to whole 32-bit words, so that the page undoes their deltas a word at a time.
std::vector<std::uint8_t> padded_rows(std::vector<std::uint8_t> rows, std::size_t row_bytes) {
  const std::size_t stride = (row_bytes + 3) / 4 * 4;
  if (stride == row_bytes) return rows;
  const std::size_t count = rows.size() / row_bytes;
  std::vector<std::uint8_t> padded(count * stride);
  for (std::size_t row = 0; row < count; ++row)
    std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(row * row_bytes), row_bytes,
                padded.begin() + static_cast<std::ptrdiff_t>(row * stride));
  return padded;
}

void photo_size(AppHandle& app, const std::string& id, RespondToPage respond) {
  with_photo_file(app, id, std::move(respond), [](const std::vector<std::uint8_t>& bytes) {
    const auto shown = photo_db::shown_photo(bytes);
    if (!shown) return failure_answer("The photo cannot be decoded", shown.error());
    return json_answer(
        Json{{"width", shown->size.width}, {"height", shown->size.height}, {"alpha", shown->alpha}});
  });
}

void photo_pixels(AppHandle& app, const PageRequest& request, const std::string& id, RespondToPage respond) {
  const auto x = whole_number(request, "x"), y = whole_number(request, "y");
  const auto width = whole_number(request, "width"), height = whole_number(request, "height");
  const auto to_width = whole_number(request, "to_width"), to_height = whole_number(request, "to_height");
  if (!x || !y || !width || !height || !to_width || !to_height || *x > kMaxPageSide * 4u ||
      *y > kMaxPageSide * 4u || *width > kMaxPageSide * 4u || *height > kMaxPageSide * 4u ||
      std::uint64_t{*to_width} * *to_height > kMaxPagePixels)
    return respond(error_answer(400, "The rectangle and the size must be whole numbers of pixels"));
  const photo_db::PhotoRect rect{static_cast<int>(*x), static_cast<int>(*y), static_cast<int>(*width),
                                 static_cast<int>(*height)};
  const photo_db::PixelSize size{static_cast<int>(*to_width), static_cast<int>(*to_height)};
  // A request that fits no photo is refused before the photo's file is read.
  if (const auto fits = photo_db::fits_any_photo(rect, size); !fits)
    return respond(error_answer(400, fits.error()));
  with_photo_file(app, id, std::move(respond), [rect, size](const std::vector<std::uint8_t>& bytes) {
    const auto started = std::chrono::steady_clock::now();
    auto pixels = photo_db::working_copy(bytes, rect, size);
    if (!pixels) {
      const auto& [kind, text] = pixels.error();
      if (kind == photo_db::WorkingCopyError::Kind::kDoesNotFit) return error_answer(400, text);
      return failure_answer("The photo cannot be decoded", text);
    }
    const auto made = std::chrono::steady_clock::now();
    const auto raw = pixels->size();
    const std::size_t bands = raw / (static_cast<std::size_t>(size.width) * size.height);
    const std::size_t row_bytes = static_cast<std::size_t>(size.width) * bands;
    auto packed = packed_rows(padded_rows(std::move(*pixels), row_bytes), (row_bytes + 3) / 4 * 4);
    if (!packed) return error_answer(500, packed.error());
    const auto ms = [](auto from, auto to) {
      return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
    };
    log::out("Working copy " + std::to_string(size.width) + "x" + std::to_string(size.height) + " made in " +
             ms(started, made) + " ms, " + std::to_string(raw) + " bytes packed to " +
             std::to_string(packed->size()) + " in " + ms(made, std::chrono::steady_clock::now()) + " ms");
    return PageResponse{200, "application/octet-stream", std::move(*packed)};
  });
}

// The stored thumbnail's JPEG as it is: the library's tiles decode it at their own size.
void photo_thumbnail(AppHandle& app, const std::string& id, RespondToPage respond) {
  with_stored_file(app, id, &photo_db::PhotoRecord::thumbnail_path, "The photo's thumbnail cannot be read",
                   std::move(respond), [](const std::vector<std::uint8_t>& bytes) {
                     return PageResponse{200, "image/jpeg", bytes};
                   });
}

// The photo's area of the page: where its rows lie (the whole page when the request names none).
std::optional<PageArea> area_of(const PageRequest& request, std::uint32_t width, std::uint32_t height) {
  const auto x = whole_number(request, "x"), y = whole_number(request, "y");
  const auto area_width = whole_number(request, "area_width"),
             area_height = whole_number(request, "area_height");
  if (!x && !y && !area_width && !area_height) return PageArea{0, 0, width, height};
  if (!x || !y || !area_width || !area_height || *area_width == 0 || *area_height == 0 || *x > width ||
      *y > height || *area_width > width - *x || *area_height > height - *y)
    return std::nullopt;
  return PageArea{*x, *y, *area_width, *area_height};
}

// The marks' bars, "x,y,width,height" for each, one after the other; each lies on the page.
std::optional<std::vector<PageArea>> marks_of(const PageRequest& request, std::uint32_t width,
                                              std::uint32_t height) {
  std::vector<PageArea> marks;
  const auto found = request.query.find("marks");
  if (found == request.query.end()) return marks;
  std::vector<std::uint32_t> numbers;
  std::string_view text = found->second;
  for (;;) {
    const auto comma = text.find(',');
    const auto number = text.substr(0, comma);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || error != std::errc() || end != number.data() + number.size() ||
        numbers.size() >= 4 * kMaxMarkBars)
      return std::nullopt;
    numbers.push_back(value);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (numbers.empty() || numbers.size() % 4 != 0) return std::nullopt;
  for (std::size_t i = 0; i < numbers.size(); i += 4) {
    const PageArea bar{numbers[i], numbers[i + 1], numbers[i + 2], numbers[i + 3]};
    if (bar.x > width || bar.y > height || bar.width > width - bar.x || bar.height > height - bar.y)
      return std::nullopt;
    marks.push_back(bar);
  }
  return marks;
}

PageResponse page_rows(PageRoutes::Upload& upload, PageRequest& request) {
  const auto token = request.query.find("page");
  const auto width = whole_number(request, "width"), height = whole_number(request, "height");
  const auto from = whole_number(request, "from");
  if (token == request.query.end() || token->second.empty() || !width || !height || !from || *width == 0 ||
      *height == 0 || *width > kMaxPageSide || *height > kMaxPageSide ||
      std::uint64_t{*width} * *height > kMaxPagePixels)
    return error_answer(400, "A page's rows need its token, its size and the first row's number");
  const auto area = area_of(request, *width, *height);
  const auto marks = marks_of(request, *width, *height);
  if (!area || !marks) return error_answer(400, "The photo's area and the marks must lie on the page");
  const std::size_t row_bytes = std::size_t{area->width} * 3;
  std::lock_guard guard(upload.mutex);
  if (*from == 0) {
    upload.token = token->second;
    upload.width = *width;
    upload.height = *height;
    upload.area = *area;
    upload.marks = *marks;
    upload.rows = 0;
    upload.rgb.clear();
    upload.rgb.shrink_to_fit();
    upload.rgb.reserve(row_bytes * area->height);
  } else if (upload.token != token->second || upload.width != *width || upload.height != *height ||
             upload.area != *area || upload.rows != *from) {
    return error_answer(404, "No page awaits these rows");
  }
  if (request.body.empty() || request.body.size() % row_bytes != 0 ||
      request.body.size() / row_bytes > upload.area.height - upload.rows)
    return error_answer(400, "The rows are not whole rows of the page");
  upload.rgb.insert(upload.rgb.end(), request.body.begin(), request.body.end());
  upload.rows += static_cast<std::uint32_t>(request.body.size() / row_bytes);
  return json_answer(Json{{"rows", upload.rows}});
}

void print_page(AppHandle& app, PageRoutes::Upload& upload, const PageRequest& request,
                RespondToPage respond) {
  const auto token = request.query.find("page");
  const auto settings = printing::read_print_settings(
      parse_untrusted_json({reinterpret_cast<const char*>(request.body.data()), request.body.size()}));
  if (!settings) return respond(error_answer(400, "Invalid print settings: " + settings.error()));
  std::vector<std::uint8_t> rgb;
  std::uint32_t width = 0, height = 0;
  PageArea area;
  std::vector<PageArea> marks;
  {
    std::lock_guard guard(upload.mutex);
    if (token == request.query.end() || upload.token != token->second || upload.rows != upload.area.height ||
        upload.height == 0)
      return respond(error_answer(404, "No whole page awaits printing"));
    width = upload.width;
    height = upload.height;
    area = upload.area;
    marks = std::move(upload.marks);
    rgb = upload.take();
  }
  auto& runtime = app.runtime();
  runtime.spawn([&app, &runtime, rgb = std::move(rgb), width, height, area, marks = std::move(marks),
                 settings = *settings, respond = std::move(respond)]() mutable {
    auto page = printing::laid_page(std::move(rgb), width, height, area, std::move(marks));
    if (!page) return respond(error_answer(400, "Failed to load image: " + page.error()));
    const printing::Spawn spawn = [&runtime](std::function<void()> job) {
      runtime.spawn_blocking(std::move(job));
    };
    const auto outcome =
        printing::print_page(std::move(*page), settings, app.printers(), printing::stdout_log(), spawn);
    respond(outcome ? json_answer(printing::to_json(*outcome)) : error_answer(500, outcome.error()));
  });
}

}  // namespace

PageRoutes::PageRoutes(AppHandle& app) : app_(app), upload_(std::make_shared<Upload>()) {}
PageRoutes::~PageRoutes() = default;

void PageRoutes::page_gone() {
  std::vector<std::uint8_t> rows;
  {
    std::lock_guard guard(upload_->mutex);
    rows = upload_->take();
  }
  if (rows.capacity() == 0) return;
  // Unmapping a large page takes a while: not on the page's thread.
  app_.runtime().spawn_blocking([rows = std::move(rows)]() mutable {
    std::vector<std::uint8_t>().swap(rows);
    memory::give_back_free_memory();
  });
}

void PageRoutes::serve(PageRequest request, const RespondToPage& page) {
  const auto respond = answer_once(page);
  const std::string_view path = request.path;
  const bool get = request.method == "GET", post = request.method == "POST";
  if (const auto id = segment_after(path, "/native/photo-size/"); id && get)
    return photo_size(app_, *id, respond);
  if (const auto id = segment_after(path, "/native/photo-pixels/"); id && get)
    return photo_pixels(app_, request, *id, respond);
  if (const auto id = segment_after(path, "/native/photo-thumbnail/"); id && get)
    return photo_thumbnail(app_, *id, respond);
  if (path == "/native/print-page/rows" && post) return respond(page_rows(*upload_, request));
  if (path == "/native/print-page/print" && post) return print_page(app_, *upload_, request, respond);
  respond(error_answer(404, "Not Found"));
}

}  // namespace velmora::app
