#pragma once
// How many heaps the memory allocator keeps for the threads. glibc gives a thread that first
// allocates a heap (arena) of its own, up to eight per core, and reserves 64 MiB of address
// space for each: with the media back end's dozens of threads a 720p video took the player past
// 4 GiB of address space (at 210 MiB resident), so under a cap on it (`ulimit -v`) the decoders'
// mappings, contexts and threads failed. The threads share a few heaps instead.

namespace qorvel::platform {

// The most heaps the allocator keeps: the GUI thread's, and three that the decoding, sound and
// spectrum threads share.
inline constexpr int HEAP_ARENAS = 4;

// Bounds the allocator's heaps to HEAP_ARENAS; true when it took the setting. Called first in
// main(), before any thread starts: a heap once made stays.
bool bound_heap_arenas();

} // namespace qorvel::platform
