// Tests that seed the games' generators or set the difficulty put both seeds and the difficulty back
// after them, so no test draws what an earlier one left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "game/core/GameState.h"
#include "kernel/services/qkLibraryRandom.h"
#include "kernel/services/qkSharedRandom.h"

// Both generators' states and the game state's difficulty as they were made, put back when it goes.
class RandomStateGuard
{
  public:
    RandomStateGuard()
        : m_library(qkLibraryRandomState()), m_shared(qkSharedRandomState()),
          m_difficulty(GameState::Instance()->GetDifficulty())
    {
    }
    ~RandomStateGuard()
    {
        qkSeedLibraryRandom(m_library);
        qkSeedSharedRandom(m_shared);
        GameState::Instance()->SetDifficulty(m_difficulty);
    }
    RandomStateGuard(const RandomStateGuard&) = delete;
    RandomStateGuard& operator=(const RandomStateGuard&) = delete;

  private:
    uint32_t m_library, m_shared;
    int32_t m_difficulty;
};

// A test that seeds the games' generators and sets the difficulty: both seeds and the difficulty are put
// back after it.
class SeededGameTest : public ::testing::Test
{
  protected:
    // Seeds spread over the generators' range: small seeds all start with small draws.
    static void Seed(uint32_t seed)
    {
        qkSeedLibraryRandom(seed * 2654435761u + 12345u);
        qkSeedSharedRandom(seed * 2246822519u + 54321u);
    }

  private:
    RandomStateGuard m_saved;
};
