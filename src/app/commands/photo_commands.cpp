// The photo library's commands: each reads its arguments, takes the registered database and runs
// its work while holding the database's mutex, then answers with the record or the worded error.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "app/commands/commands.h"
#include "app/slots.h"
#include "photo_db/intake.h"
#include "photo_db/photo_database.h"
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

// Answers the call with `operation(database)` run under the database's mutex; the lock is released
// before the answer is written. Without a registered database, the not-ready error.
template <class Operation>
void run_locked(CommandCall& call, std::string_view error_prefix, Operation operation) {
  const auto slot = call.state<DatabaseSlot>();
  if (!slot) return call.answer(fail(slot.error()));
  (*slot)->lock_async(call.app().runtime().workers(),
                      [responder = call.responder(), error_prefix,
                       operation = std::move(operation)](DatabaseSlot::Lock lock) {
                        answer_even_if_thrown(responder, kTaskFailed, [&] {
                          auto result = operation(*lock);
                          { [[maybe_unused]] const auto released = std::move(lock); }
                          responder.answer(to_reply(error_prefix, std::move(result)));
                        });
                      });
}

// Stores a photo by `store(database)` on the blocking pool while holding the database's mutex, so
// photos are decoded, written and inserted one at a time. The lock is asked for from the blocking
// pool: a free lock runs the job there at once, a held one queues it for that pool, and no thread
// waits in either case.
template <class Store>
void store_locked(CommandCall& call, std::string_view error_prefix, Store store) {
  const auto slot = call.state<DatabaseSlot>();
  if (!slot) return call.answer(fail(slot.error()));
  auto& runtime = call.app().runtime();
  DatabaseSlot::Job job = [responder = call.responder(), error_prefix,
                           store = std::move(store)](DatabaseSlot::Lock lock) {
    answer_even_if_thrown(responder, kTaskFailed, [&] {
      auto result = store(*lock);
      { [[maybe_unused]] const auto released = std::move(lock); }
      responder.answer(to_reply(error_prefix, std::move(result)));
    });
  };
  runtime.spawn_blocking([slot = *slot, blocking = runtime.blocking(), job = std::move(job)]() mutable {
    slot->lock_async(blocking, std::move(job));
  });
}

// Reads the argument `key` by `reader`; on failure answers the argument error and gives nothing.
template <class T>
std::optional<T> argument(CommandCall& call, std::string_view key, Result<T> (*reader)(const Json&)) {
  auto value = call.read(key, reader);
  if (!value) {
    call.answer(fail(std::move(value).error()));
    return std::nullopt;
  }
  return std::move(*value);
}

void print_line(const std::string& line) {
  std::cout << line + "\n" << std::flush;
}

// Opens the library in `directory`: the error text is the command's answer.
Result<PhotoDatabase> open_library_in(const fs::path& directory) {
  const fs::path database_file = directory / "photos.db";
  const fs::path photos_dir = directory / "photos";
  print_line("Initializing photo database at: " + path_text(database_file));
  print_line("Photos directory: " + path_text(photos_dir));
  std::error_code error;
  fs::create_directories(photos_dir, error);
  if (error) return fail("Failed to create photos directory: " + error.message());
  auto database = PhotoDatabase::open(database_file, photos_dir);
  if (!database) return fail("Failed to initialize photo database: " + database.error().text());
  return std::move(*database);
}

}  // namespace

// The library lives in the first of the application's directories where it can be opened for
// writing: a folder that cannot be written, or whose database cannot (a read-only file or medium),
// passes to the next. With none left, the last failure is the answer.
void init_photo_database(CommandCall& call) {
  const auto& directories = call.app().directories();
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
    call.app().state().manage(DatabaseSlot::create(std::move(*database)));
    print_line("Photo database initialized successfully");
    return call.answer(Json(nullptr));
  }
  if (open_error) return call.answer(fail(std::move(*open_error)));
  call.answer(fail("Failed to find writable app data directory. Last error: " + last_resolution_error));
}

void get_all_photos(CommandCall& call) {
  run_locked(call, "Failed to get photos: ", [](PhotoDatabase& db) { return db.get_all_photos(); });
}

void upload_photo(CommandCall& call) {
  auto request = argument(call, "request", photo_db::read_photo_upload_request);
  if (!request) return;
  store_locked(call, "Failed to upload photo: ",
               [request = std::make_shared<const photo_db::PhotoUploadRequest>(std::move(*request))](
                   PhotoDatabase& db) { return photo_db::store_uploaded_photo(db, *request); });
}

void import_photo_from_path(CommandCall& call) {
  auto path = argument(call, "filePath", json_read::text);
  if (!path) return;
  store_locked(call, "Failed to import photo: ", [path = fs::path(std::move(*path))](PhotoDatabase& db) {
    return photo_db::store_photo_file(db, path);
  });
}

void delete_photo(CommandCall& call) {
  auto id = argument(call, "photoId", json_read::text);
  if (!id) return;
  run_locked(call, "Failed to delete photo: ", [id = std::move(*id)](PhotoDatabase& db) {
    return db.delete_photo(id);
  });
}

void delete_all_photos(CommandCall& call) {
  run_locked(call, "Failed to delete all photos: ", [](PhotoDatabase& db) { return db.delete_all_photos(); });
}

void record_photo_selection(CommandCall& call) {
  auto id = argument(call, "photoId", json_read::text);
  if (!id) return;
  run_locked(call, "Failed to record photo selection: ", [id = std::move(*id)](PhotoDatabase& db) {
    return db.record_photo_selection(id);
  });
}

void record_print_operation(CommandCall& call) {
  auto request = argument(call, "request", photo_db::read_print_record_request);
  if (!request) return;
  run_locked(call, "Failed to record print operation: ", [request = std::move(*request)](PhotoDatabase& db) {
    return db.record_print_operation(request);
  });
}

// Needs the database registered, but does not lock it: it only looks at a file.
void check_thumbnail_file(CommandCall& call) {
  auto path = argument(call, "thumbnailPath", json_read::text);
  if (!path) return;
  if (const auto slot = call.state<DatabaseSlot>(); !slot) return call.answer(fail(slot.error()));
  call.answer(Json(photo_db::check_thumbnail_file(*path)));
}

void debug_photo_paths(CommandCall& call) {
  run_locked(call, "Failed to get photos: ", [](PhotoDatabase& db) { return db.debug_photo_paths(); });
}

// The native open dialog; this worker waits for it while other commands go on.
void select_photo_files(CommandCall& call) {
  const auto chosen = call.app().shell().pick_files(
      {.title = {},
       .filters = {{"Images", {"*.jpg", "*.jpeg", "*.png", "*.bmp", "*.gif", "*.webp", "*.tif", "*.tiff"}}},
       .multiple = true});
  Json paths = Json::array();
  for (const auto& path : chosen) paths.push_back(path_text(path));
  call.answer(std::move(paths));
}

void get_all_frame_sizes(CommandCall& call) {
  run_locked(call, "Failed to get frame sizes: ", [](PhotoDatabase& db) { return db.get_all_frame_sizes(); });
}

void create_frame_size(CommandCall& call) {
  auto request = argument(call, "request", photo_db::read_frame_size_create_request);
  if (!request) return;
  run_locked(call, "Failed to create frame size: ", [request = std::move(*request)](PhotoDatabase& db) {
    return db.create_frame_size(request);
  });
}

void update_frame_size(CommandCall& call) {
  auto request = argument(call, "request", photo_db::read_frame_size_update_request);
  if (!request) return;
  run_locked(call, "Failed to update frame size: ", [request = std::move(*request)](PhotoDatabase& db) {
    return db.update_frame_size(request);
  });
}

void delete_frame_size(CommandCall& call) {
  auto id = argument(call, "id", json_read::text);
  if (!id) return;
  run_locked(call, "Failed to delete frame size: ", [id = std::move(*id)](PhotoDatabase& db) {
    return db.delete_frame_size(id);
  });
}

void get_all_mat_boards(CommandCall& call) {
  run_locked(call, "Failed to get mat boards: ", [](PhotoDatabase& db) { return db.get_all_mat_boards(); });
}

void create_mat_board(CommandCall& call) {
  auto request = argument(call, "request", photo_db::read_mat_board_create_request);
  if (!request) return;
  run_locked(call, "Failed to create mat board: ", [request = std::move(*request)](PhotoDatabase& db) {
    return db.create_mat_board(request);
  });
}

void update_mat_board(CommandCall& call) {
  auto request = argument(call, "request", photo_db::read_mat_board_update_request);
  if (!request) return;
  run_locked(call, "Failed to update mat board: ", [request = std::move(*request)](PhotoDatabase& db) {
    return db.update_mat_board(request);
  });
}

void delete_mat_board(CommandCall& call) {
  auto id = argument(call, "id", json_read::text);
  if (!id) return;
  run_locked(call, "Failed to delete mat board: ", [id = std::move(*id)](PhotoDatabase& db) {
    return db.delete_mat_board(id);
  });
}

}  // namespace velmora::app::commands
