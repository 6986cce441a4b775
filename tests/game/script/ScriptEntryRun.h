// Runs one of the game's script entries as a list would: the record found by name through the registry,
// a fresh entry made by it, its parameters written by key, the running node in its context, then the
// record's handler. The game's own handlers are put on the records for the test's life.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "behaviours/ActionContext.h"
#include "behaviours/ActionListBinding.h"
#include "game/script/FrontEndMenuScripts.h"
#include "game/script/GameFlowScripts.h"
#include "game/script/tables/GameScriptTables.h"
#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "registry/CFActionListEntry.h"
#include "registry/ParamServices.h"
#include "registry/ParamValues.h"
#include "registry/TypeRegistry.h"
#include "world/TokenStream.h"

// A parameter value by key: a 4-byte number, or a node named by hash.
struct ScriptValue
{
    uint32_t key;
    int32_t number;
    const char* nodeName = nullptr;
};

class ScriptTables
{
  public:
    ScriptTables()
    {
        WorldInstallParamServices();      // value copies and frees
        BehavioursInstallParamServices(); // lists and data lists read
        InitActionRegistries();
        RegisterGameScriptTables();
        RegisterGameFlowScripts();
        RegisterFrontEndMenuScripts();
    }
    ~ScriptTables()
    {
        // Every record back to the empty handler, as the table starts.
        for (bool condition : {false, true})
        {
            uint32_t count = 0;
            const ActionTableRecord* t =
                condition ? GameScriptConditionTable(&count) : GameScriptActionTable(&count);
            for (uint32_t i = 1; i < count; ++i)
                SetGameScriptHandler(t[i].name, GameScriptEmptyHandler);
        }
        ClearTypeRegistry();
        ShutdownActionRegistries();
        ResetParamServices();
    }
    ScriptTables(const ScriptTables&) = delete;
    ScriptTables& operator=(const ScriptTables&) = delete;

    // The handler's answer; -1 when there is no such entry.
    static int Run(const char* name, std::initializer_list<ScriptValue> values = {},
                   CFWorldNode* running = nullptr, bool condition = false)
    {
        const uint32_t hash = qkNameHash(name);
        const ActionTableRecord* r =
            condition ? FindCondition(hash, kGameScriptGroup) : FindAction(hash, kGameScriptGroup);
        EXPECT_NE(r, nullptr) << name;
        if (!r || !r->create)
            return -1;
        CFActionListEntry* e = r->create(nullptr);
        if (!e)
            return -1;
        for (const ScriptValue& v : values)
        {
            ReflectedParam p{};
            EXPECT_TRUE(e->FindParam(v.key, &p)) << name << " " << std::hex << v.key;
            if (!p.value)
                continue;
            if (v.nodeName)
            {
                NodeReference* ref = p.GetNodeReference(0);
                if (!ref)
                {
                    ADD_FAILURE() << name << ": not a node parameter";
                    continue;
                }
                ref->nameHash = qkNameHash(v.nodeName);
                ref->searchMode = 0;
                ref->handle = kNoNodeHandle;
            }
            else // little-endian: a narrower parameter takes the number's low bytes
                std::memcpy(p.value, &v.number, p.Size() && p.Size() < 4 ? p.Size() : 4);
        }
        ActionContext context;
        context.node = running;
        e->m_context = &context;
        const int answer = r->handler(e);
        e->m_context = nullptr;
        e->Destroy();
        return answer;
    }
    static int Ask(const char* name, std::initializer_list<ScriptValue> values = {},
                   CFWorldNode* running = nullptr)
    {
        return Run(name, values, running, true);
    }
};
