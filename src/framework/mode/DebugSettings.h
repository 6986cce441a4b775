// The framework's debug settings record: flags set by command-line switches, the transition used when
// the start-up skips the front end, and the number of users enrolled automatically then.
#pragma once

#include <cstdint>

enum DebugSettingsFlag : uint16_t
{
    kDebugSkipBoot = 1u << 0,
    kDebugSkipFrontEnd = 1u << 1,
    kDebugDisableSignInRequests = 1u << 2,
    kDebugDisableGameSave = 1u << 3,
    kDebugDisableControllerDisconnectWarnings = 1u << 4,
    kDebugControlAllUsersFromOnePad = 1u << 7,
    kDebugDisableKick = 1u << 14,
    kDebugDisableAchievements = 1u << 15,
};

struct DebugSettings
{
    uint16_t flags = 0;
    int32_t transitionNumber = 9;
    int32_t playerCount = 1; // "SkipPlayerCount"
};

// The global record.
DebugSettings* GetDebugSettings();
// Copies the record into the global one (unless it is the global one), then applies the command line:
// each switch present sets its bit (a key alone is enough; bits are only set), and "SkipPlayerCount"
// sets the player count to its integer value.
void ApplyDebugSettings(const DebugSettings* record);
// The command-line switch of a flag bit (0 to 15), or null for a position nothing reads.
const char* GetDebugOptionName(int32_t bit);
bool IsDebugFlagSet(uint16_t flag);
