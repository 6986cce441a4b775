// Mixed up (game 5): a word and four jumbles of letters; one is an anagram of the word, the other three
// each have one letter replaced. Played in the old gallery; the IQ test asks it too. The answer time
// grows with the difficulty.
#pragma once

#include <cstdint>
#include <string>

#include "game/core/OwnedPtr.h"
#include "game/play/scenes/OldGalleryScene.h"
#include "game/play/scenes/WordSource.h"

class GameComponent;
class MusicChooser;
class ScreenViewInterface;

class MixedUpGame : public OldGalleryScene
{
  public:
    static constexpr int32_t kGameId = 5;
    static constexpr int32_t kTextId = 431;
    static constexpr int32_t kAnswers = 4;
    static constexpr int32_t kJumbleSwaps = 10;
    static constexpr int32_t kAnswerSwaps = 40;
    // Builds before a word whose jumbles keep coming out as the word itself is taken as it is.
    static constexpr int32_t kMaxBuilds = 64;

    MixedUpGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
    ~MixedUpGame() override;

    void GenerateQuestion() override;
    void CreateSceneProps() override;
    AnswerBox* CreateAnswerBox(int32_t position) override;
    // The word and its four answers, the right one at GetRightAnswer.
    void BuildAnswers();
    virtual void StartAnswerAnimations();

    // Replaces the word source (owned), as tests give their own words.
    void SetWordSource(WordSource* source);

    const std::u16string& GetWord() const { return m_word; }
    const std::u16string& GetAnswer(int32_t i) const { return m_answers[i]; }
    int32_t GetRightAnswer() const { return m_rightAnswer; }
    using MiniGame::GetAnswerTimeLimit;

  protected:
    AnswerBox* CreateStick(int32_t position) override;
    float GetMinAnswerTime() const override { return 20.0f; }

  private:
    OwningPtr<WordSource> m_source;
    std::u16string m_word;
    std::u16string m_answers[kAnswers];
    int32_t m_rightAnswer = 0;
    bool m_loggedBuilds = false;
};

// The session's factory for game 5; null when memory runs out.
GameComponent* CreateMixedUpGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
