// Running framework action handlers in a menu test world: a stock world whose references resolve to
// the test's nodes and whose running node is chosen by the test, and entries made from the records.
#pragma once

#include <cstring>
#include <map>

#include "framework/actions/FrameworkActionHandlers.h"
#include "framework/actions/FrameworkActions.h"
#include "framework/menu/MenuItemWorld.h"
#include "registry/ParamValues.h"
#include "registry/stock/StockWorld.h"
#include "world/WorldStockSeam.h"

namespace actiontest
{
// Resolves a reference by its bound node (kept by name hash); the running node is the test's.
class FakeStockWorld : public StockWorldServices
{
  public:
    CFWorldNode* GetNode(ActionContext*) override { return context; }
    CFMode_World* GetWorld(ActionContext*) override { return nullptr; }
    CFWorldNode* Resolve(NodeReference* r, CFWorldNode*) override
    {
        auto it = nodes.find(r->nameHash);
        return it == nodes.end() ? nullptr : it->second;
    }
    CFBehaviour* FindBehaviour(NodeReference*, uint8_t, CFWorldNode*) override { return nullptr; }
    void Set(NodeReference*, CFWorldNode*) override {}
    uint32_t ResolveInWorld(CFWorldNode*, uint32_t) override { return 0xFFFF; }
    CFWorldNode* FindNode(CFMode_World*, uint32_t, CFWorldNode*) override { return nullptr; }
    void* FindSector(CFMode_World*, uint32_t) override { return nullptr; }
    bool IsSectorLoaded(void*) override { return false; }
    void ForEachNode(CFMode_World*, uint8_t, void (*)(CFWorldNode*, void*), void*) override {}
    float FrameTimeStep() override { return 1.0f / 60.0f; }
    float DisplayFrameRate() override { return 60.0f; }
    float TargetFrameRate() override { return 60.0f; }
    bool EvaluateExpression(void*, ActionContext*) override { return false; }
    CFAction* CloneActionList(CFAction*, void*, CFWorldNode*) override { return nullptr; }
    void ResetActionList(CFAction*) override {}
    int UpdateActionList(CFAction*, ActionContext*) override { return 1; }

    CFWorldNode* context = nullptr;
    std::map<uint32_t, CFWorldNode*> nodes;
};

// One action of a record, its parameters set by name, run through the record's handler.
class ActionRun
{
  public:
    ActionRun(const char* name, FakeStockWorld* worldIn) : world(worldIn)
    {
        uint32_t count = 0;
        ActionTableRecord* records = FrameworkActionTable(&count);
        for (uint32_t i = 1; i < count; ++i)
            if (std::strcmp(records[i].name, name) == 0)
                record = &records[i];
        EXPECT_NE(record, nullptr) << name;
        if (record)
            entry = record->create(nullptr);
    }
    ~ActionRun()
    {
        if (entry)
            entry->Destroy();
    }
    ActionRun(const ActionRun&) = delete;
    ActionRun& operator=(const ActionRun&) = delete;

    template <class T> ActionRun& Set(const char* param, T value)
    {
        void* at = FrameworkActionParam(entry, param);
        EXPECT_NE(at, nullptr) << param;
        if (at)
            std::memcpy(at, &value, sizeof value);
        return *this;
    }
    // A node reference bound to the node (searched by a name hash the fake world knows).
    ActionRun& Node(const char* param, CFWorldNode* node)
    {
        auto* r = static_cast<NodeReference*>(FrameworkActionParam(entry, param));
        EXPECT_NE(r, nullptr) << param;
        if (!r)
            return *this;
        *r = NodeReference{};
        r->nameHash = node ? node->NameHash() : 0x5EEDu;
        r->searchMode = 1;
        if (node)
            world->nodes[r->nameHash] = node;
        return *this;
    }
    ActionRun& Instant()
    {
        static_cast<CFAction*>(entry)->m_flags |= ACTION_IMMEDIATE_MARK;
        return *this;
    }
    int Run() { return record && entry ? record->handler(entry) : -1; }

    FakeStockWorld* world;
    ActionTableRecord* record = nullptr;
    CFActionListEntry* entry = nullptr;
};

inline void InstallFakeStockWorld(FakeStockWorld* fake)
{
    StockWorld w{};
    w.world = fake;
    w.nodes = GetWorldStockNodes();
    InstallStockWorld(w);
}
} // namespace actiontest
