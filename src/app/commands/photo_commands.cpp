// The photo library's commands: each reads its arguments, takes the registered database and runs
// its work while holding the database's mutex, then answers with the record or the worded error.
#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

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

Reply worded(std::string_view error_prefix, const photo_db::PhotoDbError& error) {
  return fail(std::string(error_prefix) + error.text());
}

template <class T>
Reply to_reply(std::string_view error_prefix, DbResult<T> result) {
  if (!result) return worded(error_prefix, result.error());
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else {
    return Json(std::move(*result));
  }
}

// Reads the arguments described, then answers the call with `operation(database, values...)` (a
// member of the database or a function taking it first) run on the workers under the database's
// mutex; the lock is released before the answer is written. Without a registered database, the
// not-ready error.
template <class... T, class Operation>
void run_locked(CommandCall& call, std::string_view error_prefix, const std::tuple<Arg<T>...>& described,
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
    (*slot)->lock_async(call.app().runtime().workers(), std::move(job));
  });
}

// Storing one photo, in three steps so that decoding it and writing its files never hold the
// database: with the database, its photos folder (and, for an upload the library has taken in
// already, the photo it became, which is then the answer); then, on the blocking pool and without
// the database, the photo prepared; then with the database again, its row. Photos are thus
// prepared several at once while their rows go in one at a time.
using Prepare = std::function<DbResult<photo_db::PreparedPhoto>(const photo_db::IntakePlace& place)>;

struct PhotoStoring {
  std::shared_ptr<DatabaseSlot> slot;
  boost::asio::any_io_executor blocking;
  std::string_view error_prefix;
  // For a file of the upload folder: the upload's name, kept with its row.
  std::optional<std::string> upload;
  Prepare prepare;
  Responder responder;
};

void commit_prepared(const std::shared_ptr<PhotoStoring>& storing,
                     const std::shared_ptr<photo_db::PreparedPhoto>& prepared) {
  storing->slot->lock_async(storing->blocking, [storing, prepared](DatabaseSlot::Lock lock) {
    answer_even_if_thrown(storing->responder, kTaskFailed, [&] {
      auto record = lock->commit_photo(std::move(*prepared), storing->upload);
      lock.unlock();
      storing->responder.answer(to_reply(storing->error_prefix, std::move(record)));
    });
  });
}

void store_photo(Runtime& runtime, const std::shared_ptr<DatabaseSlot>& slot, std::string_view error_prefix,
                 std::optional<std::string> upload, Prepare prepare, Responder responder) {
  auto storing = std::make_shared<PhotoStoring>(PhotoStoring{
      slot, runtime.blocking(), error_prefix, std::move(upload), std::move(prepare), std::move(responder)});
  runtime.spawn_blocking([storing] {
    storing->slot->lock_async(storing->blocking, [storing](DatabaseSlot::Lock lock) {
      answer_even_if_thrown(storing->responder, kTaskFailed, [&] {
        if (storing->upload) {
          auto taken_in = lock->photo_of_upload(*storing->upload);
          if (!taken_in || *taken_in) {
            lock.unlock();
            if (!taken_in) return storing->responder.answer(worded(storing->error_prefix, taken_in.error()));
            return storing->responder.answer(Json(std::move(**taken_in)));
          }
        }
        const photo_db::IntakePlace place = lock->intake_place();
        lock.unlock();
        auto prepared = storing->prepare(place);
        if (!prepared) return storing->responder.answer(worded(storing->error_prefix, prepared.error()));
        commit_prepared(storing, std::make_shared<photo_db::PreparedPhoto>(std::move(*prepared)));
      });
    });
  });
}

// The upload's name when the file is one the upload server saved: a file right in the upload
// folder, however the path names it.
std::optional<std::string> upload_name_of(const AppHandle& app, const fs::path& file) {
  const auto uploads = app.directories().uploads();
  if (!uploads) return std::nullopt;
  std::error_code folder_error, file_error;
  const auto folder = fs::weakly_canonical(*uploads, folder_error);
  const auto where = fs::weakly_canonical(file, file_error);
  if (folder_error || file_error || where.parent_path() != folder) return std::nullopt;
  return path_text(where.filename());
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

// The regular files of the upload folder (what the upload server saved there), by name.
std::vector<std::string> files_in_upload_folder(const AppHandle& app) {
  std::vector<std::string> names;
  const auto uploads = app.directories().uploads();
  if (!uploads) return names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(*uploads, error)) {
    const auto name = path_text(entry.path().filename());
    std::error_code not_regular;
    if (!name.starts_with('.') && entry.is_regular_file(not_regular)) names.push_back(name);
  }
  return names;
}

// How many of the upload folder's photos are taken in at once at start.
constexpr std::size_t kUploadsAtOnce = 4;

// The uploads still to take in at start, a few at a time; `done` runs once all have been tried.
struct UploadTakeIn {
  std::vector<std::string> names;
  std::size_t next = 0;
  std::size_t unfinished = 0;
  std::mutex mutex;
  std::function<void()> done;
};

void take_in_next_upload(AppHandle& app, const std::shared_ptr<DatabaseSlot>& slot,
                         const std::shared_ptr<UploadTakeIn>& take_in) {
  std::string name;
  {
    std::lock_guard guard(take_in->mutex);
    if (take_in->next == take_in->names.size()) return;
    name = take_in->names[take_in->next++];
  }
  const auto file = *app.directories().uploads() / name;
  Responder told([&app, slot, take_in, name](Reply reply) {
    if (!reply)
      log::err("Warning: the photo received as " + name + " could not be taken in: " + reply.error());
    take_in_next_upload(app, slot, take_in);
    bool last = false;
    {
      std::lock_guard guard(take_in->mutex);
      last = --take_in->unfinished == 0;
    }
    if (last) take_in->done();
  });
  store_photo(
      app.runtime(), slot, "", name,
      [file](const photo_db::IntakePlace& place) { return photo_db::prepare_photo_file(place, file); },
      std::move(told));
}

// What the upload folder holds that the library has not taken in (the uploads answered before the
// program, or its page, ended while they waited to be imported) is imported now, before the page
// first reads the library. `done` runs once that is over.
void take_in_missing_uploads(AppHandle& app, const std::shared_ptr<DatabaseSlot>& slot,
                             std::function<void()> done) {
  slot->lock_async(app.runtime().workers(), [&app, slot, done = std::move(done)](DatabaseSlot::Lock lock) {
    auto take_in = std::make_shared<UploadTakeIn>();
    take_in->done = done;
    const auto present = files_in_upload_folder(app);
    if (lock->adopts_earlier_uploads()) {
      if (auto adopted = lock->adopt_earlier_uploads(present); !adopted)
        log::err("Warning: the uploads received before could not be noted: " + adopted.error().text());
    }
    const auto taken = lock->uploads_taken_in();
    lock.unlock();
    if (!taken) {
      log::err("Warning: the uploads the library has taken in could not be read: " + taken.error().text());
      return done();
    }
    std::ranges::copy_if(present, std::back_inserter(take_in->names),
                         [&](const std::string& name) { return !taken->contains(name); });
    if (take_in->names.empty()) return done();
    log::out("Importing " + std::to_string(take_in->names.size()) +
             " photos received from phones that the library lacks");
    take_in->unfinished = take_in->names.size();
    for (std::size_t lane = 0; lane < kUploadsAtOnce; ++lane) take_in_next_upload(app, slot, take_in);
  });
}

void init_photo_database(CommandCall& call) {
  auto opened = open_library(call.app());
  if (!opened) return call.answer(std::move(opened));
  const auto slot = call.state<DatabaseSlot>();
  if (!slot) return call.answer(fail(slot.error()));
  take_in_missing_uploads(call.app(), *slot,
                          [responder = call.responder()] { responder.answer(Json(nullptr)); });
}

void get_all_photos(CommandCall& call) {
  run_locked(call, "Failed to get photos: ", kNoArguments, &PhotoDatabase::get_all_photos);
}

// Stores the photo that `prepare` makes and answers the call with it; without a registered
// database, the not-ready error.
void store_for(CommandCall& call, std::string_view error_prefix, std::optional<std::string> upload,
               Prepare prepare) {
  const auto slot = call.state<DatabaseSlot>();
  if (!slot) return call.answer(fail(slot.error()));
  store_photo(call.app().runtime(), *slot, error_prefix, std::move(upload), std::move(prepare),
              call.responder());
}

void upload_photo(CommandCall& call) {
  with_arguments(call, request(photo_db::read_photo_upload_request),
                 [&call](photo_db::PhotoUploadRequest sent) {
                   store_for(call, "Failed to upload photo: ", std::nullopt,
                             [sent = std::move(sent)](const photo_db::IntakePlace& place) {
                               return photo_db::prepare_uploaded_photo(place, sent);
                             });
                 });
}

void import_photo_from_path(CommandCall& call) {
  with_arguments(call, std::tuple{arg::text("filePath")}, [&call](const std::string& path) {
    store_for(call, "Failed to import photo: ", upload_name_of(call.app(), path),
              [file = fs::path(path)](const photo_db::IntakePlace& place) {
                return photo_db::prepare_photo_file(place, file);
              });
  });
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
