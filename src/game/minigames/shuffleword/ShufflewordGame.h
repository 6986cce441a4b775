// Shuffleword (game 8): a word of 6 to 12 letters cut into three or four pieces shown out of order; the
// player picks the pieces in the order that spells the word. Played on a farm of its own where a wicker
// man is built up and burned as the questions go by.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/core/VectorArray.h"
#include "game/play/scenes/SectorScene.h"

class GameComponent;
class MusicChooser;
class ScreenViewInterface;

class ShufflewordGame : public SectorScene
{
  public:
    static constexpr int32_t kGameId = 8;
    static constexpr int32_t kTextId = 501;
    static constexpr int32_t kPropSlots = 44;
    static constexpr int32_t kShortestWord = 6;
    static constexpr int32_t kLongestWord = 12;
    // Attempts at a word and cut that differ from the last question's before the last one is kept.
    static constexpr int32_t kMaxAttempts = 64;

    ShufflewordGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
    ~ShufflewordGame() override;

    void GenerateQuestion() override;
    // A word with a cut of no two equal pieces, not the previous word; then the display order.
    void PrepareQuestion() override;
    void CreateSceneProps() override;
    void ReleaseGameData() override;
    AnswerBox* CreateAnswerBox(int32_t position) override;

    // The piece lengths of a word of that many letters in variant 0..2; the piece count (3 or 4), 0 for
    // a length or variant outside the table.
    static int32_t PieceLengths(int32_t letters, int32_t variant, int32_t lengths[4]);
    // The word cut as the table says, each piece in upper case; empty outside the table.
    static std::vector<std::u16string> CutWord(const std::string& word, int32_t variant);

    const std::string& GetWord() const { return m_previousWord; }
    int32_t GetPieceCount() const { return m_pieceCount; }
    // The pieces in display order.
    const std::vector<std::u16string>& GetPieces() const { return m_pieces; }
    // The display position of the word's piece i.
    int32_t GetOrder(uint32_t i) { return i < m_order.Size() ? m_order.At(i) : -1; }

  protected:
    void AnimateSceneForQuestion(float dt) override;
    AnswerBox* CreateStick(int32_t position) override;
    AnswerBox* CreateQuestionBox() override;
    // A word of 6 to 12 letters at the fine grade 0..10; the databases' by default.
    virtual std::string DrawWord(int32_t grade);

  private:
    std::vector<std::u16string> m_pieces;
    std::string m_previousWord;
    VectorArray<int32_t> m_order;
    int32_t m_pieceCount = 0;
    bool m_loggedRepeats = false;
    bool m_loggedNoWord = false;
    bool m_loggedSection[7] = {};
};

// The session's factory for game 8; null when memory runs out.
GameComponent* CreateShufflewordGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
