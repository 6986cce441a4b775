// The cursor node table: a node for every overlay child, hidden at first, following its cursor and
// fading with the cursor's shown state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ClassFactory.h"
#include "app/support/AlterValue.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "framework/cursor/CCursor.h"
#include "framework/cursor/CursorNodeTable.h"
#include "framework/menu/MenuTestWorld.h"
#include "framework/utils/FrameworkUtilities.h"
#include "framework/utils/ScreenRect.h"

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::OVERLAY_ALPHA;
using tarsktech::overlay::OVERLAY_POSITION_X;
using tarsktech::overlay::OVERLAY_POSITION_Y;

namespace
{
class FixedCursor : public CCursor
{
  public:
    void GetPosition2(float* out) override
    {
        out[0] = x;
        out[1] = y;
    }
    float x = 0.5f, y = -0.25f;
};

class CursorNodes : public menutest::MenuWorld
{
  protected:
    void SetUp() override
    {
        MenuWorld::SetUp();
        CreateRefCountedFactoryTable(16);
        RegisterCursorClasses();
        if (!GetAlterPool()->slots)
        {
            AlterPoolInit(64);
            ownPool = true;
        }
        sector = AddSector(owner, "cursors", false, false);
        parent = AddNode(sector, nullptr, "cursorNodes", 0);
        for (const char* name : {"arrow", "plain", "hand"})
        {
            const bool overlay = name[0] != 'p';
            if (overlay)
                overlays.push_back(std::make_unique<BehaviourOverlay>(nullptr));
            AddNode(sector, parent, name, 0, overlay ? overlays.back().get() : nullptr);
        }
        cursor = new FixedCursor();
    }
    void TearDown() override
    {
        table.reset();
        cursor->Release();
        for (auto& o : overlays)
            if (o->node && o->node->IsValid())
                o->node->RemoveBehaviour(o.get(), false, false);
        overlays.clear();
        if (ownPool)
            AlterPoolShutdown();
        DestroyFactoryTables();
        MenuWorld::TearDown();
    }
    static float AlphaTarget(BehaviourOverlay* o) { return AlterValueTarget(&o->values[OVERLAY_ALPHA]) * 127.0f; }

    Sector* sector = nullptr;
    CFWorldNode* parent = nullptr;
    std::vector<std::unique_ptr<BehaviourOverlay>> overlays;
    std::unique_ptr<CursorNodeTable> table;
    FixedCursor* cursor = nullptr;
    bool ownPool = false;
};
} // namespace

TEST_F(CursorNodes, OverlayChildrenBecomeHiddenNodesAndTheFirstFollowsTheCursor)
{
    table = std::make_unique<CursorNodeTable>(parent);
    ASSERT_EQ(table->count, 2);
    for (auto& o : overlays)
        EXPECT_FLOAT_EQ(AlphaTarget(o.get()), 0.0f);
    CCursor* cursors[1] = {cursor};
    table->Bind(cursors, 1);
    EXPECT_EQ(table->nodes[0]->cursor, cursor);
    EXPECT_EQ(table->nodes[1]->cursor, nullptr); // one cursor: the second node stays unbound

    Vec2f expected = {cursor->x, cursor->y};
    NormalisedToVirtual(&expected);
    EXPECT_FLOAT_EQ(AlterValueTarget(&overlays[0]->values[OVERLAY_POSITION_X]), expected.x);
    EXPECT_FLOAT_EQ(AlterValueTarget(&overlays[0]->values[OVERLAY_POSITION_Y]), expected.y);
    cursor->x = -0.5f;
    table->Update();
    expected = {cursor->x, cursor->y};
    NormalisedToVirtual(&expected);
    EXPECT_FLOAT_EQ(AlterValueTarget(&overlays[0]->values[OVERLAY_POSITION_X]), expected.x);
}

TEST_F(CursorNodes, AlphaFollowsShownStateAndHiding)
{
    table = std::make_unique<CursorNodeTable>(parent);
    CCursor* cursors[1] = {cursor};
    table->Bind(cursors, 1);
    struct Case
    {
        int32_t first, third;
        float alpha;
    } cases[] = {{1, 0, 127.0f}, {0, 0, 0.0f}, {1, 1, 0.0f}}; // held outside the front end: hidden
    for (const Case& c : cases)
    {
        table->Refresh(cursor, c.first, 1, c.third);
        EXPECT_FLOAT_EQ(AlphaTarget(overlays[0].get()), c.alpha) << c.first << c.third;
        EXPECT_FLOAT_EQ(AlphaTarget(overlays[1].get()), 0.0f); // not bound: untouched
    }
    table->SetHidden(cursor, false);
    EXPECT_FLOAT_EQ(AlphaTarget(overlays[0].get()), 127.0f);
    table->SetHidden(cursor, true);
    EXPECT_FLOAT_EQ(AlphaTarget(overlays[0].get()), 0.0f);
    auto* other = new FixedCursor();
    table->SetHidden(other, false); // another cursor's nodes only
    EXPECT_FLOAT_EQ(AlphaTarget(overlays[0].get()), 0.0f);
    other->Release();
}

TEST_F(CursorNodes, ExtendedNodesRunTheirListsInsteadOfFading)
{
    using namespace tarsktech::framework::cursor;
    // Two extended children beside the basic ones: only the extended ones become nodes.
    CFWorldNode* made[2];
    for (int32_t i = 0; i < 2; ++i)
    {
        overlays.push_back(std::make_unique<BehaviourOverlay>(nullptr));
        made[i] = AddNode(sector, parent, i ? "extended1" : "extended0",
                          qkNameHash("Framework_Cursor_ExtendedCursor"), overlays.back().get());
    }
    CFEntityClass* data = made[0]->EntityClass();
    Attach(data, kCursorShownList, "shown");
    Attach(data, kCursorKindLists[0], "kind 0");
    Attach(data, kCursorKindLists[2], "kind 2");
    Attach(data, kCursorNotShownList, "not shown");
    Attach(data, kCursorEventLists[1], "event 2");
    Attach(data, kCursorHiddenList, "hidden");
    Attach(data, kCursorUnhiddenList, "unhidden");
    table = std::make_unique<CursorNodeTable>(parent);
    ASSERT_EQ(table->count, 2);
    EXPECT_EQ(table->nodes[0]->overlay, overlays[2].get());
    CCursor* cursors[1] = {cursor};
    table->Bind(cursors, 1);
    menutest::Log().clear();

    struct Step
    {
        void (*act)(CursorNodeTable*, CCursor*);
        std::vector<std::string> ran;
    } steps[] = {
        {[](CursorNodeTable* t, CCursor* c) { t->Refresh(c, 1, 1, 0); }, {"shown", "kind 0"}},
        {[](CursorNodeTable* t, CCursor* c) { t->Refresh(c, 0, 1, 0); }, {"not shown"}},
        {[](CursorNodeTable* t, CCursor* c) { t->SetHidden(c, true); }, {"hidden"}},
        {[](CursorNodeTable* t, CCursor* c) { t->SetHidden(c, false); }, {"unhidden"}},
        {[](CursorNodeTable* t, CCursor*) { t->nodes[0]->OnCursorEvent(2, 2); }, {"event 2", "kind 2"}},
        {[](CursorNodeTable* t, CCursor*) { t->nodes[0]->OnCursorEvent(7, 9); }, {}},
    };
    for (const Step& s : steps)
    {
        s.act(table.get(), cursor);
        std::vector<std::string> ran;
        ran.swap(menutest::Log());
        EXPECT_EQ(ran, s.ran);
    }
    EXPECT_FLOAT_EQ(AlphaTarget(overlays[2].get()), 0.0f); // lists, not fades
}
