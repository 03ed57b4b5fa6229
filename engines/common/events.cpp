/*
 * Finds an event's place in kEvents by comparing each entry's subscribing function name in turn.
 */
#include "engines/common/events.h"

#include <cstring>

namespace engines {

int EventIndex(const char* function) {
    for (int i = 0; i < kEventCount; ++i)
        if (std::strcmp(kEvents[i].function, function) == 0) return i;
    return -1;
}

}  // namespace engines
