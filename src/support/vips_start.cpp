/*
 * Starts libvips once per process and turns off its operation cache; every later call returns the
 * outcome of the first.
 */
#include "support/vips_start.h"

#include <vips/vips.h>

namespace velmora {

Status start_vips() {
  static const bool started = [] {
    if (VIPS_INIT("velmora") != 0) return false;
    vips_cache_set_max(0);
    return true;
  }();
  if (!started) return fail("libvips could not be started");
  return {};
}

}  // namespace velmora
