/*
 * Caps glibc's malloc arenas through mallopt, which returns 1 on success.
 */
#include "platform/heap_arenas.h"

#include <malloc.h>

namespace qorvel::platform {

bool bound_heap_arenas() {
    return mallopt(M_ARENA_MAX, HEAP_ARENAS) == 1;
}

} // namespace qorvel::platform
