// Screen messages: collecting the message overlays, showing, timing out and resetting them.
#include "framework/transition/ScreenMessages.h"

#include <cstdio>
#include <new>

#include "behaviours/ConditionExpression.h"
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
#include "framework/user/UserRecord.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"
#include "world/NodeWalk.h"

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;

ScreenMessages::ScreenMessages(CFWorldNode* messageNode)
{
    // The pool descriptor must be set before the first PushBack on slots.
    slots.SetDescriptor(GetFrameworkPoolDescriptor(kPoolDialogs));
    // One menu user record runs every action list of every message and is stepped in Update.
    user = NewFrameworkObject<MenuUserRecord>(kPoolDialogs, int32_t(kPoolDialogs));
    listener = CreateEventListener(kPoolDialogs, 16);
    if (listener)
    {
        // Listens at priority 1 on the dialog channel for show and reset requests; with no dialog
        // channel the listener exists but receives nothing.
        listener->priority = 1;
        listener->Subscribe<ShowScreenMessage>(OnEvent, this);
        listener->Subscribe<ResetScreenMessage>(OnEvent, this);
        if (DialogChannel)
            DialogChannel->AddListener(listener, 0);
    }
    // Without a valid message node the object still listens, but it has no slots, so each Show
    // returns early.
    if (!messageNode || !messageNode->IsValid())
        return;
    // The children are gathered first: the copies join the same parent.
    CFWorldNode* children[kScreenMessageChildLimit];
    uint32_t count = 0;
    ForEachChildNode(messageNode,
                     [&](CFWorldNode* child)
                     {
                         // Children past the 100th are dropped without a log.
                         if (count < kScreenMessageChildLimit)
                             children[count++] = child;
                     });
    for (uint32_t i = 0; i < count; ++i)
    {
        CFWorldNode* child = children[i];
        CFEntityClass* data = child->EntityClass();
        auto* overlay = static_cast<BehaviourOverlay*>(child->FirstBehaviourOfKind(BK_OVERLAY));
        // Only an overlay that takes a text can show a message.
        if (!overlay || !overlay->IsOverlayType(tarsktech::overlay::OVERLAY_TYPE_STRING) ||
            !IsOfDataType(data, "Framework_ScreenMessageString"))
            continue;
        // A row without a slot key files under key 0, which Show also falls back to.
        const uint32_t key = uint32_t(FrameworkDataValue<int32_t>(data, kScreenMessageSlotKey, 0));
        ScreenMessageSlot* slot = FindSlot(key);
        if (!slot)
        {
            // The first message with a new key creates its slot and its entry vector from the
            // dialogs pool.
            auto* entries = NewFrameworkObject<PoolVector<ScreenMessageEntry>>(
                kPoolDialogs, GetFrameworkPoolDescriptor(kPoolDialogs));
            // If the vector or the slot push fails, the vector is deleted and the child is
            // skipped, so a slot never holds a null vector.
            if (!entries || !slots.PushBack(ScreenMessageSlot{key, entries}))
            {
                DeleteFrameworkObject(entries);
                continue;
            }
            // The slot pointer is taken again on each pass, because a later PushBack on slots can
            // move the elements.
            slot = &slots[slots.Count() - 1];
        }
        // A child that is already filed, or whose entry cannot be stored, gets no copies.
        if (!File(child, data, slot))
            continue;
        // Each copy adds one more entry that can show at the same time; the default of 5 gives six
        // entries per filed child, including the original.
        const uint8_t copies = FrameworkDataValue<uint8_t>(data, kScreenMessageCopyCount, 5);
        CFWorldNode* anchor = child;
        // Each copy is placed after the previous one, so copies 1 to 5 follow the original in
        // order.
        for (int32_t n = 1; n <= copies; ++n)
        {
            char format[16];
            // The doubled percent keeps a literal "%s" in the result, so n = 2 gives "%s_2", a
            // name pattern for Replicate.
            std::snprintf(format, sizeof format, "%%s_%d", n);
            CFWorldNode* copy = CFWorldNode::Replicate(child, anchor, child->NodeSector(), true, format, true,
                                                       false, false, 0, nullptr);
            if (!copy)
            {
                qkLog("ScreenMessages: copy %d of a message node could not be made\n", n);
                // Stops at the first failed copy; the copies already made stay filed.
                break;
            }
            anchor = copy;
            File(copy, data, slot);
        }
    }
}

// Returns false for a node without an overlay, an overlay already in the slot, or a failed push;
// only a new entry runs the initialise list.
bool ScreenMessages::File(CFWorldNode* node, CFEntityClass* data, ScreenMessageSlot* slot)
{
    auto* overlay = static_cast<BehaviourOverlay*>(node->FirstBehaviourOfKind(BK_OVERLAY));
    if (!overlay)
        return false;
    for (const ScreenMessageEntry& e : *slot->entries)
        if (e.overlay == overlay)
            return false;
    ScreenMessageEntry entry = {};
    entry.overlay = overlay;
    entry.definition = data;
    if (!slot->entries->PushBack(entry))
        return false;
    // The list runs on the stored element, not the local copy, so whatever it changes stays on the
    // entry.
    RunList((*slot->entries)[slot->entries->Count() - 1], kScreenMessageInitialiseList);
    return true;
}

// The listener leaves the channel before it is destroyed, so no event reaches a half-destroyed
// object; the user record goes before the slot vectors.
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

// Action lists run with CurrentUser set to this object's user record; the previous user is
// restored afterwards, so callers see no change.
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

namespace
{
// The text variables of a message shown with an argument read that argument.
const char16_t* SmArgumentText(BehaviourStringOverlay* overlay, uint32_t, uint32_t, const char16_t*, uint32_t,
                               void* owner)
{
    // Finds the entry by overlay pointer, searching every slot; an overlay not in any slot, or an
    // entry with no argument key, gives null.
    auto* messages = static_cast<ScreenMessages*>(owner);
    for (ScreenMessageSlot& slot : messages->slots)
        for (ScreenMessageEntry& e : *slot.entries)
            if (e.overlay == overlay)
                return e.argumentKey ? e.argument : nullptr;
    return nullptr;
}
} // namespace

void ScreenMessages::Show(uint32_t slotKey, const uint32_t textReference[2], const int32_t values[2],
                          uint32_t stringKey, const char16_t* stringArgument)
{
    // An unknown slot key falls back to the key-0 slot; if neither exists, the request is dropped.
    ScreenMessageSlot* slot = FindSlot(slotKey);
    if (!slot)
        slot = FindSlot(0);
    if (!slot || !slot->entries)
        return;
    ScreenMessageEntry* chosen = nullptr;
    // The first entry not showing is chosen, in filing order; if every entry is showing, the
    // request is dropped.
    for (ScreenMessageEntry& e : *slot->entries)
        if (!(e.flags & SCREEN_MESSAGE_SHOWING))
        {
            chosen = &e;
            break;
        }
    if (!chosen)
        return;
    // Every other entry in the slot loses its showing and timed-out flags without running its
    // reset list; for example, if A is showing and B is free, B is chosen and A is cleared.
    for (ScreenMessageEntry& e : *slot->entries)
        if (&e != chosen)
            e.flags = 0;
    chosen->argumentKey = 0;
    chosen->argument[0] = 0;
    if (stringKey && stringArgument)
    {
        uint32_t n = 0;
        // Copies at most 63 units and always terminates, so a longer argument is cut off.
        for (; n + 1 < kScreenMessageArgumentUnits && stringArgument[n]; ++n)
            chosen->argument[n] = stringArgument[n];
        chosen->argument[n] = 0;
        chosen->argumentKey = stringKey;
    }
    if (chosen->overlay && chosen->overlay->IsA(BehaviourStringOverlay::ClassNameHash()))
    {
        auto* text = static_cast<BehaviourStringOverlay*>(chosen->overlay);
        static const uint32_t kFrameworkStrings = qkNameHash("Framework_Strings");
        text->variableCallback = chosen->argumentKey ? SmArgumentText : nullptr;
        text->variableUser = chosen->argumentKey ? this : nullptr;
        // With an argument the text comes from the argument key, in the given table or else
        // "Framework_Strings"; without one, a full two-part reference is used; otherwise the text
        // is cleared.
        if (chosen->argumentKey)
            text->SetTextFromId(textReference[0] ? textReference[0] : kFrameworkStrings, chosen->argumentKey);
        else if (textReference[0] && textReference[1])
            text->SetTextFromId(textReference[0], textReference[1]);
        else
            text->SetText(u"");
    }
    chosen->values[0] = values[0];
    chosen->values[1] = values[1];
    RunList(*chosen, kScreenMessageShowList);
    // The timer restarts after the show list runs, so the show list's own time does not count
    // toward the duration.
    chosen->timer.Restart();
    chosen->flags = SCREEN_MESSAGE_SHOWING;
}

// Matches by overlay pointer across all slots and runs the reset list for each match, whether or
// not it was showing.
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
    // The shared user record is stepped once a frame before any timeouts are checked.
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
            // Only entries that are showing and not yet timed out are checked.
            if ((e.flags & (SCREEN_MESSAGE_SHOWING | SCREEN_MESSAGE_TIMED_OUT)) != SCREEN_MESSAGE_SHOWING)
                continue;
            // The duration is in seconds, defaulting to 3.0, so the entry times out once 3000 ms
            // have elapsed.
            const float duration = FrameworkDataValue<float>(e.definition, kScreenMessageDuration, 3.0f);
            if (e.timer.ElapsedMilliseconds() < duration * 1000.0f)
                continue;
            auto* condition = static_cast<ConditionExpression*>(FrameworkDataParam(e.definition, kScreenMessageCondition));
            if (condition && condition->childCount > 0)
            {
                FrameworkActionContext context;
                context.node = e.overlay ? e.overlay->node : nullptr;
                context.user = user;
                // A false condition leaves the entry showing and untimed-out, so it is tested
                // again on each later frame until it passes.
                if (!TestConditionExpression(condition, &context))
                    continue;
            }
            RunList(e, kScreenMessageTimeOutList);
            // The timed-out flag makes the time-out list run only once; the entry still counts as
            // showing until Reset or another Show in the slot clears it.
            e.flags |= SCREEN_MESSAGE_TIMED_OUT;
        }
}

void ScreenMessages::OnEvent(const FrameworkEvent* event, void* owner)
{
    auto* messages = static_cast<ScreenMessages*>(owner);
    if (event->GetTypeId() == ShowScreenMessage::TypeId())
    {
        const auto* e = static_cast<const ShowScreenMessage*>(event);
        // The event's argument is reinterpreted as char16_t text; Show reads it only when
        // stringKey is non-zero.
        messages->Show(e->slotKey, e->textReference, e->values, e->stringKey,
                       reinterpret_cast<const char16_t*>(e->stringArgument));
    }
    else if (event->GetTypeId() == ResetScreenMessage::TypeId())
        messages->Reset(static_cast<const ResetScreenMessage*>(event)->overlay);
}
