// Project and default settings: read by parameter hash from their data blocks, copied into globals.
#include "framework/utils/FrameworkSettings.h"

#include <cstring>

#include "registry/ReflectedParam.h"
#include "world/CFEntityClass.h"

namespace
{
// Filled only by the Apply functions, and put back to the defaults by ResetFrameworkSettings.
FrameworkSettingsGlobals g_settings;

// Indexed by row number; slot 0 is unused because the rows start at 1.
constexpr uint32_t kProjectRowHashes[18] = {0,          0x53405697, 0xE89E295A, 0x9D43DC55, 0xCDB56656,
                                            0x202D4534, 0x5C027F0D, 0xECF36B34, 0x6C68F8CD, 0x44B29868,
                                            0x848BB1EE, 0xEBC4184E, 0x691A9DDF, 0x54B7F438, 0xE018603F,
                                            0x3220AF56, 0x0ECB992C, 0x6B3780FF};
constexpr uint32_t kDefaultLevelHashes[4] = {0xE28E57E0, 0x63B46CF9, 0x30C24387, 0xC00BE197};
constexpr uint32_t kDefaultCameraHash = 0x37BA245D;
constexpr uint32_t kDefaultSelectorHashes[4] = {0x7A2C7C84, 0xD7DBA030, 0xB8E1877B, 0x4C173B3B};

// The parameter's first element when the block has it and it holds at least size bytes.
const void* FsParam(CFEntityClass* block, uint32_t hash, uint32_t size)
{
    ReflectedParam p = {};
    if (!block || !block->FindParam(hash, &p) || !p.value)
        return nullptr;
    // A parameter that reports size 0 is accepted. One that reports a non-zero size smaller than
    // the target type is ignored.
    if (p.Size() && p.Size() < size)
        return nullptr;
    return p.Element();
}

template <class T> void FsRead(CFEntityClass* block, uint32_t hash, T* out)
{
    // memcpy copies the bytes without relying on the element's alignment. A missing or too-small
    // parameter leaves *out at its default.
    if (const void* v = FsParam(block, hash, sizeof(T)))
        memcpy(out, v, sizeof(T));
}

bool FsSet(uint8_t b)
{
    // Only exactly 1 counts as set, so a byte of 2 or 255 leaves its flag clear.
    return b == 1;
}
} // namespace

const FrameworkSettingsGlobals& GetFrameworkSettings()
{
    return g_settings;
}

uint16_t GetProjectFlags()
{
    return g_settings.projectFlags;
}

void ResetFrameworkSettings()
{
    g_settings = FrameworkSettingsGlobals{};
}

ProjectSettingsData ReadProjectSettings(CFEntityClass* block)
{
    ProjectSettingsData data;
    for (int row = 1; row <= 17; ++row)
        if (row != 9)
            FsRead(block, kProjectRowHashes[row], &data.row[row]);
    // Row 9 is read as a word into projectValue rather than as a byte, so row[9] stays 0.
    FsRead(block, kProjectRowHashes[9], &data.projectValue);
    return data;
}

DefaultSettingsData ReadDefaultSettings(CFEntityClass* block)
{
    DefaultSettingsData data;
    for (int i = 0; i < 4; ++i)
    {
        FsRead(block, kDefaultLevelHashes[i], &data.levels[i]);
        FsRead(block, kDefaultSelectorHashes[i], &data.selectors[i]);
    }
    FsRead(block, kDefaultCameraHash, &data.cameraEnabled);
    return data;
}

void ApplyProjectSettings(const ProjectSettingsData& data)
{
    // Each pair is {row, bit}. Example: row 4 set on its own gives bit 7, which is flags 0x80.
    static const int8_t kRowBits[][2] = {{1, 0}, {2, 1}, {3, 2}, {4, 7}, {5, 3}, {6, 4}, {7, 5}, {15, 6}};
    uint16_t flags = 0;
    for (const auto& rb : kRowBits)
        if (FsSet(data.row[rb[0]]))
            flags = uint16_t(flags | (1u << rb[1]));
    // Rows 16 and 17 are exclusive: when both are set, only bit 8 is raised.
    if (FsSet(data.row[16]))
        flags |= 1u << 8;
    else if (FsSet(data.row[17]))
        flags |= 1u << 9;
    // When row 8 is set, bit 10 (0x400) is raised and the project value is carried across;
    // otherwise the value is cleared to 0.
    if (FsSet(data.row[8]))
    {
        flags |= 1u << 10;
        g_settings.projectValue = data.projectValue;
    }
    else
        g_settings.projectValue = 0;
    g_settings.projectFlags = flags;
    g_settings.projectBytes[0] = data.row[10];
    g_settings.projectBytes[1] = data.row[13];
    g_settings.projectBytes[2] = data.row[14];
}

int32_t MapSettingsSelector(int32_t value)
{
    static const int32_t kMap[4] = {1, 2, 3, 0};
    // Example: 2 becomes 3 and 3 becomes 0, while -1 or 7 pass through unchanged.
    return (value >= 0 && value < 4) ? kMap[value] : value;
}

void ApplyDefaultSettings(const DefaultSettingsData& data)
{
    for (int i = 0; i < 4; ++i)
        g_settings.defaultLevels[i] = data.levels[i];
    g_settings.cameraEnabled = data.cameraEnabled;
    // With the default selectors {0, 2, 0, 2}, the globals become {0, 3, 0, 3}.
    g_settings.selectors[0] = data.selectors[0];
    g_settings.selectors[1] = MapSettingsSelector(data.selectors[1]);
    g_settings.selectors[2] = data.selectors[2];
    g_settings.selectors[3] = MapSettingsSelector(data.selectors[3]);
}
