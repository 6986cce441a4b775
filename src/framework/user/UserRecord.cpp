// Running action lists for a user record.
#include "framework/user/UserRecord.h"

#include "behaviours/ActionList.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/utils/CopyRoutines.h"

// Saved and restored around each run, so a nested run leaves the outer record current again.
UserRecord* CurrentUser = nullptr;

UserRecord::UserRecord()
{
    running.SetDescriptor(GetFrameworkPoolDescriptor(kPoolUsers));
}

void UserRecord::RunActionList(CFAction* list, FrameworkActionContext* context, bool immediate)
{
    if (!list)
        return;
    // A non-zero value replaces the acting user, and it stays set after the run ends.
    if (context && context->value != 0)
        actingUser = reinterpret_cast<CUser*>(context->value);
    UserRecord* const saved = CurrentUser;
    CurrentUser = this;
    ResetActionList(list);
    if (immediate)
        RunActionListNow(list, context, 1);
    else
        RunActionListMarked(list, context);
    CurrentUser = saved;
    // Each non-immediate run adds an entry, holding the context's node and value (null and 0
    // without a context), after CurrentUser has been restored.
    if (!immediate)
        running.PushBack(
            RunningActionList{list, context ? context->GetNode() : nullptr, context ? context->value : 0});
}

void UserRecord::RunActionListOnNode(CFAction* list, CFWorldNode* node, intptr_t value, bool immediate)
{
    FrameworkActionContext context;
    // The node is set before GetWorld so the world comes from this node.
    context.node = node;
    context.GetWorld();
    context.user = this;
    context.value = value;
    RunActionList(list, &context, immediate);
}

void UserRecord::RunActionListWithValue(CFAction* list, intptr_t value, bool immediate)
{
    FrameworkActionContext context;
    context.user = this;
    context.value = value;
    RunActionList(list, &context, immediate);
}
