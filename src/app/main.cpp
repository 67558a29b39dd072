#include <cstdio>
#include <cstdlib>

#include "app/run.h"

int main(int argc, char** argv) {
  const int code = velmora::app::run(argc, argv);
  // Tasks still running when the window closes end with the process, unanswered: do not wait for
  // them in static destructors.
  std::fflush(nullptr);
  std::_Exit(code);
}
