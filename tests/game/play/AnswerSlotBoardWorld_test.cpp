// The answer-slot board built over a code-made "SNAPTOSLOT" model: the slot names read, the row clamps,
// a missing slot node, and placements between the shared corner frames.
#include <gtest/gtest.h>

#include <cstdio>

#include "game/play/AnswerSlotBoard.h"
#include "game/core/CurrentWorlds.h"
#include "game/play/GameScreen.h"
#include "game/core/LayoutUnits.h"
#include "game/play/ModelProp.h"
#include "game/play/PropMotion.h"
#include "world/BehaviourKinds.h"
#include "world/SectorTestWorld.h"
#include "world/Transform.h"

namespace
{
// Builds a "SNAPTOSLOT" node carrying a prop behaviour and makes this world current, so that
// boards built inside a test find it. TearDown clears the current world and destroys the game
// screen before the base teardown runs.
class SlotBoardWorld : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        model = Placed("SNAPTOSLOT", nullptr, NODE_HAS_PROP, {0, 0, 0, 1});
        Attach(model, "SNAPTOSLOT", BK_PROP);
        // The node tree is rebuilt after each batch of added nodes, so lookups by name can see
        // them.
        world->BuildNodeTree();
        SetCurrentWorld(world);
    }
    void TearDown() override
    {
        SetCurrentWorld(nullptr);
        DestroyGameScreen();
        SectorWorld::TearDown();
    }
    // Slot nodes 1..29 at x = 10 i, y = -i, z = 2 i (z rising with the row), one skipped.
    void AddSlots(int skipped)
    {
        for (int i = 1; i <= 29; ++i)
        {
            if (i == skipped)
                continue;
            char name[32];
            std::snprintf(name, sizeof name, "SNAPTOSLOT_SLOT0%d", i);
            Placed(name, model, 0, {10.0f * i, -1.0f * i, 2.0f * i, 1});
        }
        world->BuildNodeTree();
    }
    // Gives the new node a pooled transform at the given position, then links it as a child of the
    // parent, or as a sibling at the root when there is no parent.
    CFWorldNode* Placed(const char* name, CFWorldNode* parent, uint32_t features, const Vec4& at)
    {
        CFWorldNode* n = MakeNode(name, features);
        Transform* t = TakePooledTransform();
        t->SetPosition(at);
        n->CommittedTransform() = t;
        if (parent)
            n->LinkAsChild(root, parent);
        else
            n->LinkAsSibling(root, nullptr);
        return n;
    }
    static Vec3 Query(AnswerSlotBoard& board, const char* name)
    {
        Vec3 at{0, 0, 0};
        board.GetSlotModel()->GetChildPositionByName(&at, name);
        return at;
    }

    CFWorldNode* model = nullptr;
};

void ExpectSame(const Vec3& got, const Vec3& expected)
{
    EXPECT_FLOAT_EQ(got.x, expected.x);
    EXPECT_FLOAT_EQ(got.y, expected.y);
    EXPECT_FLOAT_EQ(got.z, expected.z);
}

// Row r reads slot node r + 1 ("SLOT0" followed by the number). Rows below 0 clamp to SLOT01 and
// rows above 28 clamp to SLOT029, so -3 and 40 land on the ends.
TEST_F(SlotBoardWorld, BuildReadsTheTwentyNineSlotNamesAndClampsTheRow)
{
    AddSlots(0);
    AnswerSlotBoard board;
    board.Build();
    ASSERT_NE(board.GetSlotModel(), nullptr);
    EXPECT_EQ(board.GetSlotCount(), 29);
    const struct
    {
        int32_t row;
        const char* node;
    } cases[] = {{-3, "SLOT01"}, {0, "SLOT01"}, {8, "SLOT09"}, {9, "SLOT010"}, {28, "SLOT029"}, {40, "SLOT029"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.node);
        ExpectSame(board.GetSlotPosition(c.row), Query(board, c.node));
    }
    // Distinct rows read distinct nodes, and z rises with the row.
    EXPECT_NE(board.GetSlotPosition(8).z, board.GetSlotPosition(9).z);
    EXPECT_GT(board.GetDepthStep(), 0.0f);

    // A second build replaces the model.
    board.Build();
    EXPECT_EQ(board.GetSlotCount(), 29);
}

// With SLOT07 left out, the count stays 29; row 6 must equal whatever the model answers for the
// missing name, while row 7 still reads SLOT08.
TEST_F(SlotBoardWorld, AMissingSlotNodeKeepsWhatTheQueryAnswers)
{
    AddSlots(7);
    AnswerSlotBoard board;
    board.Build();
    EXPECT_EQ(board.GetSlotCount(), 29);
    ExpectSame(board.GetSlotPosition(6), Query(board, "SLOT07"));
    ExpectSame(board.GetSlotPosition(7), Query(board, "SLOT08"));
}

TEST_F(SlotBoardWorld, PlacementsRunBetweenTheSharedCornerFrames)
{
    AddSlots(0);
    AnswerSlotBoard board;
    board.Build();
    AnswerSlotBoard other;
    other.Build();
    // Both boards return the same frame pointer, so the corner frames are shared rather than held
    // per board.
    EXPECT_EQ(board.GetTopLeftFrame(), other.GetTopLeftFrame());
    EXPECT_NEAR(board.GetTopLeftFrame()->m[3][0], LayoutToWorld(-0.864f), 1e-3f);
    EXPECT_NEAR(board.GetBottomRightFrame()->m[3][1], LayoutToWorld(-0.610129f), 1e-3f);

    const float bottom = LayoutToWorld(-0.610129f);
    const struct
    {
        int32_t row;
        float across, depth, lift;
        float x, y;
    } cases[] = {
        {0, 1.0f, 1.0f, 0.0f, -390.0f, 0.0f},
        {0, 0.0f, 0.0f, 0.0f, 390.0f, -275.4f},
        {14, 0.5f, 0.5f, 0.0f, 0.0f, 0.5f * bottom},
        {20, 0.25f, 0.0f, 0.1f, 0.5f * 390.0f, bottom - LayoutToWorld(0.1f)},
        {40, 0.5f, 1.0f, 0.3f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " across " << c.across << " depth " << c.depth);
        // The nines are there to show that GetPlacement overwrites every component.
        Vec3 at{9, 9, 9};
        board.GetPlacement(&at, c.row, c.across, c.depth, c.lift);
        EXPECT_NEAR(at.x, c.x, 0.05f);
        EXPECT_NEAR(at.y, c.y, 0.05f);
        EXPECT_EQ(at.z, board.GetSlotPosition(c.row).z);
        Vec3 placed{0, 0, 0};
        // Place must give exactly the same point as GetPlacement for the same arguments.
        board.Place(&placed, c.row, c.across, c.depth, c.lift);
        ExpectSame(placed, at);
    }
}
} // namespace

namespace
{
class OnePropScene : public PropMotionScene
{
  public:
    explicit OnePropScene(PropInterface* prop) : m_prop(prop) {}
    // Only index 0 yields the prop; any other index gives null.
    PropInterface* GetProp(int32_t index) override { return index == 0 ? m_prop : nullptr; }

  private:
    PropInterface* m_prop;
};

TEST_F(SlotBoardWorld, DrawHidesAnAwayPropAndPlacesAShownOne)
{
    ModelProp prop(-1, "SNAPTOSLOT", nullptr);
    OnePropScene scene(&prop);
    AnswerSlotBoard* board = AnswerSlotBoard::Instance();
    ASSERT_NE(board, nullptr);
    board->SetScene(&scene);
    // A motion left in state 0 leaves the prop hidden after an update and a draw. Switching it to
    // state 1 shows the prop and places it, with x expected at LayoutToWorld(2) times 1.5.
    PropMotion* motion = board->AddPropMotion(0, 3, 0);
    board->Update(1.0f / 60.0f);
    board->Draw();
    EXPECT_TRUE(prop.IsHidden());

    motion->SetState(1);
    board->Update(1.0f / 60.0f);
    board->Draw();
    EXPECT_FALSE(prop.IsHidden());
    Matrix44 world;
    prop.GetWorldMatrix(&world);
    EXPECT_NEAR(world.m[3][0], LayoutToWorld(2.0f) * 1.5f, 0.01f);

    // The singleton board keeps the motions and the scene pointer, so both are released before the
    // stack objects they refer to go away.
    board->DeleteAllPropMotions();
    board->SetScene(nullptr);
}
} // namespace
