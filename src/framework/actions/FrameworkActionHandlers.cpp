// Finding the framework actions' handlers and reading their parameters.
#include "framework/actions/FrameworkActionHandlers.h"

#include "framework/actions/FrameworkActionRows.h"
#include "framework/actions/FrameworkActions.h"
#include "registry/ParamValues.h"
#include "registry/stock/StockEntry.h"
#include "world/CFWorldNode.h"

// Tries the overlay, command and menu lookups in that order and returns the first non-null
// handler, so a name in two tables gets the earlier table's; null from all three leaves the record
// with its row's handler.
ActionHandlerFn FindFrameworkActionHandler(const char* name)
{
    if (ActionHandlerFn fn = FindOverlayActionHandler(name))
        return fn;
    if (ActionHandlerFn fn = FindCommandActionHandler(name))
        return fn;
    return FindMenuActionHandler(name);
}

void* FrameworkActionParam(CFActionListEntry* entry, const char* name)
{
    // Another set's actions are row actions too: their rows are not the framework's.
    auto* action = dynamic_cast<FrameworkAction*>(entry);
    // The parameter is the first one whose name matches exactly within the row's [firstParam,
    // endParam) range; its address comes from the action store's layout offset, not from the row's
    // storedOffset.
    if (!action || action->Set() != &FrameworkActionRowSet() || action->Row() >= kFrameworkActionCount)
        return nullptr;
    const FrameworkClassRow& row = kFrameworkActionRows[action->Row()];
    for (uint32_t i = row.firstParam; i < row.endParam; ++i)
        if (std::strcmp(kFrameworkActionParamRows[i].name, name) == 0)
            return action->Block() + FrameworkActionParamOffset(i);
    return nullptr;
}

CFWorldNode* FrameworkActionContextNode(CFActionListEntry* entry)
{
    return StockContextNode(entry);
}

CFWorldNode* FrameworkActionNode(CFActionListEntry* entry, const char* name)
{
    auto* reference = static_cast<NodeReference*>(FrameworkActionParam(entry, name));
    if (!reference)
        return nullptr;
    CFWorldNode* context = StockContextNode(entry);
    // Search mode 6 ignores the name and the handle and returns the running node itself when it is
    // valid.
    if (reference->searchMode == 6)
        return context && context->IsValid() ? context : nullptr;
    // With no name and an empty or no-node handle there is nothing to look up, so the resolver is
    // not called.
    if (!reference->nameHash && (reference->handle == 0 || reference->handle == kNoNodeHandle))
        return nullptr;
    CFWorldNode* node = StockResolve(*reference, context);
    return node && node->IsValid() ? node : nullptr;
}
