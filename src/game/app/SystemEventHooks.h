// The kernel's system events the game listens to, from the boot mode's push to the clean-up. Only the
// memory-card change does anything: it asks the users to sign in again.
#pragma once

#include <cstdint>

class NamedEventHook;

constexpr int32_t kSystemEventHookCount = 8;

// "_PadChange", "_MemCardChange", "_Resume", "_Power", "_NetworkError", "_MotionControl", "_Reset",
// "_DiskError", in that order; existing hooks are replaced.
void CreateSystemEventHooks();
void DestroySystemEventHooks();
// The hook of that place in the order above, or null.
NamedEventHook* GetSystemEventHook(int32_t index);
// The disk-error kind the framework reacts to (and no other).
constexpr int32_t kDiskErrorKindReacted = 5;
