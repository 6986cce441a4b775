// Jungle Japes (game 29): the question box shows a row of four masks; the player picks them in that
// order from four, six or eight masks in the jungle, which duck and pop back while the player looks.
// Between questions a frog, a parrot, an explorer and a tiger take turns to appear.
#pragma once

#include <cstdint>
#include <vector>

#include "game/play/MiniGame.h"
#include "game/play/SlotPositionList.h"

class GameComponent;
class MusicChooser;
class PropInterface;
class ScreenViewInterface;

class JungleJapesGame : public MiniGame
{
  public:
    static constexpr int32_t kGameId = 29;
    static constexpr int32_t kTextId = 497;
    static constexpr int32_t kMasks = 8;
    static constexpr int32_t kSequenceLength = 4;

    JungleJapesGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
    ~JungleJapesGame() override;

    void CreateSceneProps() override;
    void ReleaseGameData() override;
    void GenerateQuestion() override;

    // Masks in play at a grade: 4 up to 3, 6 at 4..6, 8 from 7.
    static int32_t MaskCountForGrade(int32_t grade);
    // The mask numbers asked, in order; the masks in play this question.
    const std::vector<int32_t>& GetSequence() const { return m_sequence; }
    int32_t GetMaskCount() const { return m_maskCount; }
    int32_t GetGrade() const { return m_grade; }
    // 0 frog, 1 parrot, 2 explorer, 3 tiger.
    PropMotion* GetCreatureMotion(int32_t i) const { return i >= 0 && i < 4 ? m_creatures[i] : nullptr; }
    uint32_t GetMaskPlaceCount() const { return m_maskPlaces.Size(); }

  protected:
    AnswerBox* CreateQuestionBox() override;
    AnswerBox* CreateStick(int32_t position) override;
    float GetMinAnswerTime() const override { return 6.25f; }
    float GetMaxAnswerTime() const override { return 15.0f; }
    int32_t GetIntroFrames() const override { return 90; }
    void AnimateSceneForQuestion(float dt) override;

  private:
    void ForgetMaskBoxes();
    void DetachQuestionMasks();

    OwningArray<PropInterface> m_questionMasks; // "QUESTIONMASK_01".."08"
    OwningArray<AnswerBox> m_maskBoxes;         // the current question's selection boxes
    SlotPositionList m_maskPlaces;
    PropMotion* m_creatures[4] = {}; // the board's
    std::vector<int32_t> m_sequence;
    int32_t m_maskCount = 0;
    int32_t m_grade = 0;
};

// The session's factory for game 29; null when memory runs out.
GameComponent* CreateJungleJapesGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
