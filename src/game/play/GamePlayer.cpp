// The game's players.
#include "game/play/GamePlayer.h"

#include <algorithm>

#include "display/qdDisplayState.h"
#include "game/core/GameState.h"
#include "game/play/GameInput.h"
#include "game/play/ScreenViewInterface.h"

namespace
{
// Null without game input or for an index outside 0..7.
const ControllerRecord* PlayerRecord(int32_t index)
{
    GameInput* input = GetGameInput();
    return input ? input->GetRecord(index) : nullptr;
}

// A pointer coordinate normalised to the display, in the measure the view normalises its points in: display
// pixels (the view's origin among them) over the view's size.
float OverViewSize(float v, uint16_t displaySize, uint32_t viewSize)
{
    // A zero size leaves v unchanged. Otherwise, a pointer at 0.5 on a 1920-wide display is pixel
    // 960, which over a 1600-wide view gives 0.6.
    if (!displaySize || !viewSize)
        return v;
    return v * float(displaySize) / float(viewSize);
}
} // namespace

bool InputPlayer::IsSelectPressed() const
{
    return WasPressed(kGameButtonSelect);
}

bool InputPlayer::IsPointerInRect(const PointerRect& rect) const
{
    GameInput* input = GetGameInput();
    if (!input || !PlayerRecord(m_inputIndex))
        return false;
    float p[2];
    input->GetPointer(p, m_inputIndex);
    const float halfW = rect.width * 0.5f, halfH = rect.height * 0.5f;
    return rect.centreX - halfW <= p[0] && p[0] <= rect.centreX + halfW && rect.centreY - halfH <= p[1] &&
           p[1] <= rect.centreY + halfH;
}

bool GamePlayer::IsHeld(uint32_t mask) const
{
    // Without a record, every button query answers false.
    const ControllerRecord* record = PlayerRecord(m_inputIndex);
    return record && record->IsHeld(mask);
}

bool GamePlayer::WasPressed(uint32_t mask) const
{
    const ControllerRecord* record = PlayerRecord(m_inputIndex);
    return record && record->WasPressed(mask);
}

bool GamePlayer::WasReleased(uint32_t mask) const
{
    const ControllerRecord* record = PlayerRecord(m_inputIndex);
    return record && record->WasReleased(mask);
}

void GamePlayer::ResetScore()
{
    m_points = 0;
    m_bonus = 0;
}

// The return value is n, not the new total.
int32_t GamePlayer::AddPoints(int32_t n)
{
    m_points += n;
    return n;
}

int32_t GamePlayer::RemovePoints(int32_t n)
{
    // The count is clamped at 0, yet n is still returned: with 3 points, RemovePoints(5) leaves 0
    // and returns 5.
    m_points = std::max(m_points - n, 0);
    return n;
}

int32_t GamePlayer::AddBonus(int32_t n)
{
    m_bonus += n;
    return n;
}

int32_t GamePlayer::RemoveBonus(int32_t n)
{
    m_bonus = std::max(m_bonus - n, 0);
    return n;
}

int32_t GamePlayer::GetTotal() const
{
    return GetBonus() + GetPoints();
}

int32_t GamePlayer::AddLives(int32_t n)
{
    m_lives += n;
    return n;
}

int32_t GamePlayer::RemoveLives(int32_t n)
{
    m_lives = std::max(m_lives - n, 0);
    return n;
}

bool GamePlayer::HasReachedTarget() const
{
    // The target counts against points plus bonus.
    return GetTotal() >= m_target;
}

int32_t GamePlayer::AddCorrectAnswers(int32_t n)
{
    m_correct += n;
    return n;
}

bool GamePlayer::IsPointerOverBox(const Vec3& corner1, const Vec3& corner2, ScreenViewInterface* view,
                                  float margin) const
{
    GameInput* input = GetGameInput();
    if (!view || !input || !PlayerRecord(m_inputIndex))
        return false;
    Vec3 a, b;
    // The projected corners lie in -1..1 and are mapped to 0..1 by (v + 1) / 2, so the corners can
    // be given in any order. The margin widens only the top and bottom.
    view->ProjectNormalised(&a, corner1);
    view->ProjectNormalised(&b, corner2);
    const float left = (std::min(a.x, b.x) + 1.0f) * 0.5f, right = (std::max(a.x, b.x) + 1.0f) * 0.5f;
    const float top = (std::min(a.y, b.y) + 1.0f) * 0.5f - margin;
    const float bottom = (std::max(a.y, b.y) + 1.0f) * 0.5f + margin;
    // The view normalises a point's display pixel, its origin included, by the view's size; the pointer,
    // normalised to the display, is measured the same way, so that clicks land in a letter-boxed view.
    float p[2];
    input->GetPointer(p, m_inputIndex);
    const float x = OverViewSize(p[0], qdDisplay.width, view->GetWidth());
    const float y = OverViewSize(p[1], qdDisplay.height, view->GetHeight());
    return left <= x && x <= right && top <= y && y <= bottom;
}

// The rectangle centred at (column + 0.25, row + 0.25) with size 0.5 spans column..column+0.5 and
// row..row+0.5, matching a cell from GetPlayerScreenCell. Exactly one of the two callbacks runs.
void GamePlayer::TestPointerCell(float column, float row)
{
    if (IsPointerInRect({column + 0.25f, row + 0.25f, 0.5f, 0.5f}))
        OnPointerInCell();
    else
        OnPointerOutOfCell();
}

// The output is the top-left corner of a half-screen cell. Two players sit side by side at row
// 0.25, three put the third player centred below, and four fill the quadrants. Any other count, or
// a player out of range, gives (0, 0).
void GetPlayerScreenCell(float* out, int32_t player, int32_t count)
{
    static const float kTwo[2][2] = {{0.0f, 0.25f}, {0.5f, 0.25f}};
    static const float kThree[3][2] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.25f, 0.5f}};
    static const float kFour[4][2] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.0f, 0.5f}, {0.5f, 0.5f}};
    out[0] = out[1] = 0.0f;
    if (player < 0 || player >= count)
        return;
    const float* corner = count == 2   ? kTwo[player]
                          : count == 3 ? kThree[player]
                          : count == 4 ? kFour[player]
                                       : nullptr;
    if (corner)
    {
        out[0] = corner[0];
        out[1] = corner[1];
    }
}

void MakeGamePlayers(GameState& state)
{
    for (int32_t i = 0; i < GameState::kPlayerCount; ++i)
    {
        GamePlayer* player = new GamePlayer();
        // Only player 0 has its input index set here; the others keep whatever GamePlayer starts
        // with.
        if (i == 0)
            player->SetInputIndex(0);
        state.SetPlayer(i, player);
    }
}
