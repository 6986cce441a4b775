// The cursor node table: a node for every overlay child, hidden at first, following its cursor and
// fading with the cursor's shown state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ClassFactory.h"
#include "app/support/AlterValue.h"
#include "behaviours/CFBehaviourDataTable.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "framework/cursor/CCursor.h"
#include "framework/cursor/CursorNodeTable.h"
#include "framework/user/CUser.h"
#include "registry/ParamValues.h"
#include "runtime/resourcesystem/CFTextureResource.h"
#include "framework/menu/MenuTestWorld.h"
#include "framework/utils/FrameworkUtilities.h"
#include "framework/utils/ScreenRect.h"

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourTextureOverlay;
using tarsktech::overlay::OVERLAY_ALPHA;
using tarsktech::overlay::OVERLAY_POSITION_X;
using tarsktech::overlay::OVERLAY_POSITION_Y;

namespace
{
// Drives CursorNodeTable in a menu test world whose parent node has three children, two with a
// BehaviourOverlay and one plain, plus a FixedCursor whose position can be set. Each test builds
// the table from a parent and binds one cursor, so only the first node gets it. It then calls
// Refresh, SetHidden, Update, OnFocus or SetTarget and reads back the overlays' alter-value
// targets, the list names logged or the texture shown. Extended children run attached lists
// instead of fading, and an image table node supplies a texture per key for focus. The fixture
// owns every overlay, row and texture, and frees them after the table in TearDown.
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
        // The alter pool is created only when none exists. ownPool records that, so TearDown shuts
        // down only a pool it made.
        if (!GetAlterPool()->slots)
        {
            AlterPoolInit(64);
            ownPool = true;
        }
        sector = AddSector(owner, "cursors", false, false);
        parent = AddNode(sector, nullptr, "cursorNodes", 0);
        for (const char* name : {"arrow", "plain", "hand"})
        {
            // Every name but plain gets an overlay, so the table should find two overlay children:
            // arrow, then hand.
            const bool overlay = name[0] != 'p';
            if (overlay)
                overlays.push_back(std::make_unique<BehaviourOverlay>(nullptr));
            AddNode(sector, parent, name, 0, overlay ? overlays.back().get() : nullptr);
        }
        cursor = new FixedCursor();
    }
    void TearDown() override
    {
        // The table goes before the cursor and overlays it points to. The cursor is released
        // rather than deleted.
        table.reset();
        cursor->Release();
        for (auto& o : overlays)
            if (o->node && o->node->IsValid())
                o->node->RemoveBehaviour(o.get(), false, false);
        overlays.clear();
        // The table leaves its node before it goes: the world's nodes outlive it until MenuWorld's tear-down.
        if (imageTable && imageTable->node && imageTable->node->IsValid())
            imageTable->node->RemoveBehaviour(imageTable.get(), false, false);
        imageTable.reset();
        for (CFEntityClass* row : imageRows)
            row->Release();
        for (CFTextureResource* t : textures)
            t->Release();
        if (ownPool)
            AlterPoolShutdown();
        DestroyFactoryTables();
        MenuWorld::TearDown();
    }
    // A shown overlay's target reads 127 here and a hidden one's reads 0.
    static float AlphaTarget(BehaviourOverlay* o) { return AlterValueTarget(&o->values[OVERLAY_ALPHA]) * 127.0f; }
    // A node whose data table holds one "Framework_Cursor_CursorImage" row per key, each with its own texture.
    CFWorldNode* ImageNode(const std::vector<uint32_t>& keys)
    {
        for (uint32_t key : keys)
        {
            CFEntityClass* row = MakeData(qkNameHash("Framework_Cursor_CursorImage"));
            Set<int32_t>(row, kCursorImageKey, int32_t(key));
            // Each key gets its own texture, named from the key; key 3, for example, gets the hash
            // of image3. The texture is stored in the row's kCursorImageTexture reference.
            textures.push_back(new CFTextureResource(0, qkNameHash(("image" + std::to_string(key)).c_str())));
            static_cast<ResourceRef*>(FrameworkDataParam(row, kCursorImageTexture))->resource = textures.back();
            imageRows.push_back(row);
            imageKeys.push_back(key);
        }
        imageTable = std::make_unique<CFBehaviourDataTable>(nullptr);
        // Assign must succeed over all rows. The table then sits on its own node, outside the
        // cursor parent.
        EXPECT_TRUE(imageTable->table.Assign(imageRows.data(), uint32_t(imageRows.size())));
        return AddNode(sector, nullptr, "cursorImages", 0, imageTable.get());
    }
    CFTextureResource* TextureOf(uint32_t key) const
    {
        // Looks the key up in imageKeys, which runs parallel to textures. A key with no row gives
        // null.
        for (size_t i = 0; i < imageKeys.size(); ++i)
            if (imageKeys[i] == key)
                return textures[i];
        return nullptr;
    }

    Sector* sector = nullptr;
    CFWorldNode* parent = nullptr;
    std::vector<std::unique_ptr<BehaviourOverlay>> overlays;
    std::unique_ptr<CursorNodeTable> table;
    std::unique_ptr<CFBehaviourDataTable> imageTable;
    std::vector<CFEntityClass*> imageRows;
    std::vector<CFTextureResource*> textures;
    std::vector<uint32_t> imageKeys;
    FixedCursor* cursor = nullptr;
    bool ownPool = false;
};
} // namespace

TEST_F(CursorNodes, OverlayChildrenBecomeHiddenNodesAndTheFirstFollowsTheCursor)
{
    table = std::make_unique<CursorNodeTable>(parent);
    // The plain child is skipped, so only the two overlay children become nodes, and both start
    // hidden.
    ASSERT_EQ(table->count, 2);
    for (auto& o : overlays)
        EXPECT_FLOAT_EQ(AlphaTarget(o.get()), 0.0f);
    CCursor* cursors[1] = {cursor};
    table->Bind(cursors, 1);
    EXPECT_EQ(table->nodes[0]->cursor, cursor);
    EXPECT_EQ(table->nodes[1]->cursor, nullptr); // one cursor: the second node stays unbound

    // The position target is the cursor's normalised position run through NormalisedToVirtual.
    // Update picks up the later move to x -0.5.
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
        // Only first 1 with third 0 shows the bound overlay at 127. Clearing first, or setting
        // third, hides it.
        table->Refresh(cursor, c.first, 1, c.third);
        EXPECT_FLOAT_EQ(AlphaTarget(overlays[0].get()), c.alpha) << c.first << c.third;
        EXPECT_FLOAT_EQ(AlphaTarget(overlays[1].get()), 0.0f); // not bound: untouched
    }
    // SetHidden acts only on nodes bound to the given cursor. The other cursor's call therefore
    // leaves overlays[0] at 0.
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
        // These overlays follow the two from SetUp, so they become overlays[2] and [3], and
        // nodes[0] is built on overlays[2].
        overlays.push_back(std::make_unique<BehaviourOverlay>(nullptr));
        made[i] = AddNode(sector, parent, i ? "extended1" : "extended0",
                          qkNameHash("Framework_Cursor_ExtendedCursor"), overlays.back().get());
    }
    CFEntityClass* data = made[0]->EntityClass();
    // The lists go on the first extended child's data only. Each records its name in the test log
    // when it runs.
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
    // The log is cleared after Bind, so each step sees only the lists it ran itself.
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
        // Swapping the log into an empty local also empties it for the next step.
        ran.swap(menutest::Log());
        EXPECT_EQ(ran, s.ran);
    }
    EXPECT_FLOAT_EQ(AlphaTarget(overlays[2].get()), 0.0f); // lists, not fades
}

// Focus picks a cursor image by key: kind 0 the remembered target's, any other kind image 3. Remote users,
// missing rows and held cursors change nothing; only texture overlays take the image.
TEST_F(CursorNodes, FocusShowsTheImageOfItsKeyOnFreeTextureNodes)
{
    const size_t first = overlays.size(); // texture overlays under a parent of their own
    parent = AddNode(sector, nullptr, "textureCursors", 0);
    for (const char* name : {"pointer", "spare"})
    {
        overlays.push_back(std::make_unique<BehaviourTextureOverlay>(nullptr));
        AddNode(sector, parent, name, 0, overlays.back().get());
    }
    // The table is built over the two texture overlays, with an image table holding rows for keys
    // 2 and 3.
    table = std::make_unique<CursorNodeTable>(parent, ImageNode({2, 3}));
    ASSERT_EQ(table->count, 2);
    CCursor* cursors[1] = {cursor};
    table->Bind(cursors, 1);
    // Reads the texture of the first texture overlay, the only node bound to the cursor.
    auto shown = [&] { return static_cast<BehaviourTextureOverlay*>(overlays[first].get())->texture; };

    CUserLocal local;
    CUser remote;
    table->OnFocus(&remote, 1);
    EXPECT_EQ(shown(), nullptr);
    // A null user is turned away just as a remote one is.
    table->OnFocus(nullptr, 1);
    EXPECT_EQ(shown(), nullptr);
    table->OnFocus(&local, 0); // target 0: no row
    EXPECT_EQ(shown(), nullptr);

    struct Step
    {
        const char* what;
        uint32_t target;
        int32_t kind;
        uint8_t cursorState;
        uint32_t image; // 0: unchanged from the step before
        uint8_t flags;
    } steps[] = {
        {"kind 1 shows image 3 and sets flag 0", 0, 1, CURSOR_SHOWN, 3, 1},
        {"kind 0 shows the target's image", 2, 0, CURSOR_SHOWN, 2, 0},
        {"kind 2 shows image 3 and clears flag 0", 2, 2, CURSOR_SHOWN, 3, 0},
        {"a target without a row changes nothing", 9, 0, CURSOR_SHOWN, 3, 0},
        {"a held cursor keeps its image", 2, 0, CURSOR_SHOWN | CURSOR_LOCK_BIT, 3, 0},
    };
    for (const Step& s : steps)
    {
        // Target and cursor state are set before each focus. In the held step, CURSOR_LOCK_BIT is
        // what keeps image 3 from the step before.
        table->SetTarget(cursor, s.target);
        cursor->state = s.cursorState;
        table->OnFocus(&local, s.kind);
        EXPECT_EQ(shown(), TextureOf(s.image)) << s.what;
        // Flags reads 1 only right after the kind 1 focus. Every later step reads 0.
        EXPECT_EQ(table->flags, s.flags) << s.what;
        EXPECT_EQ(static_cast<BehaviourTextureOverlay*>(overlays[first + 1].get())->texture, nullptr) << "unbound node";
    }
}

// An extended node with a cursor moves onto a replacement overlay where the old one stood; the old one
// hides at once. Without a cursor it stays where it is.
TEST_F(CursorNodes, AnExtendedNodeMovesOntoAReplacementOverlay)
{
    using namespace tarsktech::framework::cursor;
    // A standalone extended node, released rather than deleted at the end.
    auto* node = new CursorNodeExtended();
    BehaviourOverlay old(nullptr), replacement(nullptr);
    node->overlay = &old;
    // The old overlay is shown at 127 at 100, 50, with its transform updated, so the replacement
    // can be checked for taking that place.
    old.AlterAlphaTo(127.0f, 0.0f, 0, false);
    old.AlterPositionXYTo(100.0f, 50.0f, 0.0f, 0, false);
    old.UpdateTransform();
    node->SetTarget(1, nullptr, &replacement); // no cursor yet
    EXPECT_EQ(node->overlay, &old);
    node->cursor = cursor;
    // Once a cursor is set, the same call moves the node onto the replacement, shown at 127, while
    // the old overlay's alpha target drops to 0.
    node->SetTarget(1, nullptr, &replacement);
    EXPECT_EQ(node->overlay, &replacement);
    EXPECT_FLOAT_EQ(AlphaTarget(&replacement), 127.0f);
    EXPECT_FLOAT_EQ(AlphaTarget(&old), 0.0f);
    float x = 0.0f, y = 0.0f;
    replacement.GetPosition(&x, &y);
    EXPECT_FLOAT_EQ(x, 100.0f);
    EXPECT_FLOAT_EQ(y, 50.0f);
    node->Release();
}
