// Word deductions (game 23): four words, each with a number in the word database, and four rows of four
// numbers; the player picks the row that gives the words' numbers in order. Played in the brick street;
// the IQ test asks it too, its rows then written on one line.
#pragma once

#include <cstdint>
#include <string>

#include "game/core/InlineArrays.h"
#include "game/play/scenes/BrickScene.h"

class GameComponent;
class MusicChooser;
class ScreenViewInterface;

// The draws a wrong row is made from: a value in [low, high] and a chance of p.
struct DeductionDraws
{
    int32_t (*inRange)(int32_t low, int32_t high, void* user);
    bool (*chance)(float p, void* user);
    void* user;
};
// The game's generators.
DeductionDraws DeductionRandomDraws();

class WordDeductionsGame : public BrickScene
{
  public:
    static constexpr int32_t kGameId = 23;
    static constexpr int32_t kTextId = 435;
    static constexpr int32_t kRows = 4;
    static constexpr int32_t kColumns = 4;
    static constexpr int32_t kVariants = 4;
    static constexpr int32_t kGrades = 5;
    // A wrong number stays within 1..kHighestNumber: it steps up from 1 and down from the top.
    static constexpr uint32_t kHighestNumber = 0xFFFFFFFFu;
    // Remakes of a row equal to an earlier one before the rows are taken as they are.
    static constexpr int32_t kMaxRemakes = 256;
    // Each number is centred this far left or right of the middle in the two-line form.
    static constexpr float kColumnOffset = 16.0f;

    using Row = uint32_t[kColumns];

    WordDeductionsGame(MusicChooser* owner, ScreenViewInterface* sceneContext);

    void GenerateQuestion() override;
    void PrepareQuestion() override;
    void ReleaseGameData() override;
    float GetAnswerTimeLimit() const override;

    // The multiplier of a variant (0..19: variant + 4 x grade) and column; 0 outside the table.
    static int32_t Multiplier(int32_t variant, int32_t column);
    static int32_t LargestStep(int32_t column);
    // A wrong row for the right row at the grade (taken 0..4).
    static void MakeWrongRow(const Row& right, int32_t grade, Row& out, const DeductionDraws& draws);
    static bool RowsEqual(const Row& a, const Row& b);
    // One line "a   b   c   d" in play mode 4 (the IQ test); otherwise two lines of two numbers, each
    // centred 16 units left or right of the middle.
    std::u16string FormatRow(const Row& row);

    InlineWStringArray& GetWords() { return m_words; }
    const Row& GetRow(int32_t i) const { return m_rows[i]; }
    int32_t GetCorrectRow() const { return m_correctRow; }

  private:
    InlineWStringArray m_words;
    Row m_rows[kRows] = {};
    int32_t m_correctRow = 0;
    bool m_loggedRemakes = false;
};

// The session's factory for game 23; null when memory runs out.
GameComponent* CreateWordDeductionsGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
