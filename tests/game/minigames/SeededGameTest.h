// A test that seeds the games' generators and sets the difficulty: both seeds and the difficulty are put
// back after it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "game/core/GameState.h"
#include "kernel/services/qkLibraryRandom.h"
#include "kernel/services/qkSharedRandom.h"

class SeededGameTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_library = qkLibraryRandomState();
        m_shared = qkSharedRandomState();
        m_difficulty = GameState::Instance()->GetDifficulty();
    }
    void TearDown() override
    {
        qkSeedLibraryRandom(m_library);
        qkSeedSharedRandom(m_shared);
        GameState::Instance()->SetDifficulty(m_difficulty);
    }
    // Seeds spread over the generators' range: small seeds all start with small draws.
    static void Seed(uint32_t seed)
    {
        qkSeedLibraryRandom(seed * 2654435761u + 12345u);
        qkSeedSharedRandom(seed * 2246822519u + 54321u);
    }

  private:
    uint32_t m_library = 1, m_shared = 1;
    int32_t m_difficulty = 0;
};
