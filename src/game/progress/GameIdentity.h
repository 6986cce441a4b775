// The game's identity record: who the game is, for the kernel and the framework.
#pragma once

#include <cstdint>

struct GameIdentityRecord;

// Clears the record, sets the flag byte to 0, then writes the game's values.
void FillIdentity(uint32_t languages, GameIdentityRecord* identity, uint8_t* flags);
// The one record, filled by the set-up hook.
GameIdentityRecord* GetGameIdentity();
