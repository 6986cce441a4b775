// The logic odd-one-out game.
#include "game/minigames/logicoddoneout/LogicOddOneOutGame.h"

#include <algorithm>
#include <new>

#include "game/core/GameState.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerChoices.h"
#include "game/core/GameRandom.h"
#include "game/play/GlyphProp.h"
#include "game/play/PropContainer.h"
#include "game/play/RoundState.h"
#include "kernel/services/qkLog.h"

namespace
{
constexpr int32_t kLogicNoTextId = -1;
constexpr float kLogicQuestionScale = 0.11f;
constexpr float kLogicQuestionLayout = 0.2f;
// Ten swaps of two different positions shuffle the cards, and the odd card's index follows each
// swap that moves it.
constexpr int32_t kLogicSwaps = 10;
// Changes pile up on the odd card until it differs; this only bounds a run of bad luck.
constexpr int32_t kLogicChangeLimit = 1000;

// Indexed by difficulty 0 to 4: card count low and high, symbol count low and high, then the
// factor on the 15-second base answer time. For example, difficulty 2 gives 5 or 6 cards, 3 to 5
// symbols and 15 × 0.8 = 12 seconds. Rows 3 and 4 are the same.
const LogicOddOneOutSettings kLogicSettings[5] = {
    {3, 5, 0, 2, 1.0f}, {4, 6, 1, 3, 1.0f}, {5, 6, 3, 5, 0.8f}, {6, 7, 5, 5, 0.5f}, {6, 7, 5, 5, 0.5f},
};

int32_t LogicDifficulty()
{
    return std::clamp(GameState::Instance()->GetDifficultyIndex(), 0, 4);
}

std::unique_ptr<SymbolSet> LogicCopyCard(const SymbolSet& from)
{
    // The copy starts empty and then takes every slot from the source, so it holds the same
    // symbols slot for slot.
    auto copy = std::make_unique<SymbolSet>(0, 0);
    for (int32_t i = 0; i < SymbolSet::kSlotCount; ++i)
        copy->SetSlot(i, from.GetSlot(i));
    return copy;
}
} // namespace

const LogicOddOneOutSettings& LogicOddOneOutSettingsFor(int32_t difficulty)
{
    return kLogicSettings[std::clamp(difficulty, 0, 4)];
}

bool LogicCardsLookAlike(const SymbolSet& a, const SymbolSet& b)
{
    for (int32_t i = 0; i < SymbolSet::kSlotCount; ++i)
    {
        const SymbolSet::Slot& x = a.GetSlot(i);
        const SymbolSet::Slot& y = b.GetSlot(i);
        if (x.shape != y.shape)
            return false;
        if (x.shape != SymbolSet::kEmptyShape && x.colour != y.colour)
            return false;
    }
    return true;
}

LogicOddOneOutGame::LogicOddOneOutGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : ModernGalleryScene(kGameId, -1, owner, sceneContext, kLogicNoTextId, kLogicNoTextId, kPositions)
{
}

LogicOddOneOutGame::~LogicOddOneOutGame()
{
    ReleaseCards();
}

AnswerBox* LogicOddOneOutGame::CreateAnswerBox(int32_t)
{
    return MakeCornerBox(-1, "MGAnswerBox04");
}

AnswerBox* LogicOddOneOutGame::CreateStick(int32_t)
{
    return MakeStick(-1, "MGStick_04");
}

// Called by the destructor, ClearQuestion, ReleaseGameData and at the start of each
// GenerateQuestion, so every question builds its cards into an empty list.
void LogicOddOneOutGame::ReleaseCards()
{
    // The symbols go before the answer items delete the cards they hang on.
    m_cards.clear();
}

void LogicOddOneOutGame::ClearQuestion()
{
    ReleaseCards();
    ModernGalleryScene::ClearQuestion();
}

void LogicOddOneOutGame::ReleaseGameData()
{
    ReleaseCards();
}

bool LogicOddOneOutGame::MatchesAnyCard(const SymbolSet& set) const
{
    for (const Card& card : m_cards)
        if (LogicCardsLookAlike(set, *card.set))
            return true;
    return false;
}

void LogicOddOneOutGame::GenerateQuestion()
{
    SetQuestionTextById(kTextId, kLogicQuestionScale, kLogicQuestionLayout);
    const int32_t d = LogicDifficulty();
    const LogicOddOneOutSettings& settings = LogicOddOneOutSettingsFor(d);
    if (RoundState* round = RoundState::View(RoundState::Instance()))
        round->timeLimit = kBaseAnswerSeconds * settings.timeFactor;
    const int32_t n = RandomInRange(settings.cardsLow, settings.cardsHigh);
    // Pairs need an odd count, so that the odd card is left over. They also need difficulty 2 or
    // more, and then come only half the time.
    m_paired = n % 2 == 1 && d > 1 && RandomChance(0.5f);

    ReleaseCards();
    if (m_paired)
    {
        // With n = 5 this makes 2 pairs, or 4 cards; the odd card inserted later makes 5.
        for (int32_t k = 0; k < n / 2; ++k)
        {
            auto set = std::make_unique<SymbolSet>(settings.symbolsLow, settings.symbolsHigh);
            m_cards.push_back({LogicCopyCard(*set)});
            m_cards.push_back({std::move(set)});
        }
    }
    else
    {
        auto set = std::make_unique<SymbolSet>(settings.symbolsLow, settings.symbolsHigh);
        // The loop adds n - 2 copies and the original follows, giving n - 1 alike cards. For n = 4
        // that is 3, and the odd card makes 4.
        for (int32_t k = 1; k < n - 1; ++k)
            m_cards.push_back({LogicCopyCard(*set)});
        m_cards.push_back({std::move(set)});
    }

    // The odd card: changes pile up on a copy of the first card until it matches none.
    std::unique_ptr<SymbolSet> odd = LogicCopyCard(*m_cards.front().set);
    // f is 0 at difficulty 0, 1/3 at 1, 1 at 3 and 4/3 at 4.
    const float f = float(std::min(d, 4)) / 3.0f;
    int32_t changes = 0;
    // At least one change is always applied. The loop stops when the card matches no card or when
    // the count reaches 1000; in that case the card may still match one. This is logged only once
    // per game object.
    do
        odd->ApplyRule(odd->PickRule(f));
    while (MatchesAnyCard(*odd) && ++changes < kLogicChangeLimit);
    if (changes >= kLogicChangeLimit && !m_loggedSameCard)
    {
        qkLog("LogicOddOneOutGame: no odd card after %d changes\n", int(kLogicChangeLimit));
        m_loggedSameCard = true;
    }
    // Inserting at the front puts the odd card at index 0, which is what m_oddPosition = 0 below
    // depends on.
    m_cards.insert(m_cards.begin(), Card{std::move(odd)});

    // The offset starts at 0 to 4 and goes up by one, modulo 6, before each card. Starting at 4
    // gives offsets 5, 0, 1, 2 and so on, so seven cards reuse one glyph.
    const char16_t base = kCardGlyphBases[RandomChance(0.5f) ? 0 : 1];
    int32_t offset = int32_t(RandomBelow(5));
    for (Card& card : m_cards)
    {
        offset = (offset + 1) % 6;
        card.glyph = char16_t(base + offset);
        // When the allocation fails, the box stays null and the card gets no scale or symbol
        // props.
        card.box = new (std::nothrow)
            AnswerBox(-1, GlyphMeshName(card.glyph).c_str(), GetSceneView(), GetPropFactory());
        if (!card.box)
            continue;
        card.box->GetProp()->SetScale(kCardScale);
        card.set->BuildProps(dynamic_cast<PropContainer*>(card.box->GetProp()), GetSceneView(),
                             m_glyphFactory);
    }

    // The odd card is at index 0 at this point, because of the insertion above.
    m_oddPosition = 0;
    const uint32_t count = uint32_t(m_cards.size());
    for (int32_t k = 0; k < kLogicSwaps; ++k)
    {
        const int32_t i = int32_t(RandomBelow(count));
        const int32_t j = int32_t(RandomBelowExcept(count, i));
        std::swap(m_cards[size_t(i)], m_cards[size_t(j)]);
        if (m_oddPosition == i)
            m_oddPosition = j;
        else if (m_oddPosition == j)
            m_oddPosition = i;
    }

    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    // Items are added in m_cards order, so m_oddPosition is also the odd card's item index for
    // SetUpSingle.
    for (Card& card : m_cards)
        choices->AddModelItem(card.box);
    choices->SetUpSingle(false, m_oddPosition);
    // Up to 5 cards use layout 0. Six cards use layout 4 and seven use layout 6, and both are
    // raised by the larger offsets.
    if (count <= 5)
    {
        choices->SetLayout(0);
        choices->StartItemsAnimation(0, 0.0f);
        choices->PlaceStands(0, -0.04f);
        choices->PlaceTags(-1, 0.05f);
    }
    else
    {
        choices->SetLayout(count == 6 ? 4 : 6);
        choices->StartItemsAnimation(0, 0.18f);
        choices->PlaceStands(0, 0.01f);
        choices->PlaceTags(-1, 0.12f);
    }
}

GameComponent* CreateLogicOddOneOutGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    return new (std::nothrow) LogicOddOneOutGame(owner, sceneContext);
}
