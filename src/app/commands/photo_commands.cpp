// The photo library's commands: each reads its arguments, takes the registered database and runs
// its work while holding the database's mutex, then answers with the record or the worded error.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "app/commands/commands.h"
#include "app/slots.h"
#include "photo_db/intake.h"
#include "photo_db/photo_database.h"
#include "support/log.h"
#include "support/text.h"
#include "support/writable_directory.h"

namespace velmora::app::commands {
namespace {

namespace fs = std::filesystem;
using photo_db::DbResult;
using photo_db::PhotoDatabase;

template <class T>
Reply to_reply(std::string_view error_prefix, DbResult<T> result) {
  if (!result) return fail(std::string(error_prefix) + result.error().text());
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else {
    return Json(std::move(*result));
  }
}

// Where a holder of the database runs: on the workers, or on the blocking pool for the commands
// that store a photo, so that decoding and writing never take a worker.
enum class Pool { kWorkers, kBlocking };

// Reads the arguments described, then answers the call with `operation(database, values...)` (a
// member of the database or a function taking it first) run
// under the database's mutex; the lock is released before the answer is written. Without a
// registered database, the not-ready error. On the blocking pool the lock is asked for from there:
// a free lock runs the job there at once, a held one queues it for that pool, and no thread waits
// in either case.
template <Pool pool, class... T, class Operation>
void with_database(CommandCall& call, std::string_view error_prefix, const std::tuple<Arg<T>...>& described,
                   Operation operation) {
  with_arguments(call, described, [&](T... values) {
    const auto slot = call.state<DatabaseSlot>();
    if (!slot) return call.answer(fail(slot.error()));
    DatabaseSlot::Job job = [responder = call.responder(), error_prefix, operation = std::move(operation),
                             arguments = std::make_shared<const std::tuple<T...>>(std::move(values)...)](
                                DatabaseSlot::Lock lock) {
      answer_even_if_thrown(responder, kTaskFailed, [&] {
        auto result = std::apply([&](const T&... value) { return std::invoke(operation, *lock, value...); },
                                 *arguments);
        lock.unlock();
        responder.answer(to_reply(error_prefix, std::move(result)));
      });
    };
    auto& runtime = call.app().runtime();
    if constexpr (pool == Pool::kWorkers) {
      (*slot)->lock_async(runtime.workers(), std::move(job));
    } else {
      runtime.spawn_blocking([slot = *slot, blocking = runtime.blocking(), job = std::move(job)]() mutable {
        slot->lock_async(blocking, std::move(job));
      });
    }
  });
}

template <class... T, class Operation>
void run_locked(CommandCall& call, std::string_view error_prefix, const std::tuple<Arg<T>...>& described,
                Operation operation) {
  with_database<Pool::kWorkers>(call, error_prefix, described, std::move(operation));
}

template <class... T, class Operation>
void store_locked(CommandCall& call, std::string_view error_prefix, const std::tuple<Arg<T>...>& described,
                  Operation operation) {
  with_database<Pool::kBlocking>(call, error_prefix, described, std::move(operation));
}

constexpr std::tuple<> kNoArguments{};
constexpr auto kPhotoId = std::tuple{arg::text("photoId")};
constexpr auto kId = std::tuple{arg::text("id")};

template <class T>
constexpr auto request(Result<T> (*read)(const Json&)) {
  return std::tuple{Arg<T>{"request", read}};
}

// Opens the library in `directory`: the error text is the command's answer.
Result<PhotoDatabase> open_library_in(const fs::path& directory) {
  const fs::path database_file = directory / "photos.db";
  const fs::path photos_dir = directory / "photos";
  log::out("Initializing photo database at: " + path_text(database_file));
  log::out("Photos directory: " + path_text(photos_dir));
  std::error_code error;
  fs::create_directories(photos_dir, error);
  if (error) return fail("Failed to create photos directory: " + error.message());
  auto database = PhotoDatabase::open(database_file, photos_dir);
  if (!database) return fail("Failed to initialize photo database: " + database.error().text());
  return std::move(*database);
}

// The library lives in the first of the application's directories where it can be opened for
// writing: a folder that cannot be written, or whose database cannot (a read-only file or medium),
// passes to the next. With none left, the last failure is the answer.
Reply open_library(AppHandle& app) {
  const auto& directories = app.directories();
  const Result<fs::path> candidates[] = {directories.data(), directories.config(), directories.cache(),
                                         directories.log()};
  std::string last_resolution_error;
  std::optional<std::string> open_error;
  for (const auto& candidate : candidates) {
    if (!candidate) {
      last_resolution_error = candidate.error();
      continue;
    }
    if (!can_create_and_write(*candidate)) continue;
    auto database = open_library_in(*candidate);
    if (!database) {
      open_error = std::move(database).error();
      continue;
    }
    // A database registered earlier stays; this one is closed here.
    app.state().manage(DatabaseSlot::create(std::move(*database)));
    log::out("Photo database initialized successfully");
    return Json(nullptr);
  }
  if (open_error) return fail(std::move(*open_error));
  return fail("Failed to find writable app data directory. Last error: " + last_resolution_error);
}

// The native open dialog; this worker waits for it while other commands go on.
Json pick_photo_files(AppHandle& app) {
  const auto chosen =
      app.shell().pick_files({.title = {},
                              .filters = {{"Images",
                                           {"*.jpg", "*.jpeg", "*.png", "*.bmp", "*.gif", "*.webp", "*.tif",
                                            "*.tiff", "*.heic", "*.heif"}}},
                              .multiple = true});
  Json paths = Json::array();
  for (const auto& path : chosen) paths.push_back(path_text(path));
  return paths;
}

void init_photo_database(CommandCall& call) {
  call.answer(open_library(call.app()));
}

void get_all_photos(CommandCall& call) {
  run_locked(call, "Failed to get photos: ", kNoArguments, &PhotoDatabase::get_all_photos);
}

void upload_photo(CommandCall& call) {
  store_locked(call, "Failed to upload photo: ", request(photo_db::read_photo_upload_request),
               photo_db::store_uploaded_photo);
}

void import_photo_from_path(CommandCall& call) {
  store_locked(call, "Failed to import photo: ", std::tuple{arg::text("filePath")},
               photo_db::store_photo_file);
}

void delete_photo(CommandCall& call) {
  run_locked(call, "Failed to delete photo: ", kPhotoId, &PhotoDatabase::delete_photo);
}

void delete_all_photos(CommandCall& call) {
  run_locked(call, "Failed to delete all photos: ", kNoArguments, &PhotoDatabase::delete_all_photos);
}

void record_photo_selection(CommandCall& call) {
  run_locked(call, "Failed to record photo selection: ", kPhotoId, &PhotoDatabase::record_photo_selection);
}

void record_print_operation(CommandCall& call) {
  run_locked(call, "Failed to record print operation: ", request(photo_db::read_print_record_request),
             &PhotoDatabase::record_print_operation);
}

// Needs the database registered, but does not lock it: it only looks at a file.
void check_thumbnail_file(CommandCall& call) {
  with_arguments(call, std::tuple{arg::text("thumbnailPath")}, [&call](const std::string& path) -> Reply {
    if (const auto slot = call.state<DatabaseSlot>(); !slot) return fail(slot.error());
    return Json(photo_db::check_thumbnail_file(path));
  });
}

void debug_photo_paths(CommandCall& call) {
  run_locked(call, "Failed to get photos: ", kNoArguments, &PhotoDatabase::debug_photo_paths);
}

void select_photo_files(CommandCall& call) {
  call.answer(pick_photo_files(call.app()));
}

void get_all_frame_sizes(CommandCall& call) {
  run_locked(call, "Failed to get frame sizes: ", kNoArguments, &PhotoDatabase::get_all_frame_sizes);
}

void create_frame_size(CommandCall& call) {
  run_locked(call, "Failed to create frame size: ", request(photo_db::read_frame_size_create_request),
             &PhotoDatabase::create_frame_size);
}

void update_frame_size(CommandCall& call) {
  run_locked(call, "Failed to update frame size: ", request(photo_db::read_frame_size_update_request),
             &PhotoDatabase::update_frame_size);
}

void delete_frame_size(CommandCall& call) {
  run_locked(call, "Failed to delete frame size: ", kId, &PhotoDatabase::delete_frame_size);
}

void get_all_mat_boards(CommandCall& call) {
  run_locked(call, "Failed to get mat boards: ", kNoArguments, &PhotoDatabase::get_all_mat_boards);
}

void create_mat_board(CommandCall& call) {
  run_locked(call, "Failed to create mat board: ", request(photo_db::read_mat_board_create_request),
             &PhotoDatabase::create_mat_board);
}

void update_mat_board(CommandCall& call) {
  run_locked(call, "Failed to update mat board: ", request(photo_db::read_mat_board_update_request),
             &PhotoDatabase::update_mat_board);
}

void delete_mat_board(CommandCall& call) {
  run_locked(call, "Failed to delete mat board: ", kId, &PhotoDatabase::delete_mat_board);
}

}  // namespace

std::span<const CommandRow> photo_rows() {
  using enum CommandKind;
  static constexpr std::array kRows{
      CommandRow{18, {"init_photo_database", kTask, init_photo_database}},
      CommandRow{19, {"get_all_photos", kTask, get_all_photos}},
      CommandRow{20, {"upload_photo", kTask, upload_photo}},
      CommandRow{21, {"delete_photo", kTask, delete_photo}},
      CommandRow{22, {"delete_all_photos", kTask, delete_all_photos}},
      CommandRow{23, {"record_photo_selection", kTask, record_photo_selection}},
      CommandRow{24, {"record_print_operation", kTask, record_print_operation}},
      CommandRow{25, {"check_thumbnail_file", kTask, check_thumbnail_file}},
      CommandRow{26, {"debug_photo_paths", kTask, debug_photo_paths}},
      CommandRow{28, {"select_photo_files", kTask, select_photo_files}},
      CommandRow{29, {"import_photo_from_path", kTask, import_photo_from_path}},
      CommandRow{31, {"get_all_frame_sizes", kTask, get_all_frame_sizes}},
      CommandRow{32, {"create_frame_size", kTask, create_frame_size}},
      CommandRow{33, {"update_frame_size", kTask, update_frame_size}},
      CommandRow{34, {"delete_frame_size", kTask, delete_frame_size}},
      CommandRow{35, {"get_all_mat_boards", kTask, get_all_mat_boards}},
      CommandRow{36, {"create_mat_board", kTask, create_mat_board}},
      CommandRow{37, {"update_mat_board", kTask, update_mat_board}},
      CommandRow{38, {"delete_mat_board", kTask, delete_mat_board}},
  };
  return kRows;
}

}  // namespace velmora::app::commands
