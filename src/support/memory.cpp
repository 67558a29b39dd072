#include "support/memory.h"

#include <malloc.h>

namespace velmora::memory {
namespace {

constexpr int kLargeBlock = 1 << 20;

}  // namespace

void return_large_blocks_when_freed() {
  // Either setting also stops glibc from moving both limits.
  ::mallopt(M_MMAP_THRESHOLD, kLargeBlock);
  ::mallopt(M_TRIM_THRESHOLD, kLargeBlock);
}

void give_back_free_memory() {
  ::malloc_trim(0);
}

}  // namespace velmora::memory
