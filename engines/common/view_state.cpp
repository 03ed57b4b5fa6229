/*
 * Stores a view's key values and subscriptions. Null keys are ignored, as are event indices
 * outside kEvents, such as EventIndex's -1 for an unknown name.
 */
#include "engines/common/view_state.h"

namespace engines {

void ViewState::SetKey(const char* key, void* value) {
    if (key) keys[key] = value;
}

void* ViewState::Key(const char* key) const {
    if (!key) return nullptr;
    auto found = keys.find(key);
    return found == keys.end() ? nullptr : found->second;
}

void ViewState::Subscribe(int event, wkeCallback routine, void* param) {
    if (event >= 0 && event < kEventCount) subscriptions[event] = {routine, param};
}

}  // namespace engines
