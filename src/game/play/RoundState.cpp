// The per-profile round state blocks.
#include "game/play/RoundState.h"

#include <cstring>
#include <new>

#include "game/core/GameState.h"

namespace
{
RoundState* g_roundStates[GameState::kProfileCount] = {};
}

void* RoundState::Instance()
{
    const int32_t profile = GameState::Instance()->GetProfileIndex();
    if (profile < 0 || profile >= GameState::kProfileCount)
        return nullptr;
    RoundState*& entry = g_roundStates[profile];
    if (!entry)
    {
        // Zeroed: a scene may read the record before a level start has written it.
        entry = new (std::nothrow) RoundState;
        if (entry)
            std::memset(entry, 0, sizeof(RoundState));
    }
    return entry;
}

void DestroyRoundStates()
{
    for (RoundState*& entry : g_roundStates)
    {
        delete entry;
        entry = nullptr;
    }
}
