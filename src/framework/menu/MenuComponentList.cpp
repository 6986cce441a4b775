// The component list of a page.
#include "framework/menu/MenuComponentList.h"

#include <vector>

#include "framework/actions/FrameworkPools.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/menu/MenuComponent.h"
#include "framework/menu/MenuData.h"
#include "kernel/services/qkLog.h"
#include "world/BehaviourBlock.h"
#include "world/CFWorldNode.h"
#include "world/NodeQueries.h"

namespace tarsktech::framework::menu
{

MenuComponentList::MenuComponentList(int32_t poolIn) : pool(GetFrameworkPoolIndex(poolIn))
{
    // The component vector takes its storage from the pool's descriptor.
    components.SetDescriptor(GetFrameworkPoolDescriptor(pool));
}

MenuComponentList::~MenuComponentList()
{
    components.Free();
}

void MenuComponentList::Collect(CFWorldNode* pageNode)
{
    // Cleared first, so an invalid page node leaves an empty list.
    components.Clear();
    if (!pageNode || !pageNode->IsValid())
        return;
    // One more than the limit, so that a page holding too many can be told.
    std::vector<CFWorldNode*> found(size_t(kMaxPageComponents) + 1);
    NodeCollection collection{found.data(), 0, kMaxPageComponents + 1};
    CollectNodes(&collection, nullptr, pageNode, kMenuComponentType, kBehaviourKindFree);
    // After a warning, only the first kMaxPageComponents nodes found are kept.
    if (collection.count > kMaxPageComponents)
    {
        qkLogPrint(QK_LOG_WARNING, 0, QK_LOG_CHANNEL_ENGINE,
                   "Menu page has more than %d components: the rest are left out\n", kMaxPageComponents);
        collection.count = kMaxPageComponents;
    }
    // Sized once to the number found, so when this succeeds the pushes below fit without growing.
    // Skipped nodes leave spare room.
    components.Reserve(uint32_t(collection.count));
    for (int32_t i = 0; i < collection.count; ++i)
    {
        CFWorldNode* n = found[size_t(i)];
        // A component that lies under another component inside the same page is left out, so only
        // the outermost ones are listed.
        CFWorldNode* outer = CFWorldNode::FindAncestorByClass(n, kMenuComponentType, 0);
        if (outer && CFWorldNode::IsDescendantOf(outer, pageNode))
            continue;
        MenuComponent* component = ComponentOfNode(n);
        // Nodes without a component behaviour are skipped, and so are components whose data says
        // they are not listed; the default is listed.
        if (!component || !MenuDataBool(component->Data(), kComponentListedParam, true))
            continue;
        components.PushBack(component);
    }
}

void MenuComponentList::Initialise(MenuSystem* menu, MenuUserRecord* record, EventChannel* channel)
{
    for (uint32_t i = 0; i < components.Count(); ++i)
        components[i]->Initialise(menu, record, channel, pool);
}

void MenuComponentList::MergeDefaults(const MenuDefaults* defaults)
{
    const AllocDesc* desc = GetFrameworkPoolDescriptor(pool);
    for (uint32_t i = 0; i < components.Count(); ++i)
    {
        // Every component gets the four component slots from the defaults. A component whose data
        // is of the handle type also gets the nine handle slots.
        MergeMenuSlots(components[i]->Data(), kMenuComponentSlots, 4, defaults, components[i]->node, desc);
        if (IsOfDataType(components[i]->Data(), kMenuComponentHandleType))
            MergeMenuSlots(components[i]->Data(), kMenuHandleSlots, 9, defaults, components[i]->node, desc);
    }
}

void MenuComponentList::OnPageEnter(uint8_t flags)
{
    // Components are called in the order they were collected.
    for (uint32_t i = 0; i < components.Count(); ++i)
        components[i]->OnPageEnter(flags);
}

void MenuComponentList::OnPageExit(uint8_t flags)
{
    for (uint32_t i = 0; i < components.Count(); ++i)
        components[i]->OnPageExit(flags);
}

void MenuComponentList::HandleInput(CUser* user, int32_t button, float value)
{
    for (uint32_t i = 0; i < components.Count(); ++i)
        components[i]->HandleInput(user, button, value);
}

void MenuComponentList::HandleCursor(CUser* user, const CursorEntry* entry)
{
    // The cast drops const because the component's interface takes the entry as an untyped
    // pointer.
    for (uint32_t i = 0; i < components.Count(); ++i)
        components[i]->HandleCursor(user, const_cast<CursorEntry*>(entry));
}

void MenuComponentList::Broadcast(int32_t value)
{
    for (uint32_t i = 0; i < components.Count(); ++i)
        components[i]->OnBroadcast(value);
}

void MenuComponentList::Release()
{
    for (uint32_t i = 0; i < components.Count(); ++i)
        components[i]->Release();
}

} // namespace tarsktech::framework::menu
