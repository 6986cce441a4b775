// Missing letters (game 4): a word with two consonants blanked out and four pairs of letters; the player
// picks the pair that completes the word. Played in the museum, with four gentlemen of its own.
#pragma once

#include <cstdint>
#include <string>

#include "game/play/scenes/MuseumScene.h"
#include "game/play/scenes/WordHistoryPicker.h"

class GameComponent;
class MusicChooser;
class ScreenViewInterface;

class MissingLettersGame : public MuseumScene
{
  public:
    static constexpr int32_t kGameId = 4;
    static constexpr int32_t kTextId = 428;
    static constexpr int32_t kMaxGrade = 9;
    static constexpr int32_t kAnswers = 4;
    static constexpr char16_t kBlankGlyph = 0x407B;
    // Each letter of a pair sits this far either side of the middle.
    static constexpr float kLetterOffset = 13.0f;
    // Words drawn before an unusable run of them gives way to the stand-in word.
    static constexpr int32_t kMaxWordDraws = 64;
    // Puzzles built before one with two alike pairs is kept.
    static constexpr int32_t kMaxBuilds = 64;

    MissingLettersGame(MusicChooser* owner, ScreenViewInterface* sceneContext);

    void GenerateQuestion() override;
    // The word, its two blanks, the right pair and three wrong ones, shuffled.
    void PrepareQuestion() override;
    void ReleaseGameData() override;
    void CreateGameProps() override;

    // True for a letter a blank may take: a to z but the vowels.
    static bool IsBlankable(char16_t c);
    // A word the puzzle can use: lower case, not "nothing", at least two blankable letters.
    static bool IsUsableWord(const std::u16string& word);

    const std::u16string& GetWord() const { return m_word; }
    // The word with its blanks, as the question shows it.
    const std::u16string& GetPuzzleWord() const { return m_puzzleWord; }
    // Answer i's two letters.
    const std::u16string& GetAnswer(int32_t i) const { return m_answers[i < 0 || i >= kAnswers ? 0 : i]; }
    int32_t GetRightAnswer() const { return m_rightAnswer; }

  protected:
    // A word at the grade; the word table's by default.
    virtual std::u16string DrawWord(int32_t grade);

  private:
    std::u16string UsableWord();

    std::u16string m_word;
    std::u16string m_puzzleWord;
    std::u16string m_answers[kAnswers];
    int32_t m_rightAnswer = 0;
    WordHistoryPicker m_source;
    bool m_loggedNoWord = false;
    bool m_loggedAlike = false;
};

// The session's factory for game 4; null when memory runs out.
GameComponent* CreateMissingLettersGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
