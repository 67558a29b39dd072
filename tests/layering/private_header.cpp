// Must not build: the command layer reaching a private header of the photo library.
#include "photo_db/sqlite.h"
