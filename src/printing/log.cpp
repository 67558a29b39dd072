#include "printing/log.h"

#include <cstdio>

namespace velmora::printing {

Log stdout_log() {
  return [](std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
}

}  // namespace velmora::printing
