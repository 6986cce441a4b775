// The online post lobby over the previous match's player table and the session's voice masks.
#include "framework/menu/MenuPageOnlinePostLobby.h"

#include "behaviours/overlay/BehaviourOverlay.h"
#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/events/EventChannel.h"
#include "framework/events/FrameworkChannels.h"
#include "framework/menu/MenuEvents.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuNodeOverlay.h"
#include "online/qOnlinePlayerRecord.h"
#include "online/qOnlineServices.h"
#include "online/qOnlineSession.h"
#include "world/BehaviourKinds.h"
#include "world/CFWorldNode.h"

using tarsktech::overlay::BehaviourOverlay;
using tarsktech::overlay::BehaviourStringOverlay;

namespace tarsktech::framework::menu
{
namespace
{
// The fade time and shown alpha of every post-lobby overlay.
constexpr float kPlFade = 0.3f;
constexpr float kPlShown = 127.0f;

// The first matching child that ForEachMenuChild visits; later matches are ignored, and null is
// returned if none matches.
BehaviourOverlay* PlChildOverlay(CFWorldNode* n, const char* typeName)
{
    BehaviourOverlay* found = nullptr;
    ForEachMenuChild(n,
                [&](CFWorldNode* c)
                {
                    if (!found && IsOfDataType(c->EntityClass(), typeName))
                        found = MenuOverlayOf(c);
                });
    return found;
}

void PlAlpha(BehaviourOverlay* o, float alpha, float time)
{
    if (o)
        o->AlterAlphaTo(alpha, time, 0, false);
}
} // namespace

void MenuPage_OnlinePostLobby::Enter(int32_t flags)
{
    MenuPage_OnlinePage::Enter(flags);
    std::vector<std::pair<const OnlinePlayerRecord*, int32_t>> present;
    // Players are taken in table index order, skipping records not in use: with players 0 and 2 in
    // use, slot 0 gets player 0 and slot 1 gets player 2.
    for (int32_t i = 0; i < ONLINE_MAX_PLAYERS; ++i)
        if (const OnlinePlayerRecord* r = qOnlineGetPlayer(i, 1); r && r->inUse)
            present.emplace_back(r, i);
    // Virtual: the simple user list builds its views here, before OnPlayerAdded addresses them by
    // slot.
    SetPlayerCount(int32_t(present.size()));
    for (size_t j = 0; j < present.size() && j < slots.size(); ++j)
    {
        // Flags start at 0, so the next UpdateVoice reports any bit already set in the voice
        // masks.
        slots[j] = OnlinePostLobbySlot{present[j].first, present[j].second, 0};
        OnPlayerAdded(present[j].first, int32_t(j));
    }
}

int32_t MenuPage_OnlinePostLobby::SetPlayerCount(int32_t n)
{
    // Clamped to 0..ONLINE_MAX_PLAYERS: -1 gives 0, and anything above the maximum gives the
    // maximum.
    n = n < 0 ? 0 : n > ONLINE_MAX_PLAYERS ? ONLINE_MAX_PLAYERS : n;
    slots.assign(size_t(n), OnlinePostLobbySlot{});
    return n;
}

void MenuPage_OnlinePostLobby::PostUpdate()
{
    MenuPage_OnlinePage::PostUpdate();
    if (qOnlineIsSessionActive())
        UpdateVoice();
}

void MenuPage_OnlinePostLobby::UpdateVoice()
{
    const OnlineServiceState* session = qOnlineServiceState();
    for (size_t i = 0; i < slots.size(); ++i)
    {
        OnlinePostLobbySlot& s = slots[i];
        // The player index is used as a bit of a 32-bit mask, so records outside 0..31 are
        // skipped.
        if (!s.record || s.player < 0 || s.player >= 32)
            continue;
        uint8_t now = 0;
        // Mask 0 gives bit 0 (headset) and mask 1 gives bit 1 (speaking); with no session both
        // read 0, and bits that were set are reported as off.
        for (int32_t mask = 0; session && mask < 2; ++mask)
            if (session->voiceMasks[mask] & (1u << s.player))
                now |= uint8_t(1u << mask);
        // Only changed bits raise callbacks: flags 01 with now 11 gives changed 10, so only the
        // speaking change is reported.
        const uint8_t changed = uint8_t((now ^ s.flags) & 0x3);
        s.flags = uint8_t((s.flags & ~0x3) | now);
        if (changed & 0x1)
            OnHeadsetChanged(s.record, int32_t(i), now & 0x1);
        if (changed & 0x2)
            OnSpeakingChanged(s.record, int32_t(i), (now >> 1) & 0x1);
    }
}

void MenuPage_OnlinePostLobby_SimpleUserList::Exit(int32_t flags)
{
    MenuPage_OnlinePostLobby::Exit(flags);
    PostIfChannel(SignInChannel, PadRequestEvent{});
}

int32_t MenuPage_OnlinePostLobby_SimpleUserList::SetPlayerCount(int32_t n)
{
    // The base call clamps n first, so the views match the slot count.
    n = MenuPage_OnlinePostLobby::SetPlayerCount(n);
    // The page's items in order, everything directly below them hidden at once.
    std::vector<MenuItem*> pageItems;
    // Every overlay directly below each page item is hidden at once, so items left without a
    // player stay blank.
    ForEachMenuChild(node,
                [&](CFWorldNode* c)
                {
                    if (MenuItem* item = ItemOfNode(c))
                    {
                        pageItems.push_back(item);
                        ForEachMenuChild(c, [&](CFWorldNode* below) { PlAlpha(MenuOverlayOf(below), 0.0f, 0.0f); });
                    }
                });
    views.assign(size_t(n), OnlinePostLobbyView{});
    // View j takes the j-th page item; if there are fewer items than slots, the remaining views
    // keep null parts.
    for (size_t j = 0; j < views.size() && j < pageItems.size(); ++j)
    {
        OnlinePostLobbyView& v = views[j];
        v.item = pageItems[j];
        CFWorldNode* itemNode = v.item->node;
        v.name = PlChildOverlay(itemNode, "Framework_OnlineLobby_GamerName_String");
        v.picture = PlChildOverlay(itemNode, "Framework_OnlineLobby_GamerPic_Icon");
        v.headset = PlChildOverlay(itemNode, "Framework_OnlineLobby_Headset_Icon");
        v.speaking = PlChildOverlay(itemNode, "Framework_OnlineLobby_Speaking_Icon");
        v.time = 0.0f;
        PlAlpha(v.picture, 0.0f, 0.0f);
    }
    return n;
}

void MenuPage_OnlinePostLobby_SimpleUserList::OnPlayerAdded(const OnlinePlayerRecord* record, int32_t slot)
{
    if (!record || slot < 0 || size_t(slot) >= views.size())
        return;
    OnlinePostLobbyView& v = views[size_t(slot)];
    // The name is only set and shown when the overlay is a string overlay.
    if (v.name && v.name->GetOverlayType() == tarsktech::overlay::OVERLAY_TYPE_STRING)
    {
        // The record's wide name is kept terminated (names from peers are copied bounded).
        static_cast<BehaviourStringOverlay*>(v.name)->SetText(record->wideName);
        PlAlpha(v.name, kPlShown, kPlFade);
    }
    if (v.item)
        v.item->SetLockedState(0);
}

void MenuPage_OnlinePostLobby_SimpleUserList::OnHeadsetChanged(const OnlinePlayerRecord*, int32_t slot,
                                                               int32_t on)
{
    // Slots beyond the views are ignored.
    if (slot >= 0 && size_t(slot) < views.size())
        PlAlpha(views[size_t(slot)].headset, on ? kPlShown : 0.0f, kPlFade);
}

void MenuPage_OnlinePostLobby_SimpleUserList::OnSpeakingChanged(const OnlinePlayerRecord*, int32_t slot,
                                                                int32_t on)
{
    if (slot >= 0 && size_t(slot) < views.size())
        PlAlpha(views[size_t(slot)].speaking, on ? kPlShown : 0.0f, kPlFade);
}

} // namespace tarsktech::framework::menu
