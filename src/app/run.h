#pragma once

namespace velmora::app {

// Builds the application, runs its window until it closes, and answers the process's exit code.
int run(int argc, char** argv);

}  // namespace velmora::app
