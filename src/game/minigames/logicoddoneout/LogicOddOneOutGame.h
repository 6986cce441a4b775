// Logic odd one out (game 26): three to seven cards of coloured symbols; all but one are alike, or they
// come in alike pairs but for one; the player picks the card that differs. Played in the modern gallery.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/play/scenes/ModernGalleryScene.h"
#include "game/play/scenes/SymbolSet.h"

class AnswerBox;
class GameComponent;
class GlyphPropFactory;
class MusicChooser;
class ScreenViewInterface;

struct LogicOddOneOutSettings
{
    int32_t cardsLow, cardsHigh;
    int32_t symbolsLow, symbolsHigh;
    float timeFactor;
};

// The settings of a difficulty index (clamped to 0..4).
const LogicOddOneOutSettings& LogicOddOneOutSettingsFor(int32_t difficulty);
// Two cards look alike: every slot empty on both, or holding the same shape in the same colour. An emptied
// slot's old colour does not count.
bool LogicCardsLookAlike(const SymbolSet& a, const SymbolSet& b);

class LogicOddOneOutGame : public ModernGalleryScene
{
  public:
    static constexpr int32_t kGameId = 26;
    static constexpr int32_t kPositions = 7;
    static constexpr int32_t kTextId = 432;
    static constexpr float kCardScale = 2.4826176f;
    static constexpr float kBaseAnswerSeconds = 15.0f;
    static constexpr char16_t kCardGlyphBases[2] = {0x4030, 0x4037};

    LogicOddOneOutGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
    ~LogicOddOneOutGame() override;

    void GenerateQuestion() override;
    void ClearQuestion() override;
    void ReleaseGameData() override;
    AnswerBox* CreateAnswerBox(int32_t position) override;

    // Where the card symbols' props come from; null (the default) is the world's. Not owned.
    void SetGlyphFactory(GlyphPropFactory* factory) { m_glyphFactory = factory; }

    int32_t GetCardCount() const { return int32_t(m_cards.size()); }
    bool IsPaired() const { return m_paired; }
    int32_t GetOddPosition() const { return m_oddPosition; }
    // The card shown at a position and its glyph code.
    const SymbolSet& GetCard(int32_t position) const { return *m_cards[size_t(position)].set; }
    char16_t GetCardGlyph(int32_t position) const { return m_cards[size_t(position)].glyph; }
    using MiniGame::GetAnswerTimeLimit;

  protected:
    AnswerBox* CreateStick(int32_t position) override;
    float GetMinAnswerTime() const override { return 7.5f; }

  private:
    struct Card
    {
        std::unique_ptr<SymbolSet> set;
        char16_t glyph = 0;
        AnswerBox* box = nullptr; // the answer item's once added
    };

    void ReleaseCards();
    bool MatchesAnyCard(const SymbolSet& set) const;

    std::vector<Card> m_cards;
    bool m_paired = false;
    int32_t m_oddPosition = 0;
    GlyphPropFactory* m_glyphFactory = nullptr;
    bool m_loggedSameCard = false;
};

// The session's factory for game 26; null when memory runs out.
GameComponent* CreateLogicOddOneOutGame(MusicChooser* owner, ScreenViewInterface* sceneContext);
