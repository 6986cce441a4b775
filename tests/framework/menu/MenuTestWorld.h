// A menu test world: code-made sectors and nodes over fresh node pools, framework data rows on them,
// menu pages that record what they are told, probe action lists that log their runs, and the kernel's
// tick hook stepped by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/ConfigStore.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuInputController.h"
#include "framework/menu/MenuPage.h"
#include "framework/menu/MenuPageFlow.h"
#include "framework/menu/MenuSystem.h"
#include "framework/menu/MenuUserRecord.h"
#include "framework/utils/FrameworkUtilities.h"
#include "kernel/qkKernel.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "registry/ParamValues.h"
#include "registry/TypeRegistry.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/WorldNodePools.h"

using tarsktech::framework::menu::MenuPage;

namespace menutest
{
inline uint64_t& Now()
{
    // A fake clock in nanoseconds, shared by all fixtures. SetUp installs Ticks as the kernel's
    // ticksNow hook, and Frame advances the clock.
    static uint64_t now = 0;
    return now;
}
inline uint64_t Ticks()
{
    return Now();
}

inline std::vector<std::string>& Log()
{
    // Every probe list that fires appends its text here. SetUp clears it, and TakeLog drains it.
    static std::vector<std::string> log;
    return log;
}

class ProbeAction : public CFAction
{
  public:
    // A plain action entry. Probe gives it the probe record and the logging callback.
    ProbeAction() : CFAction(0x5A5A0778) {}
};

inline int NoHandler(CFActionListEntry*)
{
    // Returns 1 for any entry. Both the probe record and the loop marker records use it.
    return 1;
}
inline const ActionTableRecord kProbeRecord = {NoHandler, 0, nullptr, "probe"};

inline int LogRun(CFActionListEntry*, void* argument)
{
    // The post callback: the argument is the text Probe stored, so each run adds that text to the
    // log.
    Log().push_back(static_cast<const char*>(argument));
    return 0;
}

// A page that records what its menu tells it.
class RecordingPage : public MenuPage
{
  public:
    using MenuPage::MenuPage;
    // Keeps broadcast values for the test instead of acting on them.
    void Broadcast(int32_t value) override { broadcasts.push_back(value); }
    void Enter(int32_t flags) override
    {
        // Records the flags, then lets the page enter as usual.
        enterFlags.push_back(flags);
        MenuPage::Enter(flags);
    }
    std::vector<int32_t> broadcasts;
    std::vector<int32_t> enterFlags;
};

class MenuWorld : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Config and pools come before the hooks. The saved hooks are put back in TearDown.
        ConfigStore::Create();
        ResetWorldNodeHooks();
        WorldNodePoolsInit(200, 8, 0, 1, 0);
        savedHooks = qkGetServiceHooks();
        KernelServiceHooks hooks = savedHooks;
        hooks.ticksNow = Ticks;
        hooks.ticksToMilliseconds = nullptr; // nanoseconds
        qkSetServiceHooks(hooks);
        // The clock starts at one second, counted in nanoseconds.
        Now() = 1000000000ull;
        Log().clear();
        CreateFrameworkEventChannels();
        ResetMenuInputMode();
        owner = new CFMode_World();
        foreign = new CFMode_World();
        // One listener on both the menu and core channels turns page and feedback events into
        // `events` and `feedback`.
        recorder = CreateEventListener(0, 12);
        recorder->Subscribe<PageMoveEvent>(Record, this);
        recorder->Subscribe<PageEnteringEvent>(Record, this);
        recorder->Subscribe<PageActivatedEvent>(Record, this);
        recorder->Subscribe<PageTransitionEvent>(Record, this);
        recorder->Subscribe<PageBackEvent>(Record, this);
        recorder->Subscribe<MenuFeedbackEvent>(Record, this);
        MenuChannel->AddListener(recorder, 0);
        CoreChannel->AddListener(recorder, 0);
    }
    void TearDown() override
    {
        // Menus go first, so none still holds pages or lists. A slot is cleared only if it still
        // holds the attached list, because a menu may have put another list there.
        menus.clear();
        MenuChannel->RemoveListener(recorder);
        CoreChannel->RemoveListener(recorder);
        DestroyEventListener(recorder);
        for (const auto& slot : lists)
            if (CFAction** at = MenuActionSlot(slot.data, slot.hash))
                if (*at == slot.list)
                    *at = nullptr;
        for (const auto& slot : lists)
            slot.list->Destroy();
        lists.clear();
        events.clear();
        feedback.clear();
        // Page behaviours come off valid nodes before the pages are freed.
        for (auto& page : pages)
        {
            if (page->node && page->node->IsValid())
                page->node->RemoveBehaviour(page.get(), false, false);
        }
        pages.clear();
        delete owner;
        delete foreign;
        DestroyFrameworkEventChannels();
        qkSetServiceHooks(savedHooks);
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
        ResetMenuInputMode();
        ConfigStore::Destroy();
    }

    static void Record(const FrameworkEvent* event, void* self)
    {
        auto* w = static_cast<MenuWorld*>(self);
        const EventTypeId type = event->GetTypeId();
        // A null page prints as "none", so a move with nothing pushed records "move none".
        auto id = [](MenuPage* p) { return p ? std::to_string(p->pageId) : std::string("none"); };
        if (type == PageMoveEvent::TypeId())
            w->events.push_back("move " + id(static_cast<const PageMoveEvent*>(event)->pushed));
        else if (type == PageEnteringEvent::TypeId())
            w->events.push_back("entering " + id(static_cast<const PageEnteringEvent*>(event)->page));
        else if (type == PageActivatedEvent::TypeId())
            w->events.push_back("activated " + id(static_cast<const PageActivatedEvent*>(event)->page));
        else if (type == PageBackEvent::TypeId())
            w->events.push_back("back " + id(static_cast<const PageBackEvent*>(event)->target));
        else if (type == PageTransitionEvent::TypeId())
        {
            const auto* e = static_cast<const PageTransitionEvent*>(event);
            w->events.push_back(std::string(e->intro ? "intro " : "outro ") + id(e->page));
        }
        else if (type == MenuFeedbackEvent::TypeId())
            w->feedback.push_back(static_cast<const MenuFeedbackEvent*>(event)->code);
    }

    static CFEntityClass* MakeData(uint32_t typeHash)
    {
        // Creates a zeroed-size row for the framework type at its table row: sizeof(CFEntityClass)
        // plus the type's data size. When creation succeeds, the defaults are applied.
        const int row = FindFrameworkTypeRow(typeHash);
        EXPECT_GE(row, 0);
        const TypeTableRecord& r = FrameworkTypeTable()[row];
        CFEntityClass* e = r.create(nullptr, r.Alignment(), uint32_t(sizeof(CFEntityClass)) + r.DataSize());
        if (e)
            e->SetDefaults(nullptr);
        return e;
    }
    template <class T> static void Set(CFEntityClass* data, uint32_t hash, T value)
    {
        // A parameter missing for the hash fails the test, and the ASSERT returns from this helper
        // before the write.
        void* at = FrameworkDataParam(data, hash);
        ASSERT_NE(at, nullptr) << std::hex << hash;
        std::memcpy(at, &value, sizeof value);
    }
    static void SetNode(CFEntityClass* data, uint32_t hash, CFWorldNode* node)
    {
        // Writes through SetNodeReference rather than copying bytes.
        auto* at = static_cast<NodeReference*>(FrameworkDataParam(data, hash));
        ASSERT_NE(at, nullptr);
        SetNodeReference(at, node);
    }

    // A "Framework_Menu_Sector" sector (or a plain one) of the world.
    Sector* AddSector(CFMode_World* world, const char* name, bool menuSector, bool ownMode)
    {
        // Menu sectors get a data row with the own-mode flag and keepOwn set on every sector slot.
        // Plain sectors get none.
        CFEntityClass* data = nullptr;
        if (menuSector)
        {
            data = MakeData(kMenuSectorType);
            Set<uint8_t>(data, 0x1F25938Bu, ownMode ? 1 : 0);
            for (const MenuEventSlot& slot : kMenuSectorSlots)
                Set<uint8_t>(data, slot.keepOwn, 1);
        }
        auto* s = new Sector(name, data, world);
        WorldAppendSector(world, s);
        return s;
    }

    CFWorldNode* AddNode(Sector* s, CFWorldNode* parent, const char* name, uint32_t type, CFBehaviour* b = nullptr)
    {
        // The node starts enabled and visible. When a type is given, the node takes the row and
        // this local reference is released.
        CFWorldNode* n = CFWorldNode::Create(false);
        EXPECT_NE(n, nullptr);
        n->NameHash() = qkNameHash(name);
        n->StateFlags() = NODE_STATE_ENABLED | NODE_STATE_VISIBLE;
        if (type)
        {
            CFEntityClass* data = MakeData(type);
            n->SetEntityClass(data);
            data->Release();
        }
        if (b)
        {
            // The behaviour is tied to the node before linking. With no parent, the node becomes a
            // sibling at the sector's top level.
            b->node = n;
            EXPECT_TRUE(n->Behaviours().AddBehaviour(b));
        }
        if (parent)
            n->LinkAsChild(s, parent);
        else
            n->LinkAsSibling(s, nullptr);
        return n;
    }

    RecordingPage* AddPage(Sector* s, int32_t id, bool popup = false, bool intro = false, CFWorldNode* parent = nullptr)
    {
        // The fixture owns the page. AddPage(s, 12, false, true) makes node "page12" with id 12,
        // popup 0 and intro 1. BindData runs only after those parameters are written.
        pages.push_back(std::make_unique<RecordingPage>(nullptr));
        RecordingPage* page = pages.back().get();
        CFWorldNode* n = AddNode(s, parent, ("page" + std::to_string(id)).c_str(), kMenuPageType, page);
        CFEntityClass* data = n->EntityClass();
        Set<int32_t>(data, tarsktech::framework::menu::kPageIdParam, id);
        Set<uint8_t>(data, tarsktech::framework::menu::kPagePopupParam, popup ? 1 : 0);
        Set<uint8_t>(data, tarsktech::framework::menu::kPageHasIntroParam, intro ? 1 : 0);
        for (const MenuEventSlot& slot : kMenuPageSlots)
            Set<uint8_t>(data, slot.keepOwn, 1);
        page->BindData();
        return page;
    }

    // A list that logs `text` when it fires, after `frames` update steps.
    CFAction* Probe(const char* text, int32_t frames = 0)
    {
        // The entry is not tracked. The caller destroys it unless Attach records it.
        auto* a = CreateActionEntry<ProbeAction>(nullptr);
        a->m_record = &kProbeRecord;
        a->m_postCallback = LogRun;
        a->m_postArgument = const_cast<char*>(text);
        // With zero frames, no delay flag is set.
        if (frames)
        {
            a->m_flags |= ACTION_DELAY_IN_FRAMES;
            a->m_startDelay.frames = frames;
        }
        return a;
    }
    void Attach(CFEntityClass* data, uint32_t listHash, const char* text, int32_t frames = 0)
    {
        // The list is recorded so that TearDown or DropLists can clear the slot and destroy it.
        CFAction* list = Probe(text, frames);
        CFAction** at = MenuActionSlot(data, listHash);
        ASSERT_NE(at, nullptr);
        *at = list;
        lists.push_back({data, listHash, list});
    }
    void Attach(MenuPage* page, uint32_t listHash, const char* text, int32_t frames = 0)
    {
        Attach(page->Data(), listHash, text, frames);
    }

    // The lists attached to a data row go before the row does.
    void DropLists(CFEntityClass* data)
    {
        for (auto it = lists.begin(); it != lists.end();)
        {
            // Only lists attached to this row are dropped. Each one is cleared from its slot if
            // still there, destroyed and erased.
            if (it->data != data)
            {
                ++it;
                continue;
            }
            if (CFAction** at = MenuActionSlot(it->data, it->hash))
                if (*at == it->list)
                    *at = nullptr;
            it->list->Destroy();
            it = lists.erase(it);
        }
    }
    // Unloads a world: its lists, its pages' behaviours, then its sectors and nodes.
    void UnloadWorld(CFMode_World*& world)
    {
        // Lists on the world's sector rows go first. Then each page whose node lies in a sector of
        // this world loses its lists and behaviour. After the delete, the caller's pointer is
        // null.
        for (WorldSectorCell* c = world->sectorHead; c; c = c->next)
            DropLists(c->sector->entityClass);
        for (auto it = pages.begin(); it != pages.end();)
        {
            CFWorldNode* n = (*it)->node;
            if (n && n->IsValid() && n->NodeSector() && n->NodeSector()->world == world)
            {
                DropLists((*it)->Data());
                n->RemoveBehaviour(it->get(), false, false);
                it = pages.erase(it);
            }
            else
                ++it;
        }
        delete world;
        world = nullptr;
    }

    MenuSystem* MakeMenu(const std::vector<Sector*>& sectors, int32_t priority = 50, EventChannel* channel = nullptr)
    {
        // The fixture owns the menu. It uses MenuChannel unless another channel is given, and
        // priority 50 by default.
        menus.push_back(std::make_unique<MenuSystem>(owner, sectors.data(), uint32_t(sectors.size()),
                                                     channel ? channel : MenuChannel, 8, "Main Menus", priority));
        return menus.back().get();
    }

    void Frame(MenuSystem* menu, uint32_t ms = 16)
    {
        // Frame(menu, 20) adds 20,000,000 ns to the clock, then runs one Update.
        Now() += uint64_t(ms) * 1000000ull;
        menu->Update(nullptr, 1);
    }
    // Frames until the flow is ready again.
    void Settle(MenuSystem* menu, int frames = 20)
    {
        // By default this is 20 frames of 50 ms, one second of clock.
        for (int i = 0; i < frames; ++i)
            Frame(menu, 50);
    }
    std::vector<std::string> TakeEvents()
    {
        // The swap drains the recorded events, so each call returns only what came since the last
        // one.
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    static std::vector<std::string> TakeLog()
    {
        std::vector<std::string> out;
        out.swap(Log());
        return out;
    }

    struct ListSlot
    {
        // Which data row slot, named by hash, holds which attached list.
        CFEntityClass* data;
        uint32_t hash;
        CFAction* list;
    };
    KernelServiceHooks savedHooks = {};
    CFMode_World* owner = nullptr;
    CFMode_World* foreign = nullptr;
    EventListener* recorder = nullptr;
    std::vector<std::string> events;
    std::vector<int32_t> feedback;
    std::vector<std::unique_ptr<RecordingPage>> pages;
    std::vector<ListSlot> lists;
    std::vector<std::unique_ptr<MenuSystem>> menus;
};
} // namespace menutest
