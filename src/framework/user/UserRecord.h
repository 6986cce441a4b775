// The user record that framework and menu action lists run for, and CurrentUser, which points to it
// while they run. The menu system adds its own parts to the record; the acting user stays its first
// field and the running lists are kept here.
#pragma once

#include <cstdint>

#include "behaviours/ActionContext.h"
#include "framework/events/PoolVector.h"

class CFAction;
class CFWorldNode;
class CUser;
class UserRecord;

// The framework's action context: the record the list runs for and the caller's value.
class FrameworkActionContext : public ActionContext
{
  public:
    bool IsType(const void* typeId) const override
    {
        return typeId == TypeId() || ActionContext::IsType(typeId);
    }
    static const void* TypeId()
    {
        static const char id = 0;
        return &id;
    }
    UserRecord* user = nullptr;
    intptr_t value = 0; // an acting user when not 0
};

struct RunningActionList
{
    CFAction* list;
    CFWorldNode* node;
    intptr_t value;
};

class UserRecord
{
  public:
    UserRecord();

    // Runs the list with this record current: immediate runs every entry once now; otherwise one step,
    // and an unfinished list is kept in the running lists for later frames. Null does nothing.
    void RunActionList(CFAction* list, FrameworkActionContext* context, bool immediate);
    // Wrappers: a context on a node (its world), or with only the record and the value.
    void RunActionListOnNode(CFAction* list, CFWorldNode* node, intptr_t value, bool immediate);
    void RunActionListWithValue(CFAction* list, intptr_t value, bool immediate);

    CUser* actingUser = nullptr;
    PoolVector<RunningActionList> running;
};

// The record whose lists are running now; null outside runs.
extern UserRecord* CurrentUser;
