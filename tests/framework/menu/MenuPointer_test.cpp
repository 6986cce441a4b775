// Pointer input on menu pages: the highlight follows the item under a cursor (the later of overlapping
// items, an item the user holds first), a press reclaims it, the page hands the frame's cursors to its
// components, and a handle's awareness regions follow their overlays.
#include "MenuComponentWorld.h"

#include "framework/controller/CController.h"
#include "framework/menu/MenuComponent_Handle.h"
#include "framework/menu/MenuCursorRegions.h"
#include "framework/menu/MenuHandleKinds.h"
#include "framework/menu/MenuInputController.h"
#include "framework/menu/MenuItemContainer.h"

namespace
{
using namespace componenttest;
using namespace tarsktech::framework::menu;

class PressCursor : public PointCursor
{
  public:
    uint32_t GetChannelEdge(int32_t channel) override { return channel == 1 ? edge : 0; }
    uint32_t edge = 0;
};

class TakingItem : public MenuItem
{
  public:
    using MenuItem::MenuItem;
    int32_t HandleCursor(void*, void*) override
    {
        ++seen;
        return takes ? 1 : 0;
    }
    int32_t seen = 0;
    bool takes = false;
};

class CursorComponent : public MenuComponent
{
  public:
    using MenuComponent::MenuComponent;
    void HandleCursor(void* controller, void* entry) override
    {
        ++seen;
        lastController = controller;
        lastEntry = entry;
    }
    int32_t seen = 0;
    void* lastController = nullptr;
    void* lastEntry = nullptr;
};

// A pad whose key edges the test sets.
class KeyPad : public CController
{
  public:
    float GetValue(int32_t channel, int32_t) override { return values[channel]; }
    uint32_t GetEdge(int32_t channel, int32_t) override { return edges[channel]; }
    float values[16] = {};
    uint32_t edges[16] = {};
};

// Hears every button that reaches the page.
class KeyComponent : public MenuComponent
{
  public:
    using MenuComponent::MenuComponent;
    void HandleInput(CUser*, int32_t button, float) override { heard.push_back(button); }
    std::vector<int32_t> heard;
};

class Pointer : public ComponentWorld
{
  protected:
    void SetUp() override
    {
        ComponentWorld::SetUp();
        if (HasFatalFailure())
            return;
        pointer.state = CURSOR_SHOWN;
        pointer.user = &user;
        user.cursors.cursors[0] = &pointer;
        user.cursors.count = 1;
        awareness = CreateEventListener(0, 4);
        awareness->Subscribe<HandleAwarenessEvent>(RecordAware, this);
        MenuChannel->AddListener(awareness, 0);
    }
    void TearDown() override
    {
        MenuChannel->RemoveListener(awareness);
        DestroyEventListener(awareness);
        controller.reset();
        user.controllerA = nullptr;
        ComponentWorld::TearDown();
    }
    static void RecordAware(const FrameworkEvent* event, void* self)
    {
        static_cast<Pointer*>(self)->aware.push_back(static_cast<const HandleAwarenessEvent*>(event)->aware);
    }
    // A 40 x 40 item centred at (x, y) with its cursor regions built.
    template <class T = MenuItem> T* Square(float x, float y)
    {
        CFWorldNode* n = DataNode(pageNode, "Framework_MenuItem");
        T* item = Add<T>(n);
        item->ResetValuesFromNode();
        item->AttachToOverlaySet(pageNode, 0);
        item->width = item->height = 40.0f;
        item->pivotX = item->pivotY = 0.5f;
        item->AlterPositionXYTo(x, y, 0.0f, 4, false);
        return item;
    }
    // The page made and active, every item's regions built, the input delay over.
    void Start()
    {
        Ready();
        page->SetState(kPageActive);
        Step(0.0f);
        for (uint32_t i = 0; i < page->items->Count(); ++i)
        {
            page->items->At(i)->BuildCursorRegions();
            page->items->At(i)->UpdateRectangle();
        }
        controller = std::make_unique<MenuInputController>(MenuChannel, 8);
        controller->flags |= INPUT_CURSORS;
        Step(0.3f);
    }
    // One frame with the pointer at (x, y); answers the input mode.
    int32_t Frame(float x, float y, uint32_t edge = 0)
    {
        pointer.x = x;
        pointer.y = y;
        pointer.edge = edge;
        CUser* users[] = {&user, nullptr};
        Step(0.016f);
        return controller->Update(users, page, true, modeIn);
    }
    // One frame with the pointer resting at (x, y) and a key of the pad going down; `shared`: the pointer's
    // press channel sees it too.
    int32_t KeyFrame(float x, float y, int32_t key, bool shared)
    {
        user.controllerA = &pad;
        pad.edges[key] = 1;
        pad.values[key] = 1.0f;
        const int32_t mode = Frame(x, y, shared ? 1u : 0u);
        pad.edges[key] = 0;
        pad.values[key] = 0.0f;
        Frame(x, y); // the frame after a handled button takes no input
        return mode;
    }
    MenuItem* Highlighted() const { return page->items->highlighted; }

    PressCursor pointer;
    KeyPad pad;
    int32_t modeIn = 0;
    std::unique_ptr<MenuInputController> controller;
    EventListener* awareness = nullptr;
    std::vector<int32_t> aware;
};

TEST_F(Pointer, TheHighlightFollowsTheItemUnderTheCursor)
{
    MenuItem* a = Square(0.0f, 100.0f);
    MenuItem* b = Square(0.0f, 0.0f);
    MenuItem* c = Square(10.0f, 0.0f); // overlaps b from x -10 to 20
    Start();
    struct Case
    {
        float x, y;
        MenuItem* expected;
        int32_t mode;
    };
    const Case cases[] = {
        {0.0f, 100.0f, a, 1},         // over a
        {0.0f, 115.0f, a, 0},         // still a: nothing changes, the mode stays
        {-15.0f, 0.0f, b, 1},         // b alone
        {5.0f, 0.0f, c, 1},           // both: the later item
        {20.0f, 20.0f, c, 0},         // a corner of c is inside
        {200.0f, 200.0f, nullptr, 1}, // over nothing the highlight clears
    };
    for (const Case& k : cases)
    {
        EXPECT_EQ(Frame(k.x, k.y), k.mode) << k.x << ", " << k.y;
        EXPECT_EQ(Highlighted(), k.expected) << k.x << ", " << k.y;
    }
}

TEST_F(Pointer, AHeldItemWinsAndAPressReclaimsTheHighlight)
{
    MenuItem* a = Square(0.0f, 100.0f);
    MenuItem* b = Square(0.0f, 0.0f);
    Start();
    b->SetOwnerValue(1, reinterpret_cast<intptr_t>(&user));
    EXPECT_EQ(Frame(0.0f, 100.0f), 1);
    EXPECT_EQ(Highlighted(), b); // held, though the cursor is over a
    b->SetOwnerValue(0, 0);
    Frame(0.0f, 100.0f);
    ASSERT_EQ(Highlighted(), a);
    page->items->SetHighlightedDirect(b); // the pad moved on
    EXPECT_EQ(Frame(0.0f, 100.0f), 0);
    EXPECT_EQ(Highlighted(), b);
    EXPECT_EQ(Frame(0.0f, 100.0f, 1), 1);
    EXPECT_EQ(Highlighted(), a);
}

// A press away from every item clears the highlight the keys left, and takes the frame, so the press's
// select reaches no item.
TEST_F(Pointer, APressOverNothingClearsTheHighlight)
{
    MenuItem* a = Square(0.0f, 100.0f);
    Start();
    page->items->SetHighlightedDirect(a);
    EXPECT_EQ(Frame(300.0f, 300.0f), 0);
    EXPECT_EQ(Highlighted(), a); // moving over nothing leaves it
    EXPECT_EQ(Frame(300.0f, 300.0f, 1), 1);
    EXPECT_EQ(Highlighted(), nullptr);
}

// Keys work whatever the pointer did: with the pointer resting off every item a key is heard (also when
// the pointer's press channel shares it), and after the pointer took the highlight away the first key
// brings it back to the item last highlighted (a back key is heard as well).
TEST_F(Pointer, KeysWorkWhileThePointerRestsOffTheItems)
{
    MenuItem* a = Square(0.0f, 100.0f);
    MenuItem* b = Square(0.0f, 0.0f);
    auto* keys = Component<KeyComponent>("Framework_MenuComponent");
    Start();
    struct Case
    {
        const char* what;
        bool pointerLeftB; // else the keys left a highlighted
        int32_t key;
        bool shared;
        MenuItem* expected;
        std::vector<int32_t> heard;
        int32_t mode;
    };
    const Case cases[] = {
        {"keys' highlight, back", false, 1, true, a, {1}, 1},
        {"keys' highlight, select", false, 0, true, a, {0}, 1},
        {"keys' highlight, down", false, 3, false, a, {3}, 1},
        {"pointer left, down", true, 3, false, b, {}, 0},
        {"pointer left, select", true, 0, true, b, {}, 0},
        {"pointer left, back", true, 1, true, b, {1}, 0},
    };
    for (const Case& k : cases)
    {
        modeIn = 1;
        if (k.pointerLeftB)
        {
            Frame(0.0f, 0.0f);
            ASSERT_EQ(Highlighted(), b) << k.what;
            Frame(300.0f, 300.0f);
            ASSERT_EQ(Highlighted(), nullptr) << k.what;
        }
        else
        {
            Frame(300.0f, 300.0f);
            page->items->SetHighlightedDirect(a);
        }
        Frame(300.0f, 300.0f); // resting
        keys->heard.clear();
        EXPECT_EQ(KeyFrame(300.0f, 300.0f, k.key, k.shared), k.mode) << k.what;
        EXPECT_EQ(Highlighted(), k.expected) << k.what;
        EXPECT_EQ(keys->heard, k.heard) << k.what;
    }
}

// On a page never highlighted the first key highlights its first item.
TEST_F(Pointer, AKeyOnAPageWithoutAnyHighlightTakesTheFirstItem)
{
    Square(0.0f, 100.0f);
    Square(0.0f, 0.0f);
    Start();
    page->items->SetHighlightedDirect(nullptr);
    page->items->lastHighlighted = nullptr;
    page->items->defaultItem = nullptr;
    ASSERT_NE(page->items->firstItem, nullptr);
    Frame(300.0f, 300.0f);
    KeyFrame(300.0f, 300.0f, 3, false);
    EXPECT_EQ(Highlighted(), page->items->firstItem);
}

// Hidden items, locked items (unless the page lets them take the highlight), items without regions
// and hidden cursors find nothing.
TEST_F(Pointer, WhatTheCursorCannotReach)
{
    MenuItem* a = Square(0.0f, 0.0f);
    Start();
    struct Case
    {
        const char* what;
        uint8_t bits;
        bool lockedHighlight, regions, cursorShown;
        MenuItem* expected;
    };
    const Case cases[] = {
        {"plain", 0, false, true, true, a},
        {"hidden", ITEM_HIDDEN, false, true, true, nullptr},
        {"locked", ITEM_LOCKED, false, true, true, nullptr},
        {"locked, allowed", ITEM_LOCKED, true, true, true, a},
        {"no regions", 0, false, false, true, nullptr},
        {"hidden cursor", 0, false, true, false, nullptr},
    };
    for (const Case& k : cases)
    {
        page->items->SetHighlightedDirect(nullptr);
        controller->lastHovered = nullptr;
        Frame(500.0f, 500.0f);
        a->state->bits = k.bits;
        page->items->flags = k.lockedHighlight ? uint8_t(page->items->flags | CONTAINER_LOCKED_HIGHLIGHT)
                                               : uint8_t(page->items->flags & ~CONTAINER_LOCKED_HIGHLIGHT);
        if (!k.regions)
        {
            delete a->cursorRegions;
            a->cursorRegions = nullptr;
        }
        pointer.state = k.cursorShown ? CURSOR_SHOWN : 0;
        Frame(0.0f, 0.0f);
        EXPECT_EQ(Highlighted(), k.expected) << k.what;
        pointer.state = CURSOR_SHOWN;
        if (!a->cursorRegions)
        {
            a->BuildCursorRegions();
            a->UpdateRectangle();
        }
    }
}

// The cursor's attention: raised to 2 over an item, at least 0 elsewhere, and its frame bit cleared.
TEST_F(Pointer, TheCursorIsToldWhetherItIsOverAnItem)
{
    Square(0.0f, 0.0f);
    Start();
    pointer.frameFlag = 1;
    Frame(0.0f, 0.0f);
    EXPECT_EQ(pointer.frameTarget, 2u);
    EXPECT_EQ(pointer.frameFlag & 1, 0);
}

TEST_F(Pointer, ThePageHandsTheCursorsToItsComponentsUnlessTheItemTakesThem)
{
    auto* item = Square<TakingItem>(0.0f, 0.0f);
    auto* first = Component<CursorComponent>("Framework_MenuComponent");
    auto* second = Component<CursorComponent>("Framework_MenuComponent");
    Start();
    Frame(0.0f, 0.0f); // the pointer highlights the item
    ASSERT_EQ(Highlighted(), item);
    EXPECT_EQ(item->seen, 1);
    EXPECT_EQ(first->seen, 1);
    EXPECT_EQ(second->seen, 1);
    EXPECT_EQ(first->lastController, &user);
    EXPECT_EQ(first->lastEntry, &user.cursors);
    item->takes = true;
    Frame(0.0f, 0.0f);
    EXPECT_EQ(item->seen, 2);
    EXPECT_EQ(first->seen, 1);
    EXPECT_EQ(second->seen, 1);
    // Without cursors the page hears nothing.
    controller->flags &= uint8_t(~INPUT_CURSORS);
    item->takes = false;
    Frame(0.0f, 0.0f);
    EXPECT_EQ(first->seen, 1);
}

// A handle's awareness regions are the region nodes below it, not its own overlay nor the regions of an
// item nested in it; their rectangles follow their overlays at each update.
TEST_F(Pointer, AHandleIsAwareWhileACursorIsInItsAwarenessRegions)
{
    auto* h = Component<MenuComponent_FixedGripHandle>("Framework_MenuComponent_FixedGripHandle");
    PlacedOverlay(h->node, "Framework_MenuComponent_Handle_Grip", 0.0f, 0.0f);
    BehaviourOverlay* region =
        PlacedOverlay(h->node, "Framework_Cursor_AwarenessRegion", 100.0f, 0.0f, 20, 20);
    CFWorldNode* nested = DataNode(h->node, "Framework_MenuItem");
    PlacedOverlay(nested, "Framework_Cursor_AwarenessRegion", -100.0f, 0.0f, 20, 20);
    Ready();
    Step(0.0f);
    h->OnPageEnter(0);
    ASSERT_TRUE(h->IsActive());
    h->BuildCursorRegions();
    ASSERT_NE(h->cursorRegions, nullptr);
    EXPECT_EQ(h->cursorRegions->set.selectionRegions.Count(), 0u);
    EXPECT_EQ(h->cursorRegions->set.awarenessRegions.Count(), 1u);
    h->Update();
    struct Case
    {
        float x, y;
        std::vector<int32_t> events;
    };
    const Case cases[] = {
        {100.0f, 0.0f, {1}},  // inside
        {105.0f, 5.0f, {}},   // still inside: nothing new
        {-100.0f, 0.0f, {0}}, // the nested item's region is not the handle's
        {300.0f, 0.0f, {}},
    };
    for (const Case& k : cases)
    {
        aware.clear();
        PointAt(k.x, k.y);
        h->HandleCursor(&user, &entry);
        EXPECT_EQ(aware, k.events) << k.x;
    }
    // The region moves; the handle's update takes its new rectangle.
    region->AlterPositionXYTo(300.0f, 0.0f, 0.0f, 4, false);
    Step(0.0f);
    h->Update();
    h->HandleCursor(&user, &entry);
    EXPECT_EQ(aware, (std::vector<int32_t>{1}));
    EXPECT_GE(cursor.frameTarget, 1u);
}

// The rectangle of an overlay region: centre x + (0.5 - ax) w, y - (0.5 - ay) h.
TEST(MenuRegionRect, TheCentreComesFromTheAnchor)
{
    struct Case
    {
        float ax, ay, cx, cy;
    };
    const Case cases[] = {{0.5f, 0.5f, 10, 20}, {0, 1, 12, 21}, {1, 0, 8, 19}, {0, 0, 12, 19}};
    for (const Case& c : cases)
    {
        tarsktech::overlay::BehaviourOverlay o(nullptr);
        o.matrix.m[3][0] = 10;
        o.matrix.m[3][1] = 20;
        o.width = 4;
        o.height = 2;
        o.pivotX = c.ax;
        o.pivotY = c.ay;
        const ScreenRect r = MenuOverlayRect(&o);
        EXPECT_FLOAT_EQ(r.centreX, c.cx);
        EXPECT_FLOAT_EQ(r.centreY, c.cy);
        EXPECT_FLOAT_EQ(r.width, 4);
        EXPECT_FLOAT_EQ(r.height, 2);
    }
}
} // namespace
