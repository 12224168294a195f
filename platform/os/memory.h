#pragma once
// Blocks of whole pages taken straight from the system and given straight back, for buffers that
// may grow large for a while: their pages are taken as they are first written and go back to the
// system when the block shrinks or is freed, instead of staying with the heap.
#include <cstddef>

namespace platform {

// A block of at least size bytes, zero-filled (nullptr for 0; throws std::bad_alloc when the system
// has no room).
void* AllocatePages(std::size_t size);
// The block at block (of oldSize bytes) made newSize bytes: its first bytes kept, growth
// zero-filled, without copying the pages; it may move (nullptr for 0; throws std::bad_alloc).
void* ResizePages(void* block, std::size_t oldSize, std::size_t newSize);
void FreePages(void* block, std::size_t size);
// Gives the system the heap's free memory back (what large freed blocks left behind).
void ReleaseFreeMemory();
// From now on every heap block of at least size bytes is taken from the system on its own and
// given back when freed, rather than left in the heap of the thread that freed it (a process-wide
// setting, for a server whose requests come and go).
void GiveLargeBlocksBack(std::size_t size);
// From now on a free gives the free top of its thread's heap back to the system only once it
// passes size bytes, rather than whenever it passes the C library's small default (which a fixed
// size for large blocks leaves in place): what a request or a commit frees stays with the heap for
// the next one instead of being given back and taken again page by page; at most size bytes stay
// so at the top of each thread's heap (a process-wide setting; the heap's other free memory goes
// back through ReleaseFreeMemory).
void KeepHeapTopUpTo(std::size_t size);

}  // namespace platform
