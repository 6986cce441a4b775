// Screen messages: collecting the message overlays, showing, timing out and resetting them.
#include "framework/transition/ScreenMessages.h"

#include <new>

#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "framework/actions/FrameworkPools.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/EventListener.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"
#include "framework/menu/MenuData.h"
#include "framework/menu/MenuUserRecord.h"
#include "framework/mode/FrameworkManager.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"
#include "world/NodeWalk.h"

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;

ScreenMessages::ScreenMessages(CFWorldNode* messageNode)
{
    slots.SetDescriptor(GetFrameworkPoolDescriptor(kPoolDialogs));
    user = NewFrameworkObject<MenuUserRecord>(kPoolDialogs, int32_t(kPoolDialogs));
    listener = CreateEventListener(kPoolDialogs, 16);
    if (listener)
    {
        listener->priority = 1;
        listener->Subscribe<ShowScreenMessage>(OnEvent, this);
        listener->Subscribe<ResetScreenMessage>(OnEvent, this);
        if (DialogChannel)
            DialogChannel->AddListener(listener, 0);
    }
    if (!messageNode || !messageNode->IsValid())
        return;
    uint32_t seen = 0;
    ForEachChildNode(
        messageNode,
        [&](CFWorldNode* child)
        {
            if (++seen > kScreenMessageChildLimit)
                return;
            CFEntityClass* data = child->EntityClass();
            CFBehaviour* b = child->FirstBehaviourOfKind(BK_OVERLAY);
            if (!b || !IsOfDataType(data, "Framework_ScreenMessageString"))
                return;
            auto* overlay = static_cast<BehaviourOverlay*>(b);
            const uint32_t key = uint32_t(FrameworkDataValue<int32_t>(data, kScreenMessageSlotKey, 0));
            ScreenMessageSlot* slot = FindSlot(key);
            if (!slot || slot->key != key)
            {
                auto* entries = NewFrameworkObject<PoolVector<ScreenMessageEntry>>(
                    kPoolDialogs, GetFrameworkPoolDescriptor(kPoolDialogs));
                if (!entries || !slots.PushBack(ScreenMessageSlot{key, entries}))
                {
                    DeleteFrameworkObject(entries);
                    return;
                }
                slot = &slots[slots.Count() - 1];
            }
            for (const ScreenMessageEntry& e : *slot->entries)
                if (e.overlay == overlay)
                    return;
            ScreenMessageEntry entry = {overlay, data, MenuTimer{}, {0, 0}, 0};
            if (slot->entries->PushBack(entry))
                RunList((*slot->entries)[slot->entries->Count() - 1], kScreenMessageInitialiseList);
        });
}

ScreenMessages::~ScreenMessages()
{
    if (listener)
    {
        if (DialogChannel)
            DialogChannel->RemoveListener(listener);
        DestroyEventListener(listener);
        listener = nullptr;
    }
    DeleteFrameworkObject(user);
    user = nullptr;
    for (ScreenMessageSlot& slot : slots)
    {
        if (slot.entries)
            slot.entries->Free();
        DeleteFrameworkObject(slot.entries);
    }
    slots.Free();
}

ScreenMessageSlot* ScreenMessages::FindSlot(uint32_t key)
{
    for (ScreenMessageSlot& slot : slots)
        if (slot.key == key)
            return &slot;
    return nullptr;
}

void ScreenMessages::RunList(ScreenMessageEntry& entry, uint32_t listHash)
{
    CFAction* list = MenuActionList(entry.definition, listHash);
    if (!list || !user || !entry.overlay)
        return;
    UserRecord* const saved = CurrentUser;
    CurrentUser = user;
    user->RunList(list, entry.overlay->node, nullptr);
    CurrentUser = saved;
}

void ScreenMessages::Show(uint32_t slotKey, const uint32_t textReference[2], const int32_t values[2])
{
    ScreenMessageSlot* slot = FindSlot(slotKey);
    if (!slot)
        slot = FindSlot(0);
    if (!slot || !slot->entries)
        return;
    ScreenMessageEntry* chosen = nullptr;
    for (ScreenMessageEntry& e : *slot->entries)
        if (!(e.flags & SCREEN_MESSAGE_SHOWING))
        {
            chosen = &e;
            break;
        }
    if (!chosen)
        return;
    for (ScreenMessageEntry& e : *slot->entries)
        if (&e != chosen)
            e.flags = 0;
    if (chosen->overlay && chosen->overlay->IsA(BehaviourStringOverlay::ClassNameHash()))
    {
        auto* text = static_cast<BehaviourStringOverlay*>(chosen->overlay);
        if (textReference[0] && textReference[1])
            text->SetTextFromId(textReference[0], textReference[1]);
        else
            text->SetText(u"");
    }
    chosen->values[0] = values[0];
    chosen->values[1] = values[1];
    RunList(*chosen, kScreenMessageShowList);
    chosen->timer.Restart();
    chosen->flags = SCREEN_MESSAGE_SHOWING;
}

void ScreenMessages::Reset(void* overlay)
{
    for (ScreenMessageSlot& slot : slots)
        for (ScreenMessageEntry& e : *slot.entries)
            if (e.overlay == overlay)
            {
                e.flags &= uint8_t(~(SCREEN_MESSAGE_SHOWING | SCREEN_MESSAGE_TIMED_OUT));
                RunList(e, kScreenMessageResetList);
            }
}

void ScreenMessages::Update()
{
    if (user)
    {
        UserRecord* const saved = CurrentUser;
        CurrentUser = user;
        user->Step();
        CurrentUser = saved;
    }
    for (ScreenMessageSlot& slot : slots)
        for (ScreenMessageEntry& e : *slot.entries)
        {
            if ((e.flags & (SCREEN_MESSAGE_SHOWING | SCREEN_MESSAGE_TIMED_OUT)) != SCREEN_MESSAGE_SHOWING)
                continue;
            const float duration = FrameworkDataValue<float>(e.definition, kScreenMessageDuration, 3.0f);
            if (e.timer.ElapsedMilliseconds() < duration * 1000.0f)
                continue;
            RunList(e, kScreenMessageTimeOutList);
            e.flags |= SCREEN_MESSAGE_TIMED_OUT;
        }
}

void ScreenMessages::OnEvent(const FrameworkEvent* event, void* owner)
{
    auto* messages = static_cast<ScreenMessages*>(owner);
    if (event->GetTypeId() == ShowScreenMessage::TypeId())
    {
        const auto* e = static_cast<const ShowScreenMessage*>(event);
        messages->Show(e->slotKey, e->textReference, e->values);
    }
    else if (event->GetTypeId() == ResetScreenMessage::TypeId())
        messages->Reset(static_cast<const ResetScreenMessage*>(event)->overlay);
}
