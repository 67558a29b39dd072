// Must not build: SQLite reaching the command layer through the photo library's public header.
#include "photo_db/photo_database.h"

[[maybe_unused]] sqlite3* leaked_connection = nullptr;
