// Binding action lists: entries bound in list order, wait-for links resolved.
#include "behaviours/ActionListBinding.h"

#include "registry/CFActionListEntry.h"
#include "registry/ParamServices.h"

void BindActionList(CFAction* head, CFMode_World* world, CFWorldNode* node)
{
    if (!head)
        return;
    CFAction* entry = head;
    do
    {
        entry->Bind(world, node);
        entry->m_waitFor = nullptr;
        if (entry->m_waitForIndex >= 0)
        {
            CFAction* target = head;
            int32_t i = 0;
            for (; i < entry->m_waitForIndex && target->m_next != head; ++i)
                target = target->m_next;
            if (i == entry->m_waitForIndex && target != entry)
                entry->m_waitFor = target;
        }
        entry = entry->m_next;
    } while (entry != head);
}

void BehavioursInstallParamServices()
{
    ParamServices s{};
    s.bindActionList = [](CFActionListEntry* head, CFMode_World* world, CFWorldNode* node)
    { BindActionList(static_cast<CFAction*>(head), world, node); };
    InstallParamServices(s);
}
