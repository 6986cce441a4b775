// The game's main object: the application core reaches its operations through the six game hooks, at
// fixed points of start-up and shut-down.
#pragma once

#include <cstddef>
#include <cstdint>

class ConfigStore;
struct GameIdentityRecord;

class GameApplication
{
  public:
    virtual ~GameApplication() = default;

    // The identity record and its flag byte, then the platform's and the game's set-up.
    virtual void Configure(GameIdentityRecord** identity, uint8_t** flags);
    // The desktop size and full screen over whatever the command line gave.
    virtual void ApplyDisplayOverrides(ConfigStore* store);
    // The framework's classes and tables, then the engine modules' and the game's.
    virtual void Start();
    // The online client, the title with the user's id, then the boot-load mode.
    virtual void PushBootMode();
    virtual void BeforeShutdown();
    // Frees what registration and start made; 1.
    virtual int Cleanup();

    virtual void FillIdentity(GameIdentityRecord** identity, uint8_t** flags);
    virtual void PlatformSetUp();
    virtual void SetUp();
    virtual void RegisterClasses();
};

// The one instance, made on first use.
GameApplication* GetGameApplication();

// The title cut so that the user's decimal id always fits after it, then the id appended; 32 bytes with
// the terminator at most. `out` holds `size` bytes.
void FormatUserTitle(char* out, size_t size, const char* title, uint32_t userId);
