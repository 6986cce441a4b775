// korvo in this process playing Logic odd one out: each card's symbols find their places on the card (no
// "failed to find node" line for a Node_0n place), and every symbol sits on its card, apart from the others.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../KorvoInProcess.h"
#include "game/flow/GameSession.h"
#include "game/core/GameState.h"
#include "game/flow/StartGameChoice.h"
#include "game/minigames/logicoddoneout/LogicOddOneOutGame.h"
#include "game/play/MiniGame.h"
#include "game/play/PropContainer.h"
#include "game/play/RoundState.h"
#include "kernel/services/qkLog.h"
#include "platform/input/plInput.h"
#include "platform/plVirtualKey.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"

namespace
{
constexpr int32_t kLcSettleFrames = 120;

// Plays on by the keyboard (right then Enter picks a card, Enter goes on from the reveal) until two
// questions are over, and looks at the cards once in each question's answers.
struct LcPlay
{
    int32_t questions = 2;
    int keys[2] = {0, 0};
    int keyCount = 0;
    int keyFrame = 0;
    bool started = false;
    int32_t lookedAt = -1; // the question whose cards were looked at last
    int32_t answeringFrames = 0;
    int32_t cardsSeen = 0, symbolsSeen = 0;
    std::vector<std::string> faults;
};

// A point in the card's own units: seen from the card's node without its turn, over the scale the game
// gives the card. (The node's own scale is not used: the answer item puts the card on its stick's place,
// which takes the scale off the node.)
Vec4 LcIntoCard(const Transform& card, const Vec4& p, float cardScale)
{
    Matrix44 matrix, inverse;
    card.GetMatrixAndInverse(matrix, inverse);
    const float k = (card.scale.x > 0 ? card.scale.x : 1.0f) / cardScale;
    Vec4 out;
    out.x = k * (p.x * inverse.m[0][0] + p.y * inverse.m[1][0] + p.z * inverse.m[2][0] + inverse.m[3][0]);
    out.y = k * (p.x * inverse.m[0][1] + p.y * inverse.m[1][1] + p.z * inverse.m[2][1] + inverse.m[3][1]);
    out.z = k * (p.x * inverse.m[0][2] + p.y * inverse.m[1][2] + p.z * inverse.m[2][2] + inverse.m[3][2]);
    out.w = 1.0f;
    return out;
}

// Each card's symbols: on the card (a 24-unit square in its own units) in front of it, and apart.
void LcLookAtCards(LcPlay* play)
{
    auto* game = dynamic_cast<LogicOddOneOutGame*>(GameSession::Instance()->GetMiniGame(LogicOddOneOutGame::kGameId));
    if (!game)
    {
        play->faults.push_back("no logic game");
        return;
    }
    for (int32_t c = 0; c < game->GetCardCount(); ++c)
    {
        const SymbolSet& set = game->GetCard(c);
        struct Spot
        {
            float x, y, half;
        };
        std::vector<Spot> spots;
        for (uint32_t i = 0; i < set.GetPropCount(); ++i)
        {
            PropContainer* symbol = set.GetPropAt(i);
            PropInterface* card = symbol ? symbol->GetParent() : nullptr;
            CFWorldNode* symbolNode = symbol ? symbol->GetNode() : nullptr;
            CFWorldNode* cardNode = card ? card->GetNode() : nullptr;
            Transform* s = symbolNode ? symbolNode->CommittedTransform() : nullptr;
            Transform* t = cardNode ? cardNode->CommittedTransform() : nullptr;
            if (!s || !t || card->GetScale() <= 0)
            {
                play->faults.push_back("card " + std::to_string(c) + ": a symbol without its card");
                continue;
            }
            const Vec4 at = LcIntoCard(*t, s->position, card->GetScale());
            const Spot spot = {at.x, at.y, 12.0f * s->scale.x / card->GetScale()};
            std::ostringstream where;
            where << "card " << c << " symbol " << i << " at " << at.x << "," << at.y << "," << at.z << " half "
                  << spot.half;
            if (std::fabs(at.x) + spot.half > 12.0f + 1e-3f || std::fabs(at.y) + spot.half > 12.0f + 1e-3f)
                play->faults.push_back(where.str() + ": off the card");
            if (at.z >= 0.0f || at.z < -1.0f)
                play->faults.push_back(where.str() + ": not just in front of the card");
            for (const Spot& other : spots)
                if (std::fabs(other.x - spot.x) < other.half + spot.half - 1e-3f &&
                    std::fabs(other.y - spot.y) < other.half + spot.half - 1e-3f)
                    play->faults.push_back(where.str() + ": over another symbol");
            spots.push_back(spot);
            ++play->symbolsSeen;
        }
        ++play->cardsSeen;
    }
}

bool LcPlayByKeys(KorvoInProcessRun* run, int, DisplayManager*)
{
    auto* play = static_cast<LcPlay*>(run->user);
    plInputInjectFocus(true);
    if (play->keyCount > 0)
    {
        const int key = play->keys[0];
        if (play->keyFrame == 0)
            plInputInjectKey(key, true);
        else if (play->keyFrame == 4)
            plInputInjectKey(key, false);
        if (++play->keyFrame == 8)
        {
            play->keys[0] = play->keys[1];
            --play->keyCount;
            play->keyFrame = 0;
        }
        return false;
    }
    GameState* state = GameState::Instance();
    RoundState* round = RoundState::View(RoundState::Instance());
    if (!round)
        return false;
    if (!play->started)
    {
        play->started = state->GetQuestionCounter() == 0 && round->state == kSceneAnswering;
        if (!play->started)
            return false;
    }
    if (state->GetQuestionCounter() >= play->questions)
        return true;
    if (round->state == kSceneAnswering)
    {
        // The cards deal onto their places first; they are looked at once they lie still.
        if (play->lookedAt != state->GetQuestionCounter())
        {
            if (++play->answeringFrames < kLcSettleFrames)
                return false;
            play->answeringFrames = 0;
            play->lookedAt = state->GetQuestionCounter();
            LcLookAtCards(play);
        }
        play->keys[0] = PL_VK_RIGHT;
        play->keys[1] = PL_VK_RETURN;
        play->keyCount = 2;
    }
    else if (round->state == kSceneReveal)
    {
        play->keys[0] = PL_VK_RETURN;
        play->keyCount = 1;
    }
    return false;
}
} // namespace

TEST(KorvoLogicCards, EachCardsSymbolsFindTheirPlacesOnTheCard)
{
    static LcPlay play;
    play = LcPlay();
    KorvoInProcessRun run;
    run.nullDevice = true; // reads the game, not the screen
    run.frame = LcPlayByKeys;
    run.user = &play;
    run.seconds = 70;
    std::string home = (std::filesystem::temp_directory_path() / "korvo-lcards-XXXXXX").string();
    ASSERT_NE(mkdtemp(home.data()), nullptr);
    EXPECT_TRUE(ChooseStartGame(LogicOddOneOutGame::kGameId));
    const std::string logFolder = qkGetLogFolder();
    qkSetLogFolder("");
    const bool ran = RunKorvoInProcess(&run, {"SkipFrontEnd", "enableDebugLog=1"}, {}, &home);
    ClearStartGameChoice();
    qkSetLogFolder(logFolder.c_str());
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        if (ran && entry.path().filename() == "debugLog.txt")
        {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream all;
            all << in.rdbuf();
            text = all.str();
        }
    std::filesystem::remove_all(home);
    if (!ran)
        GTEST_SKIP() << "no window for korvo";
    EXPECT_EQ(run.failure, "");
    EXPECT_TRUE(run.finished);
    ASSERT_FALSE(text.empty()) << "no debug log";

    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.find("failed to find node") != std::string::npos && line.find("Node_0") != std::string::npos)
            ADD_FAILURE() << line;
    EXPECT_GE(play.cardsSeen, 6); // two questions of three cards or more
    EXPECT_GT(play.symbolsSeen, 0);
    for (const std::string& fault : play.faults)
        ADD_FAILURE() << fault;
}
