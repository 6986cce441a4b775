// The copy of the project and default settings blocks into the framework's globals.
#pragma once

#include <cstdint>

class CFEntityClass;

// The values of "Framework_ProjectSettings" by row (1 to 17); row 9 is a word, the others one byte.
struct ProjectSettingsData
{
    uint8_t row[18] = {0, 0, 1, 1, 1, 0, 0, 1, 0, 0, 10, 32, 32, 4, 4, 0, 1, 1};
    uint32_t projectValue = 0xA; // row 9
};

// The values of "Framework_DefaultSettings": four levels, the camera flag and four selectors.
struct DefaultSettingsData
{
    float levels[4] = {0.8f, 0.8f, 0.6f, 0.8f};
    uint8_t cameraEnabled = 1;
    int32_t selectors[4] = {0, 2, 0, 2};
};

// The framework's settings globals filled from them.
struct FrameworkSettingsGlobals
{
    uint16_t projectFlags = 0;
    uint32_t projectValue = 0;
    uint8_t projectBytes[3] = {}; // rows 10, 13 and 14
    float defaultLevels[4] = {0.8f, 0.8f, 0.6f, 0.8f};
    uint8_t cameraEnabled = 1;
    int32_t selectors[4] = {};
};

const FrameworkSettingsGlobals& GetFrameworkSettings();
uint16_t GetProjectFlags();
// Back to the start-up values (tests).
void ResetFrameworkSettings();

// The block's values by parameter hash; a parameter the block lacks keeps the type's default. Null
// gives the defaults.
ProjectSettingsData ReadProjectSettings(CFEntityClass* block);
DefaultSettingsData ReadDefaultSettings(CFEntityClass* block);

// Project flags: bit 0 row 1, 1 row 2, 2 row 3, 7 row 4, 3 row 5, 4 row 6, 5 row 7, 6 row 15; bit 8 row 16,
// else bit 9 row 17; with row 8 bit 10 and the project value, else value 0. A flag counts only when its
// byte is exactly 1.
void ApplyProjectSettings(const ProjectSettingsData& data);
// Levels, camera flag, selectors 1 and 3 unchanged, 2 and 4 through MapSettingsSelector.
void ApplyDefaultSettings(const DefaultSettingsData& data);
// {0: 1, 1: 2, 2: 3, 3: 0}; any other value unchanged.
int32_t MapSettingsSelector(int32_t value);
