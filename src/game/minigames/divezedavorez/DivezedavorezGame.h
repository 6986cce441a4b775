// Divezedavorez (game 25): a row of symbol tiles that change by a rule from tile to tile (a turning dial,
// glyphs moving round a grid, a growing count, swapped colour pairs); one tile is a question mark and
// the player picks it. Played in the modern gallery.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/play/scenes/ModernGalleryScene.h"

class GameComponent;
class MusicChooser;
class ScreenViewInterface;

// Puzzle types.
constexpr int32_t kDivezDial = 0;
constexpr int32_t kDivezGrid = 1;
constexpr int32_t kDivezCount = 2;
constexpr int32_t kDivezPair = 3;

// What a builder decided, beside the texts: for the checks.
struct DivezedavorezFacts
{
    int32_t hole = -1;
    int32_t tiles = 0;
    float seconds = 0.0f;
    int32_t markers = 0;              // dial
    int32_t movingGlyphs = 0;         // grid
    int32_t counts[4] = {0, 0, 0, 0}; // count: items of each answer before the display order
};

struct DivezShape
{
    char16_t glyph;
    float scale;
};

struct DivezShapePair
{
    DivezShape outer;
    int32_t outerColour;
    DivezShape inner;
    int32_t innerColour;
};

class DivezedavorezGame : public ModernGalleryScene
{
  public:
    static constexpr int32_t kGameId = 25;
    static constexpr int32_t kNoType = -1;
    static constexpr char16_t kQuestionMark = 0x407B;

    DivezedavorezGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
    ~DivezedavorezGame() override;

    void GenerateQuestion() override;
    // Empties the answer choices only.
    void ClearQuestion() override;
    void ReleaseGameData() override;
    AnswerBox* CreateAnswerBox(int32_t position) override;

    // The type of the next question at a difficulty; notes it as the previous type.
    int32_t ChooseType(int32_t difficulty);
    // The builders: each sets the round's answer time (the facts' seconds) and fills the question and the
    // four answers, answer 0 the right one.
    void MakeDialPuzzle(int32_t difficulty);
    void MakeGridPuzzle(int32_t difficulty);
    void MakeCountPuzzle(int32_t difficulty);
    void MakePairPuzzle(int32_t difficulty);
    // Shuffles the answers into display order; answers where the right one went.
    int32_t ShuffleAnswers();

    static void AppendDialTile(std::u16string& text, int32_t m1, int32_t m2);
    static void AppendGridGlyph(std::u16string& text, char16_t glyph, int32_t spot);
    static void AppendGridTile(std::u16string& text, int32_t colour, const char16_t* glyphs,
                               const int32_t* spots, int32_t count);
    static void AppendPairTile(std::u16string& text, const DivezShapePair& pair);
    static void AppendHole(std::u16string& text);
    static DivezShapePair RandomShapePair();
    static bool SamePair(const DivezShapePair& a, const DivezShapePair& b);

    const std::u16string& GetQuestion() const { return m_question; }
    const std::vector<std::u16string>& GetAnswers() const { return m_answers; }
    int32_t GetCorrectAnswer() const { return m_correctAnswer; }
    int32_t GetPreviousType() const { return m_previousType; }
    const DivezedavorezFacts& GetFacts() const { return m_facts; }

  protected:
    AnswerBox* CreateStick(int32_t position) override;

  private:
    void SetSeconds(float seconds);
    void Between(int32_t tile, int32_t tiles);

    std::u16string m_question;
    std::vector<std::u16string> m_answers;
    int32_t m_correctAnswer = -1;
    int32_t m_previousType = kNoType;
    DivezedavorezFacts m_facts;
};

// The session's factory for game 25; null when memory runs out.
GameComponent* CreateDivezedavorezGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
