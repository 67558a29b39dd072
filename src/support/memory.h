// The process's heap, and what it gives back to the system once large buffers are freed.
#pragma once

namespace velmora::memory {

// Sets glibc's allocator so that large buffers go back to the system when they are freed: a block
// of a megabyte or more is mapped on its own, and what lies free above a megabyte at the top of an
// arena is returned. Left to itself, glibc raises both limits each time a large block is freed (up
// to 32 and 64 MiB), and every thread's arena then keeps up to that much for ever: each thread
// that once held a slice of a working copy, a request's body or a band of a page. Call it once,
// before other threads start.
void return_large_blocks_when_freed();

// Gives the free memory between the blocks still in use back to the system, after work that freed
// much of it.
void give_back_free_memory();

}  // namespace velmora::memory
