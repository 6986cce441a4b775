// Decoder (game 22): worked examples of operators acting on a symbol, then an open equation; the player
// picks its output. An operator turns a symbol into one of its variants or shifts its colour. Played in
// the old gallery.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/play/scenes/OldGalleryScene.h"

class GameComponent;
class MusicChooser;
class ScreenViewInterface;

// The glyph of variant 0..4 of symbol row 0..4.
char16_t DecoderSymbolGlyph(int32_t row, int32_t variant);
// A decoder glyph's markup: its scale, half the margin, its colour, the glyph, half the margin.
std::u16string DecoderSymbolText(char16_t glyph, int32_t colour);

struct DecoderTransformer
{
    std::u16string text; // the operator's own glyph
    int32_t variant = 0; // 0 leaves the variant alone, else 1..4
    int32_t shift = 0;   // colour shift 0..6

    // Colours stay within 2..8: 8 shifted by 1 is 2.
    int32_t ApplyColour(int32_t colour) const;
    std::u16string ApplyToSymbol(int32_t row, int32_t colour) const;
    DecoderTransformer operator+(const DecoderTransformer& o) const;
};

// One question as drawn: the markup, the four answers in display order and where the right one is.
struct DecoderQuestion
{
    int32_t type = -1;
    std::u16string text;
    std::vector<std::u16string> answers; // in display order
    int32_t correct = -1;
    // What the checks need: the rows, the input colour, the operators (the third only in type 4) and,
    // for type 3, the operator asked about and the other one.
    int32_t questionRow = -1, exampleRow = -1, thirdRow = -1, colour = 0;
    std::vector<DecoderTransformer> operators;
    DecoderTransformer asked, other;
};

class DecoderGame : public OldGalleryScene
{
  public:
    static constexpr int32_t kGameId = 22;
    static constexpr float kMargin = 30.0f;
    static constexpr char16_t kFirstSymbol = 0x4017;
    static constexpr char16_t kQuestionMark = 0x407B;

    DecoderGame(MusicChooser* owner, ScreenViewInterface* sceneContext);

    void GenerateQuestion() override;
    // 15, 13, 7, 10, 10 s by difficulty.
    float GetAnswerTimeLimit() const override;

    // Draws a whole question at the current difficulty.
    void BuildQuestion(DecoderQuestion& question);
    int32_t GetCorrectIndex() const { return m_gameValue; }

    // The row and colour mode pair of a graded wrong answer, by index 0..4 (clamped).
    static void GradedModes(int32_t index, int32_t& rowMode, int32_t& colourMode);
};

// The session's factory for game 22; null when memory runs out.
GameComponent* CreateDecoderGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
