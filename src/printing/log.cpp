/*
 * Supplies a log that passes each progress line straight to standard output.
 */
#include "printing/log.h"

#include "support/log.h"

namespace velmora::printing {

Log stdout_log() {
  return [](std::string_view line) { log::out(line); };
}

}  // namespace velmora::printing
