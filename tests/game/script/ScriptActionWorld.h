// A code-made world of one sector for the game's script actions: named nodes with overlays, actions made
// from the game's script table, their parameters set by key and their frames run through an action list.
#pragma once

#include <gtest/gtest.h>

#include "../SavedStockWorld.h"

#include <cstring>
#include <string>
#include <vector>

#include "app/support/AlterValue.h"
#include "behaviours/ActionContext.h"
#include "behaviours/ActionList.h"
#include "behaviours/NodeLogicBehaviours.h"
#include "behaviours/overlay/BehaviourOverlay.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "framework/events/FrameworkChannels.h"
#include "game/script/tables/GameScriptTables.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/CFActionListEntry.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"
#include "registry/TypeRegistry.h"
#include "registry/stock/StockWorld.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Sector.h"
#include "world/WorldNodePools.h"

class ScriptActionWorld : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        savedStep = ActionListFrameStep();
        ResetWorldNodeHooks();
        WorldNodePoolsInit(80, 8, 0, 1, 0);
        AlterPoolInit(64); // overlay fades
        ResetStockWorld();
        BehavioursInstallNodeHooks(); // node timers
        CreateFrameworkEventChannels();
        WorldInstallParamServices();
        InitActionRegistries();
        RegisterGameScriptTables();
        world = new CFMode_World();
        sector = new Sector("page", nullptr, world);
        WorldAppendSector(world, sector);
        page = AddNode("Page");
        context.node = page;
        context.world = world;
    }
    void TearDown() override
    {
        for (CFAction* a : actions)
            DestroyActionList(a);
        ResetGameScriptHandlers(); // the table as the next test expects it
        for (CFBehaviour* b : behaviours)
        {
            b->node->RemoveBehaviour(b, false, false);
            delete b;
        }
        delete world;
        ClearTypeRegistry();
        ShutdownActionRegistries();
        ResetParamServices();
        DestroyFrameworkEventChannels();
        AlterPoolShutdown();
        ResetStockWorld();
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
        SetActionListFrameStep(savedStep); // the lists of a korvo run later in the process step with its frames
    }

    CFWorldNode* AddNode(const char* name, uint32_t state = NODE_STATE_ENABLED | NODE_STATE_VISIBLE)
    {
        CFWorldNode* n = CFWorldNode::Create(false);
        EXPECT_NE(n, nullptr);
        n->NameHash() = qkNameHash(name);
        n->StateFlags() = state;
        n->LinkAsSibling(sector, nullptr);
        return n;
    }

    template <class T> T* Give(CFWorldNode* node)
    {
        T* b = new T(node);
        EXPECT_TRUE(node->Behaviours().AddBehaviour(b));
        behaviours.push_back(b);
        return b;
    }

    // A fresh action of the table, the only entry of its list, run for the page node.
    CFAction* Make(const char* name)
    {
        const ActionTableRecord* r = FindAction(qkNameHash(name), kGameScriptGroup);
        EXPECT_NE(r, nullptr) << name;
        auto* a = r ? static_cast<CFAction*>(r->create(nullptr)) : nullptr;
        EXPECT_NE(a, nullptr) << name;
        if (!a)
            return nullptr;
        a->InitParams();
        a->m_record = r;
        actions.push_back(a);
        return a;
    }

    template <class T> static void Set(CFAction* a, const char* key, T value)
    {
        ReflectedParam p{};
        ASSERT_TRUE(a->FindParam(qkNameHash(key), &p)) << key;
        std::memcpy(p.value, &value, sizeof value);
    }
    template <class T> static T Get(CFAction* a, const char* key)
    {
        ReflectedParam p{};
        T value{};
        EXPECT_TRUE(a->FindParam(qkNameHash(key), &p)) << key;
        if (p.value)
            std::memcpy(&value, p.value, sizeof value);
        return value;
    }
    static void SetText(CFAction* a, const char* key, const char* text)
    {
        ReflectedParam p{};
        ASSERT_TRUE(a->FindParam(qkNameHash(key), &p)) << key;
        std::strcpy(static_cast<char*>(p.value), text);
    }
    static void SetNode(CFAction* a, const char* key, const char* nodeName)
    {
        ReflectedParam p{};
        ASSERT_TRUE(a->FindParam(qkNameHash(key), &p)) << key;
        auto* reference = static_cast<NodeReference*>(p.value);
        reference->nameHash = qkNameHash(nodeName);
        reference->searchMode = 1;
        reference->handle = kNoNodeHandle;
    }

    // One frame of the action's list, with the frame step the world gives its lists; 1 once it is done.
    int Frame(CFAction* a, float seconds)
    {
        SetActionListFrameStep(seconds);
        return UpdateActionList(a, &context);
    }
    static bool Done(const CFAction* a) { return (a->m_flags & ACTION_DONE) != 0; }

    static std::u16string Text(tarsktech::overlay::BehaviourStringOverlay* s)
    {
        return s->text ? std::u16string(s->text) : std::u16string();
    }

    SavedStockWorld savedStock; // korvo runs later in the process find the stock services they installed
    float savedStep = 0.0f;
    CFMode_World* world = nullptr;
    Sector* sector = nullptr;
    CFWorldNode* page = nullptr;
    ActionContext context;
    std::vector<CFAction*> actions;
    std::vector<CFBehaviour*> behaviours;
};
