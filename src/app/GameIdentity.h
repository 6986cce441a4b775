// The game's identity record and the hooks through which the application calls the game.
#pragma once

#include <cstdint>

class ConfigStore;

// Filled once by the game before the kernel starts; the kernel keeps its address.
struct GameIdentityRecord
{
    char studioName[32];
    char titleId[32];
    char title[32];
    char subtitle[32];
    int32_t kernelSetting;
    int32_t saveRequestValue;
    int32_t furtherSetting1;
    uint32_t supportedLanguages; // bit n: language id n
    int32_t defaultLanguage;
    int32_t furtherSetting2;
    int32_t onlineSessionSetting;
    int32_t furtherSetting3;
    uint8_t projectByte; // the framework's project settings byte, copied in at start-up
    uint8_t reserved[191];
    char secondTitle[32];
    char saveIdentification[128];
    int32_t saveStateValue;
    int32_t secondOnlineSessionSetting;
    char secondTitleId[32];
    char thirdTitleId[32];
    int32_t onlineMode;
};

// The game main object's operations, called by the application in its start-up and shut-down.
struct GameHooks
{
    // Fills the identity record and the game settings; heap size, flags and memory block may change.
    void (*setUp)(GameIdentityRecord** identity, void** settings, int32_t* heapSizeKB, uint32_t* initFlags,
                  void** memoryBlock);
    void (*configure)(ConfigStore* store);
    void (*registerClasses)();
    void (*start)();
    void (*stop)();
    void (*shutdown)();
};

// The hooks in use (null members are skipped). The table must outlive the run.
void SetGameHooks(const GameHooks* hooks);
const GameHooks* GetGameHooks();
