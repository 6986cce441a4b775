// The debug settings record and its command-line switches.
#include "framework/mode/DebugSettings.h"

#include "app/ConfigStore.h"

namespace
{
// The single record that GetDebugSettings hands out and that ApplyDebugSettings overwrites and
// then adds flag bits to.
DebugSettings g_debugSettings;

// Indexed by flag bit: entry n is the switch for bit 1 << n, matching DebugSettingsFlag. Null
// entries are skipped, so command-line switches never set those bits.
const char* const kDebugOptionNames[16] = {
    "SkipBoot",
    "SkipFrontEnd",
    "DisableSignInRequests",
    "DisableGameSave",
    "DisableControllerDisconnectWarnings",
    nullptr,
    nullptr,
    "ControlAllUsersFromOnePad",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "DisableKick",
    "DisableAchievements",
};
} // namespace

DebugSettings* GetDebugSettings()
{
    return &g_debugSettings;
}

const char* GetDebugOptionName(int32_t bit)
{
    return (bit >= 0 && bit < 16) ? kDebugOptionNames[bit] : nullptr;
}

bool IsDebugFlagSet(uint16_t flag)
{
    return (g_debugSettings.flags & flag) != 0;
}

void ApplyDebugSettings(const DebugSettings* record)
{
    // A null record keeps the current values, so only the switches apply. Passing the global
    // record itself is also left alone.
    if (record && record != &g_debugSettings)
        g_debugSettings = *record;
    for (int32_t bit = 0; bit < 16; ++bit)
    {
        int32_t position = 0;
        // Only the switch's presence is tested. Bits are ORed in and never cleared, so
        // "DisableKick" sets bit 14, giving 0x4000.
        if (kDebugOptionNames[bit] && ConfigStore::FindEntry(kDebugOptionNames[bit], &position))
            g_debugSettings.flags = uint16_t(g_debugSettings.flags | (1u << bit));
    }
    int32_t position = 0;
    if (ConfigStore::FindEntry("SkipPlayerCount", &position))
        g_debugSettings.playerCount =
            ConfigStore::GetInt("SkipPlayerCount", nullptr, g_debugSettings.playerCount);
}
