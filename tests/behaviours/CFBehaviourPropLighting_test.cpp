// The prop's lighting around its draws: the light management mode, the light list applied once per
// node, the projected shadow from the receiver's projector or the first light's, and the ambient colour.
#include <gtest/gtest.h>

#include <vector>

#include "actor/qActorLights.h"
#include "behaviours/CFBehaviourLight.h"
#include "behaviours/CFBehaviourProp.h"
#include "behaviours/ShadowMapBehaviours.h"
#include "display/qdDisplay.h"
#include "display/qdDisplayState.h"
#include "platform/gfx/plGfxNullDevice.h"
#include "display/qdLight.h"
#include "display/qdProjectedShadow.h"
#include "world/SectorTestWorld.h"
#include "world/WorldRooms.h"

namespace
{
// Filled by PlRecordLight through the light-view hook. SetUp and Fresh clear it, so each case
// counts only its own applications, and the tests compare it as a whole sequence.
std::vector<CFBehaviour*> gApplied; // the lights ApplyLightList looked at, in order

// Light-view hook that only records which light it was handed. With a one-entry list, each
// application adds exactly one element.
bool PlRecordLight(CFBehaviour* light, WorldLightView*)
{
    gApplied.push_back(light);
    return false;
}

// Room-ambient hook that reports 30, 20, 10. This is the source of the "sampled" colour expected
// in the first test.
bool PlRoomAmbient(CFBehaviour*, uint8_t rgb[3])
{
    rgb[0] = 30, rgb[1] = 20, rgb[2] = 10;
    return true;
}

// The device ambient colour for components 0..127.
void PlNoWait() {}

// Packs a colour the way qdGetAmbientLight is compared. For example, PlAmbient(5, 6, 7) gives
// 0xFF000000 | 10<<16 | 12<<8 | 14 = 0xFF0A0C0E.
uint32_t PlAmbient(uint32_t r, uint32_t g, uint32_t b)
{
    return 0xFF000000u | (2 * r) << 16 | (2 * g) << 8 | 2 * b;
}

class PropLightingTest : public SectorWorld
{
  protected:
    void SetUp() override
    {
        SectorWorld::SetUp();
        // Resets before installing, so hooks from an earlier test cannot survive in the fields
        // this table leaves zero.
        ResetWorldRoomHooks();
        WorldRoomHooks h = {};
        h.lightView = PlRecordLight;
        h.roomAmbient = PlRoomAmbient;
        InstallWorldRoomHooks(h);
        gApplied.clear();
        // The null device keeps the ambient colour the draw is given.
        qdDisplayHooks display = {};
        display.waitStep = PlNoWait;
        qdSetDisplayHooks(display);
        // The null backend lets the ambient colour set by BeginLighting be read back through
        // qdGetAmbientLight without a real device.
        qdSetDisplayBackend(plGfxBackend::Null);
        qdDisplayParams = DisplayParams{};
        // Every expectation reads display state, so the test stops here if the display cannot be
        // brought up.
        ASSERT_EQ(qdInitDisplay(), 1);
        ASSERT_EQ(qdOpenDisplay(64, 64, 32, 24, QD_DISPLAY_WINDOWED), 1);
        // These values become the "worlds" expectation. They differ from both the marked 1, 1, 1
        // and the sampled 30, 20, 10.
        world->ambientColour[0] = 5, world->ambientColour[1] = 6, world->ambientColour[2] = 7;
        ASSERT_NE(world->defaultLightList, nullptr);
        // The default list holds only worldLight, so a recorded worldLight means the world's list
        // was applied.
        OneLight(world->defaultLightList, &worldLight);
    }
    void TearDown() override
    {
        // Undoes what the tests leave behind: a projected shadow, and the frame counter the
        // receiver test sets to 41. The OpenGL backend is then restored for later tests.
        qdClearProjectedShadow();
        qdDisplay.frameCounter = 0;
        qdShutdownDisplay();
        qdSetDisplayBackend(plGfxBackend::OpenGL);
        qdResetDisplayHooks();
        ResetWorldRoomHooks();
        SectorWorld::TearDown();
    }

    CFWorldNode* Node(const char* name)
    {
        CFWorldNode* n = MakeNode(name);
        n->NodeSector() = root;
        return n;
    }
    // Sets the count to one and overwrites the first entry, whatever the list held before. The
    // list must have room for at least one entry.
    static void OneLight(void* list, CFBehaviour* light)
    {
        auto* l = static_cast<LightList*>(list);
        l->count = 1;
        l->entries[0] = {light, 256, 0.0f};
    }
    // The next drawing's state: nothing applied, nothing lit last, a marked ambient colour.
    void Fresh()
    {
        gApplied.clear();
        // Clearing both the flag and the last lit node makes the next BeginLighting apply its list
        // even for the node drawn just before. This keeps the cases independent of each other.
        world->worldFlags &= ~uint32_t(WORLD_DEFAULT_LIGHTS_LAST);
        world->lastLitNode = nullptr;
        // BeginLighting never sets this colour in any case, so an unchanged ambient shows up as
        // PlAmbient(1, 1, 1).
        qSetAmbientColour(1, 1, 1);
    }

    // Two separate probes, so the recorded pointer tells which list was applied.
    ProbeBehaviour worldLight{nullptr, "world light", 17, 0};
    ProbeBehaviour ownLight{nullptr, "own light", 17, 0};
};

TEST_F(PropLightingTest, TheModeAndFlagsChooseTheListAndTheAmbientColour)
{
    CFWorldNode* n = Node("crate");
    ProbeBehaviour room(nullptr, "room", 0, 0);
    // The region points at a local object, so it is cleared before the test returns.
    n->Region() = &room;
    CFBehaviourProp prop(n);
    prop.SetLightRig(world->CreateLightList(2, 10));
    OneLight(prop.lightRig, &ownLight);
    struct Case
    {
        const char* what;
        int32_t mode;
        uint32_t flags;
        CFBehaviour* applied; // null: no list applied
        uint32_t ambient;
    };
    const uint32_t untouched = PlAmbient(1, 1, 1), worlds = PlAmbient(5, 6, 7),
                   sampled = PlAmbient(30, 20, 10);
    // In these cases, modes 0 and 1 touch neither the lights nor the ambient, whatever the flags.
    // Mode 2 sets the world's ambient, or the sampled one with 0x80. It applies a list only with
    // 0x4, and uses the prop's own list when 0x40 is also set.
    const Case cases[] = {
        {"mode 1: nothing at all", 1, 0x4 | 0x40 | 0x80, nullptr, untouched},
        {"mode 0: nothing at all", 0, 0x4, nullptr, untouched},
        {"not a receiver: no list", 2, 0x40, nullptr, worlds},
        {"a receiver: the world's list", 2, 0x4, &worldLight, worlds},
        {"a receiver with its own list", 2, 0x4 | 0x40, &ownLight, worlds},
        {"sampled ambient: the node's", 2, 0x80, nullptr, sampled},
        {"own list and sampled ambient", 2, 0x4 | 0x40 | 0x80, &ownLight, sampled},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Fresh();
        world->manageLights = c.mode;
        prop.propFlags = c.flags;
        prop.BeginLighting();
        // A list is applied at most once per BeginLighting, so exactly one light or none is
        // recorded.
        EXPECT_EQ(gApplied, c.applied ? std::vector<CFBehaviour*>{c.applied} : std::vector<CFBehaviour*>{});
        EXPECT_EQ(qdGetAmbientLight(), c.ambient);
        // Each draw is ended before the next case, so every BeginLighting starts from a finished
        // draw.
        prop.EndLighting();
    }
    n->Region() = nullptr;
}

TEST_F(PropLightingTest, TheListIsAppliedOncePerNode)
{
    CFWorldNode* a = Node("a");
    CFWorldNode* b = Node("b");
    CFBehaviourProp propA(a), propB(b);
    // As receivers without lists of their own, both props apply the world's default list.
    propA.propFlags = propB.propFlags = PROP_SHADOW_RECEIVER;
    // Fresh is called only once, because the steps rely on state carried from one step to the
    // next.
    Fresh();
    struct Step
    {
        const char* what;
        CFBehaviourProp* prop;
        bool otherListBefore; // someone else applies a list first
        size_t applications;  // total so far
    };
    // Traced: a's first draw applies (1), and a's second skips (1). b applies (2). a after b
    // applies (3), and a again skips (3). The outside application adds one, and a's draw still
    // applies, taking the count from 3 to 5.
    const Step steps[] = {
        {"a's first draw", &propA, false, 1},
        {"a's second draw", &propA, false, 1},
        {"b", &propB, false, 2},
        {"a after b", &propA, false, 3},
        {"a again", &propA, false, 3},
        {"a after another list", &propA, true, 5},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        if (s.otherListBefore)
            world->ApplyLightList(world->defaultLightList, a);
        s.prop->BeginLighting();
        s.prop->EndLighting();
        EXPECT_EQ(gApplied.size(), s.applications);
        EXPECT_EQ(world->lastLitNode, s.prop->node);
        // The flag is set after every prop draw, including the one that follows the outside
        // application.
        EXPECT_TRUE(world->worldFlags & WORLD_DEFAULT_LIGHTS_LAST);
    }
}

TEST_F(PropLightingTest, AReceiverTakesItsProjectorOrTheFirstLightsUntilTheDrawEnds)
{
    // "sun" is named by the receiver; "lamp" is the first light of the prop's own list.
    RenderTarget sunTarget{}, lampTarget{};
    CFWorldNode* sunNode = Node("sun");
    CFWorldNode* lampNode = Node("lamp");
    // Each source node carries a light and a projector, so a projector can be reached from the
    // receiver's named node or from a light's node.
    CFBehaviourLight sunLight(sunNode), lampLight(lampNode);
    CFBehaviourShadowMapProjector sun(sunNode), lamp(lampNode);
    for (CFBehaviour* x : {static_cast<CFBehaviour*>(&sunLight), static_cast<CFBehaviour*>(&sun)})
        ASSERT_TRUE(sunNode->Behaviours().AddBehaviour(x));
    for (CFBehaviour* x : {static_cast<CFBehaviour*>(&lampLight), static_cast<CFBehaviour*>(&lamp)})
        ASSERT_TRUE(lampNode->Behaviours().AddBehaviour(x));
    sun.shadowTarget = &sunTarget;
    // Distinct targets let the projected shadow's texture show which projector was chosen.
    lamp.shadowTarget = &lampTarget;

    CFWorldNode* crate = Node("crate");
    CFBehaviourProp prop(crate);
    prop.SetLightRig(world->CreateLightList(2, 10));
    // lampLight is the only light in the prop's own list, so it is the first light used when the
    // receiver names no projector.
    OneLight(prop.lightRig, &lampLight);
    CFBehaviourShadowMapReceiver receiver(crate);
    // Value a chosen projector is stamped with; TearDown sets it back to zero.
    qdDisplay.frameCounter = 41;
    struct Case
    {
        const char* what;
        uint32_t flags;
        bool hasReceiver;
        CFWorldNode* projectorNode;
        RenderTarget* shadow; // null: no projected shadow
        const void* light;
        const CFBehaviourShadowMapProjector* stamped;
    };
    // Only a prop flagged 0x4 with a receiver attached gets a shadow. The receiver's projector
    // node wins; otherwise the first light's projector is used. Only the chosen projector is
    // stamped.
    const Case cases[] = {
        {"the receiver's projector", 0x4 | 0x40, true, sunNode, &sunTarget, &sunLight, &sun},
        {"a receiver without one: the first light's", 0x4 | 0x40, true, nullptr, &lampTarget, &lampLight,
         &lamp},
        {"no receiver: none", 0x4 | 0x40, false, nullptr, nullptr, nullptr, nullptr},
        {"not flagged a receiver: none", 0x40, true, sunNode, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Fresh();
        qdClearProjectedShadow();
        // Both stamps are reset, so a stamp left by an earlier case cannot pass for this one.
        sun.lastUsedFrame = lamp.lastUsedFrame = 0;
        if (c.hasReceiver)
        {
            // The receiver is added only for the cases that want it and removed at the end of each
            // case. It lives on the stack across all cases.
            ASSERT_TRUE(crate->Behaviours().AddBehaviour(&receiver));
        }
        receiver.projectorNode = c.projectorNode;
        prop.propFlags = c.flags;
        prop.BeginLighting();
        EXPECT_EQ(qdProjectedShadow().texture, c.shadow);
        EXPECT_EQ(qdProjectedShadow().light, c.light);
        EXPECT_EQ(sun.lastUsedFrame, c.stamped == &sun ? 41u : 0u);
        EXPECT_EQ(lamp.lastUsedFrame, c.stamped == &lamp ? 41u : 0u);
        prop.EndLighting();
        // Whatever BeginLighting chose, EndLighting leaves no projected shadow behind.
        EXPECT_EQ(qdProjectedShadow().texture, nullptr);
        EXPECT_EQ(qdProjectedShadow().light, nullptr);
        if (c.hasReceiver)
            crate->Behaviours().RemoveBehaviour(&receiver);
    }
    // The stack behaviours are detached from their nodes before they go out of scope.
    for (CFBehaviour* x : {static_cast<CFBehaviour*>(&sunLight), static_cast<CFBehaviour*>(&sun)})
        sunNode->Behaviours().RemoveBehaviour(x);
    for (CFBehaviour* x : {static_cast<CFBehaviour*>(&lampLight), static_cast<CFBehaviour*>(&lamp)})
        lampNode->Behaviours().RemoveBehaviour(x);
}

} // namespace
