// contentc's card symbols: a symbol marked "card" builds an actor (and "Outline_" twin) whose "Mesh" holds
// the five places Node_01..Node_05 where the card's symbols hang, each placed and scaled so that five
// symbols at scale 1 sit on the card apart; a plain symbol has no such nodes; a bad mark is refused; the
// glyph sector's places for the logic cards are those nodes at the size the game shows its cards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GlyphCompiler.h"
#include "GlyphSource.h"
#include "OutputFile.h"
#include "GlyphActorFixture.h"
#include "WorldSource.h"
#include "actor/qActorModel.h"
#include "display/qdTestDisplay.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkResourceTable.h"
#include "support/LoadedPackage.h"

namespace
{
// Beside the real picture, so that the sheet renders from it.
const std::string kCardGlyphPath = std::string(CONTENT_SOURCE_DIR) + "/pictures/glyphs/cards.glyphs";
// Only "Card" carries the card mark, so only it and its "Outline_" twin should gain spot nodes;
// "Plain" is the control case.
const char* const kCardGlyphSource = "pictures symbols.svg cell=64\n"
                                     "symbol Plain 72\n"
                                     "symbol Card 48 card\n";

// Build needs the fixture's loaded member to keep the compiled package alive while the tests look
// up its actors.
class ContentcGlyphCardsTest : public GlyphActorFixture
{
  protected:
    bool Build()
    {
        GlyphSource glyphs;
        SourceError error;
        // A read failure is only recorded, so the compile step still runs and reports its own
        // error.
        EXPECT_TRUE(ReadGlyphSource(kCardGlyphPath, kCardGlyphSource, &glyphs, &error)) << error.Text();
        CompiledFile file;
        if (!CompileGlyphs(glyphs, "cardtest", &file, &error))
        {
            ADD_FAILURE() << error.Text();
            return false;
        }
        loaded = LoadPackageFromBytes(file.bytes, file.name.c_str());
        EXPECT_EQ(loaded->status, QK_PAK_OK);
        // Processing the package is what lets qkFindResource find its actors by name hash;
        // CardSpotsOf depends on it.
        qkProcessPackage(loaded->package, "PAKLOADED");
        return loaded->status == QK_PAK_OK;
    }
};

// One spot's still position and scale on the x, y and z axes.
struct CardSpot
{
    float position[3];
    float scale[3];
};

// The nodes under the actor's "Mesh" node by name hash, with their still place and scale.
std::map<uint32_t, CardSpot> CardSpotsOf(const char* actor)
{
    std::map<uint32_t, CardSpot> spots;
    // A missing actor is reported, and the function then returns an empty map.
    ActorModel* model = qActorModelOfRecord(qkFindResource(qkNameHash(actor), QA_RES_ACTOR, 0));
    EXPECT_NE(model, nullptr) << actor;
    if (!model)
        return spots;
    const uint8_t* mesh = nullptr;
    // Every node is scanned, so if two are named "Mesh" the later one in the table is used.
    for (const uint8_t* node : model->nodeTable)
        if (node && qaU32(node, QA_NODE_NAME_HASH) == qkNameHash("Mesh"))
            mesh = node;
    EXPECT_NE(mesh, nullptr) << actor;
    // The children form a ring through QA_NODE_NEXT. The walk stops on a null link or on coming
    // back to the first child.
    const uint8_t* first = mesh ? model->image.Link(mesh, QA_NODE_CHILD) : nullptr;
    for (const uint8_t* node = first; node;)
    {
        CardSpot spot;
        for (int c = 0; c < 3; ++c)
        {
            spot.position[c] = qaF32(node, QA_NODE_POS_OFFSET + 4 * c);
            spot.scale[c] = qaF32(node, QA_NODE_SCALE_OFFSET + 4 * c);
        }
        // A spot must be an empty node that only marks a place and draws nothing.
        EXPECT_EQ(qaU8(node, QA_NODE_KIND), QA_KIND_EMPTY);
        // Keyed by name hash, so two children with the same name would count once and fail the
        // size check of five.
        spots[qaU32(node, QA_NODE_NAME_HASH)] = spot;
        node = model->image.Link(node, QA_NODE_NEXT);
        if (node == first)
            break;
    }
    return spots;
}
} // namespace

TEST_F(ContentcGlyphCardsTest, ACardSymbolsActorHoldsFiveSpotsThatFitOnTheCardApart)
{
    ASSERT_TRUE(Build());
    // The outline twin must hold the same five spots as the card itself.
    for (const char* actor : {"Card", "Outline_Card"})
    {
        SCOPED_TRACE(actor);
        const std::map<uint32_t, CardSpot> spots = CardSpotsOf(actor);
        ASSERT_EQ(spots.size(), 5u);
        const char* names[5] = {"Node_01", "Node_02", "Node_03", "Node_04", "Node_05"};
        // A die's five: the corners from the top left, row by row, and the centre third.
        const float want[5][2] = {{-1, 1}, {1, 1}, {0, 0}, {-1, -1}, {1, -1}};
        float half[5], at[5][2];
        for (int i = 0; i < 5; ++i)
        {
            SCOPED_TRACE(names[i]);
            const auto found = spots.find(qkNameHash(names[i]));
            ASSERT_NE(found, spots.end());
            const CardSpot& s = found->second;
            EXPECT_EQ(s.scale[0], s.scale[1]);
            EXPECT_EQ(s.scale[0], s.scale[2]);
            EXPECT_GT(s.scale[0], 0.0f);
            EXPECT_LT(s.position[2], 0.0f); // in front of the card, nearer the camera
            EXPECT_GT(s.position[2], -1.0f);
            for (int c = 0; c < 2; ++c)
            {
                at[i][c] = s.position[c];
                // Only the sign and zero-ness of x and y are compared, not the distances.
                EXPECT_EQ(std::signbit(s.position[c]), std::signbit(want[i][c])) << c;
                EXPECT_EQ(s.position[c] == 0.0f, want[i][c] == 0.0f) << c;
            }
            // A symbol hung here at scale 1 is 24 units times the spot's scale, inside the 24-unit card.
            half[i] = kGlyphSymbolUnits * s.scale[0] / 2;
            EXPECT_LE(std::fabs(at[i][0]) + half[i], kGlyphSymbolUnits / 2);
            EXPECT_LE(std::fabs(at[i][1]) + half[i], kGlyphSymbolUnits / 2);
        }
        for (int i = 0; i < 5; ++i)
            for (int j = i + 1; j < 5; ++j)
            {
                // Two squares stay clear of each other when the gap between their centres on at
                // least one axis reaches the sum of their half sides.
                const bool apart = std::fabs(at[i][0] - at[j][0]) >= half[i] + half[j] ||
                                   std::fabs(at[i][1] - at[j][1]) >= half[i] + half[j];
                EXPECT_TRUE(apart) << names[i] << " and " << names[j];
            }
    }
    // CardSpotsOf also returns an empty map when the Mesh node has no children, so plain symbols
    // pass with none.
    for (const char* plain : {"Plain", "Outline_Plain"})
        EXPECT_TRUE(CardSpotsOf(plain).empty()) << plain;
}

TEST(ContentcGlyphCards, TheCardMarkIsReadOnlyAsASymbolsLastWord)
{
    // The mark is accepted only as the single last word after a symbol's number. A plural form, a
    // doubled mark, a missing number, a font glyph line and an empty line are all refused.
    const struct
    {
        const char* source;
        bool read;
        bool card;
    } cases[] = {
        {"pictures s.svg cell=64\nsymbol S 0 card\n", true, true},
        {"pictures s.svg cell=64\nsymbol S 0\n", true, false},
        {"pictures s.svg cell=64\nsymbol S 0 cards\n", false, false},
        {"pictures s.svg cell=64\nsymbol S 0 card card\n", false, false},
        {"pictures s.svg cell=64\nsymbol S card\n", false, false},
        {"font /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf pixels=64 line=88 outline=3\n"
         "glyph A 0x41 12 card\n",
         false, false},
        {"empty Space 6 card\n", false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.source);
        GlyphSource glyphs;
        SourceError error;
        ASSERT_EQ(ReadGlyphSource("g.glyphs", c.source, &glyphs, &error), c.read) << error.Text();
        if (!c.read)
        {
            // A refusal must name the source file at the start of its message.
            EXPECT_EQ(error.Text().rfind("g.glyphs:", 0), 0u) << error.Text();
            continue;
        }
        ASSERT_EQ(glyphs.glyphs.size(), 1u);
        EXPECT_EQ(glyphs.glyphs[0].card, c.card);
    }
}

TEST(ContentcGlyphCards, TheContentMarksTheThirteenLogicCards)
{
    std::string text;
    const std::string path = std::string(CONTENT_SOURCE_DIR) + "/pictures/glyphs/font64.glyphs";
    ASSERT_TRUE(ReadSourceFile(path, &text));
    GlyphSource glyphs;
    SourceError error;
    ASSERT_TRUE(ReadGlyphSource(path, text, &glyphs, &error)) << error.Text();
    std::vector<std::string> cards;
    for (const GlyphEntry& g : glyphs.glyphs)
        if (g.card)
            cards.push_back(g.name);
    std::vector<std::string> want;
    // The marked glyphs must be exactly M_Sym_49 to M_Sym_61, in source order.
    for (int n = 49; n <= 61; ++n)
        want.push_back("M_Sym_" + std::to_string(n));
    EXPECT_EQ(cards, want);
}

TEST(ContentcGlyphCards, TheGlyphSectorsCardPlacesAreTheCardNodesAtTheShownCardsSize)
{
    constexpr float kShownCardScale = 2.4826176f; // the logic game's card scale
    std::string text;
    const std::string path = std::string(CONTENT_SOURCE_DIR) + "/worlds/Sector_64PixFont01.world";
    ASSERT_TRUE(ReadSourceFile(path, &text));
    WorldSource world;
    SourceError error;
    ASSERT_TRUE(ReadWorldSource(path, text, &world, &error)) << error.Text();
    int cards = 0;
    for (const WorldSourceSector& sector : world.sectors)
        for (const auto& node : sector.nodes)
        {
            // Only card props have children; the plain glyph props are skipped.
            if (node->children.empty())
                continue;
            SCOPED_TRACE(node->name);
            ++cards;
            ASSERT_EQ(node->children.size(), size_t(kGlyphCardNodeCount));
            for (int i = 0; i < kGlyphCardNodeCount; ++i)
            {
                const WorldSourceNode& place = *node->children[size_t(i)];
                // Each place is named as the card's name, an underscore, then the node name, for
                // example "M_Sym_49_Node_01".
                EXPECT_EQ(place.name, node->name + "_" + kGlyphCardNodes[i].name);
                for (int c = 0; c < 3; ++c)
                {
                    // Each place is the actor's spot multiplied by the card scale in the world:
                    // its position on every axis, and its scale as the node scale times the same
                    // factor.
                    EXPECT_NEAR(place.position[c], kGlyphCardNodes[i].position[c] * kShownCardScale, 1e-3f);
                    EXPECT_NEAR(place.scale[c], kGlyphCardNodeScale * kShownCardScale, 1e-3f);
                }
            }
        }
    // Thirteen cards, one for each logic card marked in font64.glyphs.
    EXPECT_EQ(cards, 13);
}

TEST(ContentcGlyphCards, APlainNodeTakesAScaleAndABadOneIsRefused)
{
    // No scale gives 1 on every axis, one number is used for all three, and three comma-separated
    // numbers set one axis each; a word or two numbers are refused.
    const struct
    {
        const char* scale;
        bool read;
        float want[3];
    } cases[] = {
        {"", true, {1, 1, 1}},
        {" scale=0.5", true, {0.5f, 0.5f, 0.5f}},
        {" scale=1,2,3", true, {1, 2, 3}},
        {" scale=big", false, {}},
        {" scale=1,2", false, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.scale);
        // The node is on the source's third line, so a refusal must begin with "w.world:3: ".
        const std::string text = std::string("sector World\n  dummy root\n    node plainnode Spot position=1,2,3") +
                                 c.scale + "\n";
        WorldSource world;
        SourceError error;
        ASSERT_EQ(ReadWorldSource("w.world", text, &world, &error), c.read) << error.Text();
        if (!c.read)
        {
            EXPECT_EQ(error.Text().rfind("w.world:3: ", 0), 0u) << error.Text();
            continue;
        }
        // The spot is the first child of the first node in sector 0, which is the dummy root.
        const WorldSourceNode& spot = *world.sectors.at(0).nodes.at(0)->children.at(0);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(spot.scale[i], c.want[i]) << i;
    }
}
