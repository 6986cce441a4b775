// Chain Reaction (game 20): a chain of coloured shapes whose shapes and colours repeat in two cycles of
// their own; a run of it is hidden and the player picks the run that fills the gap. Played in the modern
// gallery.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/play/scenes/ModernGalleryScene.h"

class GameComponent;
class MusicChooser;
class ScreenViewInterface;

struct ChainSymbol
{
    char16_t glyph;
    int32_t colour;
    bool operator==(const ChainSymbol& o) const { return glyph == o.glyph && colour == o.colour; }
};

// One question as drawn: the markup of the chain, the four answer runs in display order and where the
// right one is.
struct ChainQuestion
{
    std::u16string text;
    std::vector<std::u16string> answers;
    int32_t correct = -1;
    std::vector<ChainSymbol> chain;
    std::vector<int32_t> colourCycle;
    std::vector<char16_t> shapeCycle;
};

class ChainReactionGame : public ModernGalleryScene
{
  public:
    static constexpr int32_t kGameId = 20;
    static constexpr int32_t kUnset = -1;
    static constexpr int32_t kUnsetStart = 0x7FFFFFFF;
    static constexpr float kAnswerSeconds = 20.0f;
    static constexpr char16_t kShapes[3] = {0x4009, 0x400A, 0x4008};
    static constexpr char16_t kQuestionMark = 0x407B;

    ChainReactionGame(MusicChooser* owner, ScreenViewInterface* sceneContext);

    void GenerateQuestion() override;
    void CreateSceneProps() override;
    AnswerBox* CreateAnswerBox(int32_t position) override;

    // Draws a whole question at grade g (0..10) into the fields and the record.
    void BuildQuestion(int32_t grade, ChainQuestion& question);
    // 12 below grade 4, else 12..32 by grade, plus 1 at chance 0.5.
    void SetChainLength(int32_t grade);
    float GetSymbolSpacing() const;
    float GetQuestionScale() const;
    float GetAnswerScale() const;
    // A copy that may take another shape in play and another colour.
    ChainSymbol MutateSymbol(const ChainSymbol& symbol, int32_t grade,
                             const std::vector<int32_t>& colourCycle) const;

    int32_t GetWindowLength() const { return m_windowLength; }
    int32_t GetColourCycleLength() const { return m_colourCycleLength; }
    int32_t GetShapeCycleLength() const { return m_shapeCycleLength; }
    int32_t GetChainLength() const { return m_chainLength; }
    int32_t GetShapeCount() const { return m_shapeCount; }
    int32_t GetHiddenStart() const { return m_hiddenStart; }
    void SetChainLengthForTest(int32_t n) { m_chainLength = n; }
    void SetWindowLengthForTest(int32_t n) { m_windowLength = n; }

  protected:
    AnswerBox* CreateStick(int32_t position) override;

  private:
    void ResetFields();

    int32_t m_windowLength = kUnset;
    int32_t m_colourCycleLength = kUnset;
    int32_t m_shapeCycleLength = kUnset;
    int32_t m_chainLength = kUnset;
    int32_t m_shapeCount = kUnset;
    int32_t m_hiddenStart = kUnsetStart;
};

// The session's factory for game 20; null when memory runs out.
GameComponent* CreateChainReactionGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
