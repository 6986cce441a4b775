// The lit overlay classes: made in place of the plain overlay names only while a lit build runs, the
// running game's classes put back after; world-space overlays join their room's tree, screen ones never.
#include "behaviours/overlay/OverlayFixture.h"

#include "app/ConfigStore.h"
#include "behaviours/CFBehaviourRoom.h"
#include "behaviours/overlay/BehaviourMeshOverlay.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "render/RenderClasses.h"
#include "render/lighting/LitOverlays.h"
#include "render/lighting/LitPasses.h"
#include "render/lighting/LitWorldMode.h"
#include "world/Sector.h"
#include "world/RoomBoundsTree.h"
#include "world/Transform.h"

#include <algorithm>

namespace lit = tarsktech::lighting;
using namespace tarsktech::overlay;

namespace
{
class LitOverlays : public OverlayFixture
{
  protected:
    void SetUp() override
    {
        OverlayFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(RegisterOverlayRendererClasses());
        ASSERT_TRUE(lit::RegisterLitOverlayClasses());
    }
    // A behaviour of the named class on a fresh node (freed by the fixture).
    CFBehaviour* MakeNamed(const char* name) { return Make<CFBehaviour>(name, Node(nullptr)); }

    static uint32_t Used(const RoomBoundsTree& t)
    {
        uint32_t n = 0;
        for (uint32_t i = 0; i < t.SlotCount(); ++i)
            n += t.Objects()[i].user != nullptr;
        return n;
    }
};

struct NamePair
{
    const char* name;
    uint32_t litHash;
    uint32_t plainHash;
};

const NamePair kNames[] = {
    {"tarsktech::overlay::BehaviourTextureOverlay", lit::LitTextureOverlay::ClassNameHash(),
     BehaviourTextureOverlay::ClassNameHash()},
    {"tarsktech::overlay::BehaviourTextureBoxOverlay", lit::LitTextureBoxOverlay::ClassNameHash(),
     BehaviourTextureBoxOverlay::ClassNameHash()},
    {"tarsktech::overlay::BehaviourStringOverlay", lit::LitStringOverlay::ClassNameHash(),
     BehaviourStringOverlay::ClassNameHash()},
    {"tarsktech::overlay::BehaviourMeshOverlay", lit::LitMeshOverlay::ClassNameHash(),
     BehaviourMeshOverlay::ClassNameHash()},
};
} // namespace

TEST_F(LitOverlays, OnlyALitBuildMakesLitOverlays)
{
    for (const NamePair& p : kNames)
        EXPECT_FALSE(MakeNamed(p.name)->IsA(p.litHash)) << p.name;
    lit::RegisterOverlaysFor(true);
    for (const NamePair& p : kNames)
    {
        CFBehaviour* b = MakeNamed(p.name);
        EXPECT_TRUE(b->IsA(p.litHash)) << p.name;
        EXPECT_TRUE(b->IsA(p.plainHash)) << p.name;
    }
    lit::RegisterOverlaysFor(false);
    for (const NamePair& p : kNames)
    {
        CFBehaviour* b = MakeNamed(p.name);
        EXPECT_FALSE(b->IsA(p.litHash)) << p.name;
        EXPECT_TRUE(b->IsA(p.plainHash)) << p.name;
    }
    // The lit classes stay known under their own names.
    for (const NamePair& p : kNames)
        EXPECT_NE(FindBehaviourClass(p.litHash), nullptr) << p.name;
}

TEST_F(LitOverlays, ThePlainStepPutsBackWhatTheGameHadRegistered)
{
    // A game that makes its texture overlays as the renderer class gets that class back, not the bare one.
    ASSERT_NE(RegisterBehaviourClass(kNames[0].name,
                                     uint32_t(sizeof(tarsktech::engine::render::MultiMethodTextureOverlay)),
                                     uint32_t(alignof(tarsktech::engine::render::MultiMethodTextureOverlay)), 0,
                                     CreateBehaviourOf<tarsktech::engine::render::MultiMethodTextureOverlay>),
              nullptr);
    // Twice lit (a step within a step) still restores the game's class.
    lit::RegisterLitOverlays();
    lit::RegisterLitOverlays();
    EXPECT_TRUE(MakeNamed(kNames[0].name)->IsA(kNames[0].litHash));
    lit::RegisterPlainOverlays();
    CFBehaviour* b = MakeNamed(kNames[0].name);
    EXPECT_FALSE(b->IsA(kNames[0].litHash));
    EXPECT_TRUE(b->IsA(tarsktech::engine::render::MultiMethodTextureOverlay::ClassNameHash()));
    // A second plain step without a lit one between has nothing saved: the bare class.
    lit::RegisterPlainOverlays();
    b = MakeNamed(kNames[0].name);
    EXPECT_FALSE(b->IsA(tarsktech::engine::render::MultiMethodTextureOverlay::ClassNameHash()));
    EXPECT_TRUE(b->IsA(kNames[0].plainHash));
}

TEST_F(LitOverlays, WorldSpaceOverlaysJoinTheRoomTreeScreenOnesNever)
{
    RoomBoundsTreeSettings settings;
    RoomBoundsTree tree{nullptr, settings};
    CFBehaviourRoom room(nullptr);
    room.boundsTree = &tree;

    CFWorldNode* setNode = nullptr;
    MakeSet(&setNode);
    struct Case
    {
        uint32_t space;
        uint32_t used;
    } cases[] = {{OVERLAY_SPACE_SCREEN, 0}, {OVERLAY_SPACE_WORLD, 1}, {OVERLAY_SPACE_WORLD_FACING, 1}};
    for (const Case& c : cases)
    {
        auto* o = Overlay<lit::LitTextureOverlay>("tarsktech::lighting::LitTextureOverlay", setNode);
        CFWorldNode* n = o->node;
        n->CommittedTransform() = TakePooledTransform();
        n->data->box[n->slot] = {{-1, -1, -1, 1}, {1, 1, 1, 1}};
        n->FeatureFlags() |= lit::LIT_NODE_SLOT_A;
        o->space = c.space;
        o->OnRegionChanged(&room);
        EXPECT_EQ(Used(tree), c.used) << c.space;
        EXPECT_EQ(o->lit.slotA != -1, c.used != 0) << c.space;
        if (c.used)
        {
            EXPECT_EQ(tree.Objects()[o->lit.slotA].user, &o->overlayRenderable);
            EXPECT_EQ(RoomBoundsTree::LayerOf(tree.Objects()[o->lit.slotA].mask), uint32_t(lit::LIT_LAYER_A));
            // Told before the node's flag changes: hiding takes it out, showing puts it back.
            o->OnVisibilityChanged(0);
            n->StateFlags() &= ~NODE_STATE_VISIBLE;
            EXPECT_EQ(Used(tree), 0u);
            o->OnVisibilityChanged(0);
            EXPECT_EQ(Used(tree), 0u);
            o->OnVisibilityChanged(1);
            n->StateFlags() |= NODE_STATE_VISIBLE;
            EXPECT_EQ(Used(tree), 1u);
        }
        // Destruction leaves the tree.
        made.erase(std::find(made.begin(), made.end(), o));
        n->Behaviours().RemoveBehaviour(o);
        delete o;
        EXPECT_EQ(Used(tree), 0u);
    }
    room.boundsTree = nullptr; // the test's own tree
}

TEST_F(LitOverlays, TheOverlayPassFindsNoSetsWithoutAWorld)
{
    EXPECT_TRUE(lit::ShownOverlaySets(nullptr).empty());
}

TEST_F(LitOverlays, TheOverlayPassDrawsTheMainSectorsShownSets)
{
    lit::LitWorldMode mode("mode::Lit");
    Sector sector("main", nullptr, &mode);
    mode.mainSector = &sector;
    CFWorldNode* shownNode = nullptr;
    CFWorldNode* hiddenNode = nullptr;
    BehaviourOverlaySet* shown = MakeSet(&shownNode);
    BehaviourOverlaySet* hidden = MakeSet(&hiddenNode);
    Overlay<BehaviourTextureOverlay>("tarsktech::overlay::BehaviourTextureOverlay", shownNode);
    hiddenNode->StateFlags() &= ~NODE_STATE_VISIBLE;
    sector.AddToKindList(shown);
    sector.AddToKindList(hidden);
    const std::vector<BehaviourOverlaySet*> sets = lit::ShownOverlaySets(&mode);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0], shown);

    const struct
    {
        uint32_t mask;
        uint32_t drawn;
    } cases[] = {{0xFFFFFF, 1}, {0, 0}};
    for (const auto& c : cases)
    {
        lit::OverlayPass pass(&mode, mode.viewport, c.mask);
        pass.AfterDraw();
        EXPECT_EQ(pass.setsDrawn, c.drawn) << c.mask;
    }
    sector.RemoveFromKindList(shown);
    sector.RemoveFromKindList(hidden);
    mode.mainSector = nullptr;
}

// A menu's pages live in a sector of their own: the pass takes the shown sets of every sector the world
// draws, the main sector's first, and none of a sector the world does not draw.
TEST_F(LitOverlays, TheOverlayPassTakesTheSetsOfEveryDrawnSector)
{
    lit::LitWorldMode mode("mode::Lit");
    Sector main("main", nullptr, &mode), pages("pages", nullptr, &mode), hidden("hidden", nullptr, &mode);
    mode.mainSector = &main;
    pages.flags |= SECTOR_RECORD_0x10;
    hidden.flags &= ~SECTOR_RECORD_0x10;
    WorldSectorCell cells[3] = {{&hidden, nullptr}, {&pages, nullptr}, {&main, nullptr}};
    cells[0].next = &cells[1], cells[1].next = &cells[2];
    mode.sectorHead = &cells[0];
    CFWorldNode* nodes[3] = {};
    BehaviourOverlaySet* sets[3] = {MakeSet(&nodes[0]), MakeSet(&nodes[1]), MakeSet(&nodes[2])};
    for (CFWorldNode* n : nodes)
        Overlay<BehaviourTextureOverlay>("tarsktech::overlay::BehaviourTextureOverlay", n);
    main.AddToKindList(sets[0]);
    pages.AddToKindList(sets[1]);
    hidden.AddToKindList(sets[2]);
    EXPECT_EQ(lit::OverlaySectors(&mode), (std::vector<Sector*>{&main, &pages}));
    EXPECT_EQ(lit::ShownOverlaySets(&mode), (std::vector<BehaviourOverlaySet*>{sets[0], sets[1]}));
    main.RemoveFromKindList(sets[0]);
    pages.RemoveFromKindList(sets[1]);
    hidden.RemoveFromKindList(sets[2]);
    mode.sectorHead = nullptr;
    mode.mainSector = nullptr;
}

namespace
{
std::vector<int> gRegistrationSteps;
void RecordRegistration(bool lit)
{
    gRegistrationSteps.push_back(lit ? 1 : 0);
}
} // namespace

TEST_F(LitOverlays, OnlyALitModesBuildStepSwapsTheClassesAroundTheBaseStep)
{
    ConfigStore::Create();
    {
        lit::LitWorldMode mode("mode::Lit");
        lit::LitWorldMode::SetOverlayRegistration(RecordRegistration);
        gRegistrationSteps.clear();
        mode.BuildStep(); // no world file: the base step stops at once
        EXPECT_TRUE(gRegistrationSteps.empty());
        mode.worldFlags |= lit::WORLD_LIT;
        mode.BuildStep();
        EXPECT_EQ(gRegistrationSteps, (std::vector<int>{1, 0}));
        mode.worldFlags &= ~lit::WORLD_LIT;
        lit::LitWorldMode::SetOverlayRegistration(nullptr);
    }
    ConfigStore::Destroy();
}
