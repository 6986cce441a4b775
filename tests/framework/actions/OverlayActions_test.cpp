// The framework's tween and overlay actions: alters over a target's children of a data type on a
// stepped alter pool, screen-edge offsets, and the string overlay's text change.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ActionWorld.h"
#include "app/support/AlterValue.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "framework/overlays/MenuDeferredQueue.h"
#include "framework/transition/MainMenuModule.h"

using actiontest::ActionRun;
using tarsktech::overlay::BehaviourOverlay;

namespace
{
constexpr uint32_t kItemType = 0x62649D09u; // "Framework_MenuItem"

class OverlayActionWorld : public menutest::MenuWorld
{
  protected:
    void SetUp() override
    {
        MenuWorld::SetUp();
        AlterPoolInit(32);
        actiontest::InstallFakeStockWorld(&fake);
        sector = AddSector(owner, "overlays", false, false);
        target = AddNode(sector, nullptr, "target", 0);
        item = AddOverlay(target, "item", "Framework_MenuItem");
        derived = AddOverlay(target, "derived", "Framework_MenuItem_ValueItem");
        component = AddOverlay(target, "component", "Framework_MenuComponent");
        grandchild = AddOverlay(item->node, "grandchild", "Framework_MenuItem");
    }
    void TearDown() override
    {
        for (auto& o : overlays)
        {
            AlterValuesStop(o->values, tarsktech::overlay::OVERLAY_VALUE_COUNT);
            if (o->node && o->node->IsValid())
                o->node->RemoveBehaviour(o.get(), false, false);
        }
        overlays.clear();
        ResetStockWorld();
        AlterPoolShutdown();
        MenuWorld::TearDown();
    }
    BehaviourOverlay* AddOverlay(CFWorldNode* parent, const char* name, const char* type)
    {
        overlays.push_back(std::make_unique<BehaviourOverlay>(nullptr));
        AddNode(sector, parent, name, qkNameHash(type), overlays.back().get());
        return overlays.back().get();
    }
    static float Alpha(BehaviourOverlay* o) { return o->values[tarsktech::overlay::OVERLAY_ALPHA].value; }
    static bool Animating(BehaviourOverlay* o, int32_t v = tarsktech::overlay::OVERLAY_ALPHA)
    {
        return o->values[v].slot != ALTER_NO_SLOT;
    }
    void Step(float seconds)
    {
        for (auto& o : overlays)
            AlterValuesUpdate(o->values, tarsktech::overlay::OVERLAY_VALUE_COUNT, seconds, nullptr);
    }

    actiontest::FakeStockWorld fake;
    Sector* sector = nullptr;
    CFWorldNode* target = nullptr;
    BehaviourOverlay *item = nullptr, *derived = nullptr, *component = nullptr, *grandchild = nullptr;
    std::vector<std::unique_ptr<BehaviourOverlay>> overlays;
};

TEST_F(OverlayActionWorld, AltersTouchOnlyDirectChildrenOfTheClass)
{
    struct Case
    {
        const char* action;
        float duration;
        bool instant;
        float after;    // the matching overlays' alpha at once
        bool animating; // a tween runs
    };
    // FromAlpha 254 (2.0), ToAlpha 0; the default alpha is 1.0.
    const Case cases[] = {
        {"faFramework_AlterAlpha_OnRuntimeClass", 1.0f, false, 2.0f, true},
        {"faFramework_AlterAlpha_OnRuntimeClass", 1.0f, true, 0.0f, false},
        {"faFramework_AlterAlpha_OnRuntimeClass", 0.0f, false, 0.0f, false},
        {"faFramework_AlterToAlpha_OnRuntimeClass", 0.0f, false, 0.0f, false},
        {"faFramework_AlterToAlpha_OnRuntimeClass", 1.0f, true, 0.0f, false},
        {"faFramework_AlterFromAlpha_OnRuntimeClass", 0.0f, false, 1.0f, false},
        {"faFramework_AlterFromAlpha_OnRuntimeClass", 1.0f, true, 1.0f, false},
        {"faFramework_AlterFromAlpha_OnRuntimeClass", 1.0f, false, 2.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.action) + " " + std::to_string(c.duration) +
                     (c.instant ? " instant" : ""));
        TearDown();
        SetUp();
        ActionRun run(c.action, &fake);
        run.Node("Target", target)
            .Set("RuntimeClass", EntityClassRef{kItemType, nullptr})
            .Set<float>("Duration", c.duration);
        if (FrameworkActionParam(run.entry, "FromAlpha"))
            run.Set<uint8_t>("FromAlpha", 254);
        if (FrameworkActionParam(run.entry, "ToAlpha"))
            run.Set<uint8_t>("ToAlpha", 0);
        if (c.instant)
            run.Instant();
        run.Run();
        for (BehaviourOverlay* o : {item, derived})
        {
            EXPECT_FLOAT_EQ(Alpha(o), c.after);
            EXPECT_EQ(Animating(o), c.animating);
        }
        for (BehaviourOverlay* o : {component, grandchild})
        {
            EXPECT_FLOAT_EQ(Alpha(o), 1.0f);
            EXPECT_FALSE(Animating(o));
        }
    }
}

TEST_F(OverlayActionWorld, TweensReachTheirEndOnTheAlterPool)
{
    ActionRun run("faFramework_AlterPosition_OnRuntimeClass", &fake);
    run.Node("Target", target).Set("RuntimeClass", EntityClassRef{kItemType, nullptr});
    run.Set<float>("FromX", 10).Set<float>("ToX", 30).Set<float>("FromY", -5).Set<float>("ToY", 5);
    run.Set<float>("Duration", 0.5f).Run();
    std::vector<float> xs;
    for (int i = 0; i < 4; ++i)
    {
        Step(0.25f);
        xs.push_back(item->values[tarsktech::overlay::OVERLAY_POSITION_X].value);
    }
    EXPECT_NE(std::find(xs.begin(), xs.end(), 20.0f), xs.end()); // half way at some step
    EXPECT_FLOAT_EQ(item->values[tarsktech::overlay::OVERLAY_POSITION_X].value, 30.0f);
    EXPECT_FLOAT_EQ(item->values[tarsktech::overlay::OVERLAY_POSITION_Y].value, 5.0f);
    EXPECT_FALSE(Animating(item, tarsktech::overlay::OVERLAY_POSITION_X));
}

TEST_F(OverlayActionWorld, ScreenEdgeOffsets)
{
    const float a = 10.0f, b = 20.0f;
    const float expected[][2] = {{0, b}, {-a, 0},  {a, 0},  {0, -b}, {-a, b},
                                 {a, b}, {-a, -b}, {a, -b}, {0, 0},  {0, 0}};
    for (uint32_t edge = 0; edge < 10; ++edge)
    {
        float offset[2] = {99, 99};
        ScreenEdgeOffset(edge, a, b, offset);
        EXPECT_FLOAT_EQ(offset[0], expected[edge][0]) << edge;
        EXPECT_FLOAT_EQ(offset[1], expected[edge][1]) << edge;
    }
    // Edge 9 starts a tween by nothing: the overlay stays where it is.
    ActionRun move("faFramework_MoveOverlayOffScreen", &fake);
    move.Node("Target", item->node).Set<uint32_t>("ScreenEdge", 9).Run();
    EXPECT_TRUE(Animating(item, tarsktech::overlay::OVERLAY_POSITION_X));
    Step(2.0f);
    EXPECT_FLOAT_EQ(item->values[tarsktech::overlay::OVERLAY_POSITION_X].value, 1.0f);
    EXPECT_FLOAT_EQ(item->values[tarsktech::overlay::OVERLAY_POSITION_Y].value, 1.0f);
}

// Recording overlay operations for the deferred queue.
struct StringOps
{
    static std::vector<std::string>& Log()
    {
        static std::vector<std::string> log;
        return log;
    }
    static inline bool animating = false;
    static inline uint32_t shownId = 0;
    static DeferredOverlayOps Make()
    {
        DeferredOverlayOps ops{};
        ops.acceptsKey = [](CFBehaviour*, uint32_t key) { return key == kOverlayKeyString; };
        ops.startAlpha = [](CFBehaviour*, uint8_t alpha, float, int32_t)
        { Log().push_back("alpha " + std::to_string(alpha)); };
        ops.isAnimating = [](CFBehaviour*) { return animating; };
        ops.showsText = [](CFBehaviour*, const void* table, uint32_t id) { return !table && id == shownId; };
        ops.applyText = [](CFBehaviour*, const void*, uint32_t id, const char*)
        { Log().push_back("text " + std::to_string(id)); };
        ops.applyTexture = [](CFBehaviour*, void*, void*) {};
        return ops;
    }
};

TEST_F(OverlayActionWorld, StringOverlayFadesThroughTheMainMenusQueue)
{
    const DeferredOverlayOps ops = StringOps::Make();
    SetDeferredOverlayOps(&ops);
    StringOps::Log().clear();
    StringOps::shownId = 5;
    auto run = [&](uint32_t key)
    {
        ActionRun set("faFramework_SetStringOverlay", &fake);
        struct TextReference
        {
            uint32_t table, key;
        };
        set.Node("Overlay", item->node).Set("Text", TextReference{0, key}).Run(); // names no string table
    };
    run(7); // no main menus yet: nothing
    EXPECT_TRUE(StringOps::Log().empty());

    StartMainMenuModule(owner, nullptr);
    ASSERT_NE(GetMainMenusDeferredQueue(), nullptr);
    run(5); // the text shown already, nothing pending
    EXPECT_TRUE(StringOps::Log().empty());
    run(7); // no table: fades out and stays out
    for (int i = 0; i < 3; ++i)
        GetMainMenuModule()->Update();
    EXPECT_EQ(StringOps::Log(), (std::vector<std::string>{"alpha 0", "text 7"}));
    DestroyMainMenuModule();
    EXPECT_EQ(GetMainMenusDeferredQueue(), nullptr);
    SetDeferredOverlayOps(nullptr);
}
} // namespace
