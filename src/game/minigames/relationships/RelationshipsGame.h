// Relationships (game 24): a prompt word and three words; the player picks the one that belongs with it
// or the one that does not, as the question says. Played in the comic-book space scene.
#pragma once

#include <cstdint>
#include <string>

#include "game/core/WStringList.h"
#include "game/play/scenes/ComicBookScene.h"

class GameComponent;
class MusicChooser;
class ScreenViewInterface;

class RelationshipsGame : public ComicBookScene
{
  public:
    static constexpr int32_t kGameId = 24;
    static constexpr int32_t kFirstTextId = 433; // 433 which belongs, 434 which does not
    static constexpr int32_t kAnswers = 3;
    static constexpr int32_t kSwaps = 4;

    RelationshipsGame(MusicChooser* owner, ScreenViewInterface* sceneContext);

    void GenerateQuestion() override;
    void ReleaseGameData() override;
    float GetAnswerTimeLimit() const override;
    // Kind 1: which word belongs; kind 2: which does not. Fills the prompt and the answers; returns the
    // right answer's index.
    int32_t MakeQuestion(int32_t kind);
    // 433 for kind 1, 434 for kind 2.
    static int32_t TextIdForKind(int32_t kind) { return kind == 2 ? kFirstTextId + 1 : kFirstTextId; }
    // Exchanges answers i and j; the right index follows.
    static int32_t SwapAnswers(WStringList& answers, int32_t right, int32_t i, int32_t j);

    const std::u16string& GetPrompt() const { return m_prompt; }
    WStringList& GetAnswers() { return m_answers; }
    int32_t GetKind() const { return m_kind; }
    int32_t GetRightAnswer() const { return m_right; }

  private:
    std::u16string m_prompt;
    WStringList m_answers;
    int32_t m_kind = 1;
    int32_t m_right = 0;
};

// The session's factory for game 24; null when memory runs out.
GameComponent* CreateRelationshipsGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
