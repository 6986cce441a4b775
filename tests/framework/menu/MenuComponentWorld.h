// A world for menu components: the overlay fixture with a menu page as the overlay set, overlay nodes
// placed by hand, a user record, the kernel's ticks stepped by hand with the frame step, a cursor at a
// chosen screen point and a log of what the components post on the menu channel.
#pragma once

#include <string>
#include <vector>

#include "framework/cursor/CCursor.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/menu/MenuComponent.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuUserRecord.h"
#include "framework/overlays/FrameworkOverlayFixture.h"
#include "framework/user/CUser.h"
#include "framework/user/CursorEntry.h"
#include "framework/utils/FrameworkUtilities.h"
#include "app/support/AlterValue.h"
#include "kernel/qkKernel.h"
#include "registry/stock/StockWorld.h"
#include "world/WorldStockSeam.h"
#include "world/BehaviourKinds.h"
#include "world/WorldNodePools.h"

namespace componenttest
{
using tarsktech::framework::menu::MenuPage;
using tarsktech::overlay::BehaviourOverlay;

inline uint64_t& ComponentClock()
{
    static uint64_t now = 0;
    return now;
}
inline uint64_t ComponentTicks()
{
    return ComponentClock();
}

// A cursor standing at a point of the virtual screen.
class PointCursor : public CCursor
{
  public:
    void GetPosition2(float* out) override
    {
        Vec2f unit = {1.0f, 1.0f};
        NormalisedToVirtual(&unit);
        out[0] = x / unit.x;
        out[1] = y / unit.y;
    }
    float x = 0.0f, y = 0.0f;
};

class ComponentWorld : public FrameworkOverlayFixture
{
  protected:
    void SetUp() override
    {
        FrameworkOverlayFixture::SetUp();
        if (HasFatalFailure())
            return;
        savedHooks = qkGetServiceHooks();
        KernelServiceHooks hooks = savedHooks;
        hooks.ticksNow = ComponentTicks;
        hooks.ticksToMilliseconds = nullptr;
        qkSetServiceHooks(hooks);
        ComponentClock() = 1000000000ull;
        if (!GetAlterPool()->slots)
        {
            AlterPoolInit(256);
            ownAlterPool = true;
        }
        // Copies are made through the world layer's node services, whatever an earlier test installed.
        savedStock = GetStockWorld();
        StockWorld stock = savedStock;
        stock.nodes = GetWorldStockNodes();
        InstallStockWorld(stock);
        pageNode = Node(nullptr);
        CFEntityClass* data = MakeData("Framework_MenuPage");
        tarsktech::framework::menu::MenuPage* made = nullptr;
        GiveData(pageNode, data);
        made = Add<MenuPage>(pageNode);
        page = made;
        recorder = CreateEventListener(0, 12);
        recorder->Subscribe<HandlePulseEvent>(Record, this);
        recorder->Subscribe<ReplayButtonEvent>(Record, this);
        recorder->Subscribe<FocusRequestEvent>(Record, this);
        recorder->Subscribe<HandleHoverEvent>(Record, this);
        recorder->Subscribe<HandleReleasedEvent>(Record, this);
        recorder->Subscribe<MenuFeedbackEvent>(Record, this);
        MenuChannel->AddListener(recorder, 0);
        CoreChannel->AddListener(recorder, 0);
        cursor.state = CURSOR_SHOWN | CURSOR_PRESSED;
        entry.cursors[0] = &cursor;
        entry.count = 1;
    }
    void TearDown() override
    {
        record.runner.Clear();
        record.running.Clear();
        if (MenuChannel)
            MenuChannel->RemoveListener(recorder);
        if (CoreChannel)
            CoreChannel->RemoveListener(recorder);
        DestroyEventListener(recorder);
        DropReplicas();
        qkSetServiceHooks(savedHooks);
        InstallStockWorld(savedStock);
        FrameworkOverlayFixture::TearDown();
        if (ownAlterPool)
            AlterPoolShutdown();
    }

    // The copies the components made (slots, panels, credit lines) go with their behaviours: the test
    // world has no sector to file them in, so they are found in the node pool by their replica mark.
    void DropReplicas()
    {
        const NodePagePool& pool = GetNodePagePool();
        std::vector<CFWorldNode*> copies;
        for (uint32_t page = 0; page < pool.pageCount; ++page)
        {
            const PagedPoolPage& entry = pool.pages[page];
            if (!entry.bitmap)
                continue;
            const NodePage* d = static_cast<const NodePage*>(entry.storage);
            for (uint32_t slot = 0; slot < pool.slotsPerPage; ++slot)
                if (qPoolBitmapTest(entry.bitmap, slot) && d->object[slot] &&
                    (d->object[slot]->LifeFlags() & NODE_LIFE_REPLICA))
                    copies.push_back(d->object[slot]);
        }
        for (CFWorldNode* n : copies)
            while (CFBehaviour* b = n->Behaviours().GetAt(0))
            {
                n->Behaviours().RemoveBehaviour(b);
                delete b;
            }
        // Releasing one copy may take others with it: each is looked up again by its handle.
        std::vector<uint32_t> handles;
        for (CFWorldNode* n : copies)
            handles.push_back(n->Handle());
        for (uint32_t handle : handles)
        {
            uint32_t h = handle;
            if (!CFWorldNode::IsValid(h))
                continue;
            if (CFWorldNode* n = CFWorldNode::FromLink({uint8_t(handle & 0xFF), uint8_t(handle >> 8)}))
                if (n->IsValid() && n->serial == uint16_t(handle >> 16))
                    n->Release();
        }
    }

    static void Record(const FrameworkEvent* event, void* self)
    {
        auto* w = static_cast<ComponentWorld*>(self);
        const EventTypeId type = event->GetTypeId();
        if (type == HandlePulseEvent::TypeId())
            ++w->pulses;
        else if (type == ReplayButtonEvent::TypeId())
        {
            const auto* e = static_cast<const ReplayButtonEvent*>(event);
            w->log.push_back("button " + std::to_string(e->button) + " " + std::to_string(int(e->value)));
        }
        else if (type == FocusRequestEvent::TypeId())
            w->log.push_back("focus " + std::to_string(static_cast<const FocusRequestEvent*>(event)->kind));
        else if (type == HandleHoverEvent::TypeId())
            w->log.push_back("hover " +
                             std::to_string(static_cast<const HandleHoverEvent*>(event)->hovering));
        else if (type == HandleReleasedEvent::TypeId())
            w->log.push_back("released");
        else if (type == MenuFeedbackEvent::TypeId())
            w->log.push_back("feedback " +
                             std::to_string(static_cast<const MenuFeedbackEvent*>(event)->code));
    }

    // Bound in the menu's packed form (eight bits of the serial), which MenuDataNode reads.
    static void SetNode(CFEntityClass* data, uint32_t hash, CFWorldNode* node)
    {
        auto* at = static_cast<NodeReference*>(FrameworkDataParam(data, hash));
        ASSERT_NE(at, nullptr);
        SetNodeReference(at, node);
        at->handle = uint32_t(node->page) | uint32_t(node->slot) << 8 | uint32_t(node->serial & 0xFF) << 16;
    }
    // A node with a data row of the type below the parent.
    CFWorldNode* DataNode(CFWorldNode* parent, const char* type, const char* name = nullptr)
    {
        CFWorldNode* n = Node(parent);
        if (name)
            n->NameHash() = qkNameHash(name);
        if (type)
            GiveData(n, MakeData(type));
        return n;
    }
    // A plain overlay of w x h at (x, y) on a node with a data row of the type.
    BehaviourOverlay* PlacedOverlay(CFWorldNode* parent, const char* type, float x, float y, float w = 20.0f,
                                    float h = 20.0f,
                                    const char* className = "tarsktech::overlay::BehaviourOverlay")
    {
        auto* o = Overlay<BehaviourOverlay>(className, parent, w, h);
        if (type)
            GiveData(o->node, MakeData(type));
        o->AlterPositionXYTo(x, y, 0.0f, 4, false);
        return o;
    }
    // The component of the kind on a node with its data type below the parent (the page when null).
    template <class T> T* Component(const char* type, CFWorldNode* parent = nullptr)
    {
        CFWorldNode* n = DataNode(parent ? parent : pageNode, type);
        T* c = Add<T>(n);
        c->ResetValuesFromNode();
        c->AttachToOverlaySet(CFWorldNode::FromLink(n->Parent()), 0);
        return c;
    }
    tarsktech::framework::menu::MenuItem* Item(float x, float y, int32_t id = 0)
    {
        CFWorldNode* n = DataNode(pageNode, "Framework_MenuItem");
        Set<int32_t>(n->EntityClass(), tarsktech::framework::menu::kItemIdParam, id);
        auto* item = Add<tarsktech::framework::menu::MenuItem>(n);
        item->ResetValuesFromNode();
        item->AttachToOverlaySet(pageNode, 0);
        item->AlterPositionXYTo(x, y, 0.0f, 4, false);
        return item;
    }
    // The page made as its menu makes it: items collected, components initialised.
    void Ready() { page->Initialise(nullptr, &record, MenuChannel, nullptr, 8); }

    // One frame of the given seconds: ticks, the frame step, the overlays' alters.
    void Step(float seconds)
    {
        ComponentClock() += uint64_t(double(seconds) * 1e9 + 0.5);
        SetActionListFrameStep(seconds);
        for (CFBehaviour* b : made)
            if (b->kind == BK_OVERLAY)
                static_cast<BehaviourOverlay*>(b)->UpdateOverlayTransform();
    }
    void PointAt(float x, float y)
    {
        cursor.x = x;
        cursor.y = y;
    }

    KernelServiceHooks savedHooks = {};
    bool ownAlterPool = false;
    StockWorld savedStock = {};
    CFWorldNode* pageNode = nullptr;
    MenuPage* page = nullptr;
    MenuUserRecord record{8};
    CUserLocal user;
    PointCursor cursor;
    CursorEntry entry;
    EventListener* recorder = nullptr;
    int32_t pulses = 0;
    std::vector<std::string> log;
};
} // namespace componenttest
