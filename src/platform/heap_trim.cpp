#include "platform/heap_trim.h"

#include <malloc.h>

namespace qorvel::platform {

bool release_free_heap() {
    // 0: keep no free memory at the top of the main arena either.
    return malloc_trim(0) != 0;
}

} // namespace qorvel::platform
