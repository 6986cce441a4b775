// The shuffleword game.
#include "game/minigames/shuffleword/ShufflewordGame.h"

#include <algorithm>
#include <new>

#include "game/core/GameState.h"
#include "game/play/AnswerBox.h"
#include "game/play/AnswerChoices.h"
#include "game/core/GameRandom.h"
#include "game/data/WordDatabases.h"
#include "kernel/services/qkLog.h"

namespace
{
constexpr int32_t kShufflewordNoTextId = -1;
constexpr int32_t kShufflewordThemeId = 0;
// Four positions go to the base even though a question shows only three or four pieces.
constexpr int32_t kShufflewordPositions = 4;
// One scale serves both the question text and each piece item.
constexpr float kShufflewordTextScale = 0.1f;
// Used when the word file gives no word of a usable length at all.
const char* const kShufflewordFallbackWord = "shuffle";

// Piece lengths by word length 6..12 and variant; a 0 in the fourth place means three pieces.
const int32_t kShufflewordCuts[7][3][4] = {
    {{2, 2, 2, 0}, {1, 1, 2, 2}, {1, 2, 3, 0}}, {{2, 2, 3, 0}, {1, 3, 3, 0}, {2, 2, 2, 1}},
    {{3, 2, 2, 1}, {2, 2, 2, 2}, {1, 1, 3, 3}}, {{3, 2, 2, 2}, {2, 2, 2, 3}, {1, 2, 3, 3}},
    {{3, 3, 2, 2}, {2, 2, 4, 2}, {1, 2, 3, 4}}, {{2, 3, 3, 3}, {2, 2, 3, 4}, {1, 4, 3, 3}},
    {{3, 3, 3, 3}, {2, 2, 4, 4}, {1, 4, 3, 4}},
};

// The first value of each motion spec below indexes this list: 19 is WINDMILL01, 20 its sails, 21
// the wicker man and 36 to 43 the eight flames.
const char* const kShufflewordPropNames[ShufflewordGame::kPropSlots] = {
    "FARM_SKY01",  "CLOUD01",      "CLOUD02",         "CLOUD03",      "HOUSE01",      "HILLS01",
    "HILLS02",     "HEDGE01",      "HEDGE02",         "FIELD01",      "FIELD02",      "CORN01",
    "BUSH01",      "BUSH02",       "FARM_TREE01",     "FARM_TREE02",  "FARM_TREE03",  "FARM_TREE04",
    "FARM_TREE05", "WINDMILL01",   "WINDMILLSAILS01", "WICKERMAN01",  "VILLAGERS01",  "VILLAGERS02",
    "VILLAGERS03", "VILLAGERS04",  "VILLAGERS05",     "VILLAGERS06",  "VILLAGERS07",  "VILLAGERS08",
    "VILLAGERS09", "VILLAGERS010", "VILLAGERS011",    "VILLAGERS012", "VILLAGERS013", "VILLAGERS014",
    "FLAMES01",    "FLAMES02",     "FLAMES03",        "FLAMES04",     "FLAMES05",     "FLAMES06",
    "FLAMES07",    "FLAMES08",
};

// The board's entries the game leaves to the base, in the order registered.
const SceneMotionSpec kShufflewordScenery[] = {
    {0, 1, 0},  {1, 1, 1},  {2, 1, 2},  {3, 1, 1},  {4, 0, 0},  {5, 0, 0},  {6, 0, 0},
    {7, 0, 0},  {8, 0, 0},  {9, 0, 0},  {10, 0, 0}, {11, 0, 0}, {12, 0, 0}, {13, 0, 0},
    {14, 0, 7}, {15, 0, 9}, {16, 0, 9}, {17, 0, 7}, {18, 0, 9}, {23, 0, 7}, {29, 0, 7},
    {25, 0, 7}, {26, 0, 3}, {33, 0, 7}, {22, 0, 3}, {27, 0, 7}, {35, 0, 7}, {28, 0, 3},
    {30, 0, 3}, {31, 0, 7}, {24, 0, 3}, {32, 0, 3}, {34, 0, 3},
};
// The game's own: windmill, sails, wicker man, then the eight flames (scene entries 0..10).
const SceneMotionSpec kShufflewordKept[] = {{19, 0, 0}, {20, 0, 19}, {21, 0, 7}, {36, 0, 5},
                                            {37, 0, 5}, {38, 0, 5},  {39, 0, 5}, {40, 0, 5},
                                            {41, 0, 5}, {42, 0, 5},  {43, 0, 5}};
// These index kShufflewordKept, so reordering that table moves them: 0 is the windmill, 1 the
// sails, 2 the wicker man and 3 to 10 the flames.
constexpr int32_t kShufflewordWindmill = 0;
constexpr int32_t kShufflewordSails = 1;
constexpr int32_t kShufflewordWickerMan = 2;
constexpr int32_t kShufflewordFirstFlame = 3;
constexpr int32_t kShufflewordFlames = 8;

bool ShufflewordUsableLength(const std::string& word)
{
    // The bounds match the cut table's rows, so a usable word always has a row to be cut by.
    return int32_t(word.size()) >= ShufflewordGame::kShortestWord &&
           int32_t(word.size()) <= ShufflewordGame::kLongestWord;
}

bool ShufflewordAnyEqual(const std::vector<std::u16string>& pieces)
{
    // Every pair of pieces is compared. Example: "banana" in variant 0 is cut into BA, NA and NA,
    // and is caught here.
    for (size_t i = 0; i < pieces.size(); ++i)
        for (size_t j = i + 1; j < pieces.size(); ++j)
            if (pieces[i] == pieces[j])
                return true;
    return false;
}

bool ShufflewordInWordOrder(VectorArray<int32_t>& order)
{
    // True only for the identity order 0, 1, 2 and so on; an empty order also counts as in word
    // order.
    for (uint32_t i = 0; i < order.Size(); ++i)
        if (order.At(i) != int32_t(i))
            return false;
    return true;
}
} // namespace

ShufflewordGame::ShufflewordGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
    : SectorScene("ShufflewordScene", kGameId, -1, owner, sceneContext, kShufflewordNoTextId,
                  kShufflewordThemeId, kShufflewordNoTextId, kPropSlots, kShufflewordPositions)
{
}

ShufflewordGame::~ShufflewordGame()
{
    m_order.FreeStorage();
}

int32_t ShufflewordGame::PieceLengths(int32_t letters, int32_t variant, int32_t lengths[4])
{
    // Rows begin at kShortestWord, so a 6-letter word reads row 0 and a 12-letter word row 6.
    if (letters < kShortestWord || letters > kLongestWord || variant < 0 || variant > 2)
        return 0;
    const int32_t* row = kShufflewordCuts[letters - kShortestWord][variant];
    for (int32_t i = 0; i < 4; ++i)
        lengths[i] = row[i];
    // Example: 8 letters in variant 1 give {2,2,2,2} and 4 pieces, while 7 letters in variant 0
    // give {2,2,3,0} and 3 pieces.
    return row[3] != 0 ? 4 : 3;
}

std::vector<std::u16string> ShufflewordGame::CutWord(const std::string& word, int32_t variant)
{
    std::vector<std::u16string> pieces;
    int32_t lengths[4];
    // A length outside the table gives count 0 and so no pieces; lengths is then left unset, but
    // it is never read.
    const int32_t count = PieceLengths(int32_t(word.size()), variant, lengths);
    size_t at = 0;
    for (int32_t p = 0; p < count; ++p)
    {
        std::u16string piece;
        // Each row's lengths add up to its word length, so at never runs past the end of word.
        for (int32_t k = 0; k < lengths[p]; ++k, ++at)
        {
            // Each byte is widened as unsigned, so a byte above 127 keeps its value instead of
            // turning negative; only ASCII a to z are raised, by clearing 0x20 (0x61 'a' becomes
            // 0x41 'A').
            char16_t c = char16_t(static_cast<unsigned char>(word[at]));
            if (c >= u'a' && c <= u'z')
                c = char16_t(c & ~0x20);
            piece += c;
        }
        pieces.push_back(piece);
    }
    return pieces;
}

std::string ShufflewordGame::DrawWord(int32_t grade)
{
    // The level wanders up to one step from the grade and is kept in 0..10: grade 10 with +1 stays
    // 10, and grade 0 with -1 stays 0.
    const int32_t level = std::clamp(grade + RandomInRange(-1, 1), 0, 10);
    int32_t section = ShuffleSectionForLevel(level);
    // The file is outside data: a word of a length the cut table lacks is drawn again, and a section
    // that has none of a usable length hands the draw on to the next.
    for (int32_t tried = 0; tried < kShuffleSections; ++tried, section = (section + 1) % kShuffleSections)
    {
        const int32_t count = GetShuffleWordCount(section);
        // The section gets as many picks as it has words before the draw moves on.
        for (int32_t i = 0; i < count; ++i)
        {
            const std::string word = PickShuffleSectionWord(section);
            if (ShufflewordUsableLength(word))
                return word;
        }
        // Each section is logged at most once for the life of the game object.
        if (!m_loggedSection[section])
        {
            m_loggedSection[section] = true;
            qkLog("ShufflewordGame: section %d has no word of %d to %d letters; the next section is used\n",
                  int(section), int(kShortestWord), int(kLongestWord));
        }
    }
    if (!m_loggedNoWord)
    {
        m_loggedNoWord = true;
        qkLog("ShufflewordGame: no word of %d to %d letters in the word file; '%s' stands in\n",
              int(kShortestWord), int(kLongestWord), kShufflewordFallbackWord);
    }
    // The fallback skips the length check; at 7 letters it lies inside 6..12, so it can still be
    // cut.
    return kShufflewordFallbackWord;
}

void ShufflewordGame::PrepareQuestion()
{
    std::string word;
    for (int32_t attempts = 1;; ++attempts)
    {
        // The grade is drawn afresh on each attempt, so a retry can also land in another section.
        const int32_t grade = std::clamp(GameState::Instance()->GetRandomGrade(), 0, 10);
        word = DrawWord(grade);
        const int32_t variant = RandomInRange(0, 2);
        m_pieces = CutWord(word, variant);
        // The word and cut tested here are the ones kept, so on the last attempt they stand even
        // when they fail the test.
        if (!ShufflewordAnyEqual(m_pieces) && word != m_previousWord)
            break;
        if (attempts >= kMaxAttempts)
        {
            if (!m_loggedRepeats)
            {
                m_loggedRepeats = true;
                qkLog("ShufflewordGame: %d draws gave only the last word or equal pieces; the last is kept\n",
                      int(kMaxAttempts));
            }
            break;
        }
    }
    // Stored so that the next question can refuse it; GetWord also reads it.
    m_previousWord = word;
    m_pieceCount = int32_t(m_pieces.size());

    const uint32_t n = uint32_t(m_pieceCount);
    do
    {
        m_order.Clear();
        for (uint32_t i = 0; i < n; ++i)
            m_order.PushBack(int32_t(i));
        // There are 2n swaps of two distinct places, for example 8 swaps for four pieces; b is
        // drawn below n but apart from a.
        for (uint32_t s = 0; s < 2 * n; ++s)
        {
            const uint32_t a = RandomBelow(n);
            const uint32_t b = RandomBelowExcept(n, int32_t(a));
            std::swap(m_order.At(a), m_order.At(b));
        }
    } while (n > 1 && ShufflewordInWordOrder(m_order));

    std::vector<std::u16string> shown(n);
    // m_order maps word piece i to its display place. Example: order {2,0,1} shows piece 1 first,
    // piece 2 second and piece 0 third.
    for (uint32_t i = 0; i < n; ++i)
        shown[uint32_t(m_order.At(i))] = m_pieces[i];
    // From here on m_pieces is in display order, while m_order still gives the display place of
    // each word piece.
    m_pieces = shown;
}

void ShufflewordGame::GenerateQuestion()
{
    PrepareQuestion();
    // The question text is set before the choices are built.
    SetQuestionTextById(kTextId, kShufflewordTextScale, 1.0f);
    AnswerChoices* choices = AnswerChoices::Instance();
    if (!choices)
        return;
    // The items are added in display order, and m_order, indexed by word piece, is handed to SetUp
    // along with them.
    for (const std::u16string& piece : m_pieces)
        choices->AddTextItem(piece, kShufflewordTextScale);
    choices->SetUp(false, m_order.Data(), int32_t(m_order.Size()));
    choices->StartItemsAnimation(0, 0.0f);
    choices->PlaceStands(-1, 0.0f);
    choices->PlaceTags(-1, 0.0f);
}

void ShufflewordGame::CreateSceneProps()
{
    if (AnswerChoices* choices = AnswerChoices::Instance())
    {
        choices->SetMode(1);
        choices->SetFoundStyle(kFoundStyleDepart);
    }
    // Scenery is registered with false and the game's own entries with true; the order of the
    // second call fixes the indexes that In and Out use below.
    AddMotions(kShufflewordScenery, int32_t(sizeof(kShufflewordScenery) / sizeof(kShufflewordScenery[0])),
               false);
    AddMotions(kShufflewordKept, int32_t(sizeof(kShufflewordKept) / sizeof(kShufflewordKept[0])), true);
    // All 44 names are set, starting at slot 0.
    SetProps(0, kShufflewordPropNames, kPropSlots);
}

void ShufflewordGame::ReleaseGameData()
{
    m_pieces.clear();
    m_order.Clear();
}

AnswerBox* ShufflewordGame::CreateAnswerBox(int32_t)
{
    // The position is ignored: every box is made the same way, with -1 passed.
    return MakeCornerBox(-1, "FARM_ANSWER_BOX_01");
}

AnswerBox* ShufflewordGame::CreateStick(int32_t)
{
    return MakeStick(-1, "STICK01");
}

AnswerBox* ShufflewordGame::CreateQuestionBox()
{
    return MakeQuestionBox(-1, "QUESTIONBOX01");
}

void ShufflewordGame::AnimateSceneForQuestion(float)
{
    const int32_t step = GetSceneStep();
    // OpenStep and CloseStep bracket the step's In and Out calls; steps 1 and 2, and any step past
    // 8, add nothing.
    OpenStep(step);
    switch (step)
    {
    case 0:
        In(kShufflewordWindmill);
        In(kShufflewordSails);
        break;
    case 3:
        In(kShufflewordWickerMan);
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        // Two more flames a question.
        In(kShufflewordFirstFlame + 2 * (step - 4));
        In(kShufflewordFirstFlame + 2 * (step - 4) + 1);
        break;
    case 8:
        // At step 8 the wicker man and all eight flames leave together, while the windmill and
        // sails stay.
        Out(kShufflewordWickerMan);
        for (int32_t f = 0; f < kShufflewordFlames; ++f)
            Out(kShufflewordFirstFlame + f);
        break;
    default:
        break;
    }
    CloseStep();
}

GameComponent* CreateShufflewordGame(MusicChooser* owner, ScreenViewInterface* sceneContext)
{
    return new (std::nothrow) ShufflewordGame(owner, sceneContext);
}
