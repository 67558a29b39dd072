#pragma once

#include "support/result.h"

namespace velmora {

// Starts libvips once per process, with its operation cache off: the cache keys images loaded
// from memory by the buffer's address, so it could answer for other bytes that later sit at the
// same address. Safe to call from any thread, any number of times.
Status start_vips();

}  // namespace velmora
