// Opposites (game 7): four words, two of them opposites; the player picks the pair in either order.
// Played in the comic-book space scene. The IQ test asks it for a question its own game cannot give.
#pragma once

#include <cstdint>

#include "game/core/VectorArray.h"
#include "game/play/scenes/ComicBookScene.h"

class GameComponent;
class MusicChooser;
class ScreenViewInterface;
class WStringList;

class OppositesGame : public ComicBookScene
{
  public:
    static constexpr int32_t kGameId = 7;
    static constexpr int32_t kTextId = 500;
    // Widest word allowed, in text units at size 1.
    static constexpr float kWidestWord = 106.0f;
    static constexpr float kWidestWordSeveralPlayers = 85.0f;
    // Draws before a database whose words are always too wide is taken as it is.
    static constexpr int32_t kMaxDraws = 64;

    OppositesGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
    ~OppositesGame() override;

    void GenerateQuestion() override;
    // Fills the list with a word, its opposite and two others, shuffled; the expected list follows the
    // pair through the swaps.
    virtual void PickWords(WStringList& list);

    // The item indices of the word and its opposite (the single value 4 before the first question).
    uint32_t GetExpectedCount() const { return m_expected.Size(); }
    int32_t GetExpected(uint32_t i) { return i < m_expected.Size() ? m_expected.At(i) : -1; }

    // 12, 8, 5, 4, 4 s by difficulty.
    float GetAnswerTimeLimit() const override;

  protected:
    // The four words of one draw; the database's by default.
    virtual void DrawWords(WStringList& list);

  private:
    VectorArray<int32_t> m_expected;
    bool m_loggedWide = false;
};

// The session's factory for game 7; null when memory runs out.
GameComponent* CreateOppositesGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
