// The level's score on the play screen.
#include "game/play/ScoreDisplay.h"

#include <new>

#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "game/core/GamePlayerBase.h"
#include "game/core/GameState.h"
#include "game/core/PlayModes.h"
#include "game/play/PlayOverlays.h"

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;

namespace
{
const char kScoreValue[] = "03_Score_Value";
} // namespace

void ScoreDisplay::SetScore(int32_t score)
{
    // Only a score already written is skipped. Before the first write, or after Invalidate, even a
    // score equal to m_shown goes to the overlay.
    if (m_written && score == m_shown)
        return;
    // The overlay is looked up on every write, so it is found again after the world changes.
    BehaviourOverlay* overlay = PlayOverlayOf(FindPlayOverlayNode(kScoreValue));
    if (!overlay || !overlay->IsA(BehaviourStringOverlay::ClassNameHash()))
        return; // a world without the score keeps the next score to write
    static_cast<BehaviourStringOverlay*>(overlay)->SetTextInt(score);
    m_shown = score;
    m_written = true;
}

int32_t CurrentLevelScore()
{
    GameState* state = GameState::Instance();
    const GamePlayerBase* player = state ? state->GetActivePlayer() : nullptr;
    // With no game state or no active player, the level counts 0.
    if (!player)
        return 0;
    if (state->GetPlayMode() == kPlayModeCoach)
        return player->GetPoints();
    return player->GetPoints() + player->GetBonus();
}

ScoreDisplay* CreateScoreDisplay()
{
    // Null when allocation fails.
    return new (std::nothrow) ScoreDisplay();
}
