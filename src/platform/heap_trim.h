#pragma once
// Giving the memory allocator's free pages back to the system. glibc keeps what a thread frees
// in that thread's arena, and gives back only what lies at the top of an arena by itself: the
// media back end's decoders make their frame pools (tens of MiB for a 720p video) on threads of
// their own at every start, and free them at every change of item, so without this the resident
// memory holds every arena's high-water mark.

namespace qorvel::platform {

// Returns the free whole pages inside every arena of the allocator to the system (they stay
// reserved and come back on the next allocation that needs them); true when any were returned.
// Takes each arena's lock in turn, for a few milliseconds at most: call it off the GUI thread.
bool release_free_heap();

} // namespace qorvel::platform
