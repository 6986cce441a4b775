// The framework's online actions: starting the online menus and matches, the online menu's buttons,
// error answers, joining a listed match, private slots and the platform overlay. They call the online
// layer directly; most need a signed-in local user.
#include "framework/actions/FrameworkActionHandlers.h"

#include "framework/data/FrameworkDataTypes.h"
#include "framework/menu/MenuItem.h"
#include "framework/menu/MenuItemIndexItem.h"
#include "framework/online/OnlineManager.h"
#include "framework/online/OnlineQueries.h"
#include "framework/user/CUser.h"
#include "framework/user/UserRecord.h"
#include "framework/user/UserSlot.h"
#include "online/qOnlineAchievements.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineServices.h"
#include "world/CFWorldNode.h"

using tarsktech::framework::menu::MenuItem;
using tarsktech::framework::menu::MenuItem_SingleIndexItem;

namespace
{
// OaJoinFromIndex acts only while the online service's state equals this value and its sub-state
// equals kJoinSubState; any other pair makes the action do nothing.
constexpr int32_t kJoinState = 10;
constexpr int32_t kJoinSubState = 55;
// The request number OaAnswerError resets once it has moved the service out of its error state.
constexpr int32_t kErrorRequest = 2;

// Null when there is no CurrentUser; otherwise AsLocalUser's result for the acting user, which
// every caller tests for null before use.
CUser* OaActingUser()
{
    return CurrentUser ? AsLocalUser(CurrentUser->actingUser) : nullptr;
}

// The acting local user when its slot reports a sign-in state other than 0.
CUser* OaSignedInUser()
{
    CUser* user = OaActingUser();
    return user && user->SignInState() != 0 ? user : nullptr;
}

// The pad index the user's slot reports (its identity; 0 without a slot).
int32_t OaPad(CUser* user)
{
    // Starts at 0, so a user without a slot gets pad 0; the unsigned identity is then cast to the
    // signed pad type.
    uint32_t identity = 0;
    if (user->slot)
        user->slot->GetAccountId(&identity);
    return int32_t(identity);
}

// A "Framework_MenuItem_SingleIndexItem" node's item, else null.
MenuItem_SingleIndexItem* OaIndexItem(CFActionListEntry* e, const char* param)
{
    // The data type test comes before the item lookup, so nodes of any other type never reach
    // ItemOfNode.
    CFWorldNode* node = FrameworkActionNode(e, param);
    if (!node || !node->IsValid() || !IsOfDataType(node->EntityClass(), "Framework_MenuItem_SingleIndexItem"))
        return nullptr;
    MenuItem* item = tarsktech::framework::menu::ItemOfNode(node);
    // The IsA test on the class name hash is what allows the static_cast; any other item kind
    // gives null.
    return item && item->IsA(MenuItem_SingleIndexItem::ClassNameHash())
               ? static_cast<MenuItem_SingleIndexItem*>(item)
               : nullptr;
}

// Unlike the match starters, this needs only an acting user, not a signed-in one.
int OaStartOnlineMenus(CFActionListEntry*)
{
    if (CUser* user = OaActingUser())
        StartOnlineMenus(user);
    return 0;
}

// Like every handler here, this returns 0 whether or not it acted, so a missing or signed-out user
// turns the action into a silent no-op.
int OaStartQuickMatch(CFActionListEntry*)
{
    if (OaSignedInUser())
        qOnlineStartQuickMatch();
    return 0;
}

int OaStartCustomMatch(CFActionListEntry*)
{
    if (OaSignedInUser())
        qOnlineStartCustomMatch();
    return 0;
}

int OaStartCreateMatch(CFActionListEntry*)
{
    if (OaSignedInUser())
        qOnlineCreateMatch();
    return 0;
}

int OaPrimarySelect(CFActionListEntry*)
{
    if (CUser* user = OaSignedInUser())
        qOnlineMenuPrimarySelect(OaPad(user));
    return 0;
}

int OaPrimaryCancel(CFActionListEntry*)
{
    CUser* user = OaSignedInUser();
    if (!user)
        return 0;
    // The service state's input pad is set to this user's pad before the cancel is forwarded;
    // without a service state the cancel is still sent.
    if (OnlineServiceState* s = qOnlineServiceState())
        s->inputPad = OaPad(user);
    qOnlineMenuPrimaryCancel(OaPad(user));
    return 0;
}

int OaSecondarySelect(CFActionListEntry*)
{
    if (CUser* user = OaSignedInUser())
        qOnlineMenuSecondarySelect(OaPad(user));
    return 0;
}

int OaSecondaryCancel(CFActionListEntry*)
{
    if (CUser* user = OaSignedInUser())
        qOnlineMenuSecondaryCancel(OaPad(user));
    return 0;
}

// In the error state with that target offered: move there, reset the error request and the pending one.
void OaAnswerError(bool accept)
{
    // Pressing accept or cancel outside the error state, or when the chosen answer has no target,
    // returns without touching any request.
    const OnlineServiceState* s = qOnlineServiceState();
    if (!s || s->state != ONLINE_SERVICE_STATE_ERROR)
        return;
    // Accept and cancel each carry their own target state and code, chosen here.
    const OnlineServiceTarget target = accept ? s->errorAccept : s->errorCancel;
    if (!target.present)
        return;
    // The state is switched first; only then are the error request and the pending request
    // cleared.
    qOnlineServiceSetState(target.state, target.code);
    qOnlineResetRequest(kErrorRequest);
    qOnlineClearPendingRequest();
}

int OaErrorAccept(CFActionListEntry*)
{
    OaAnswerError(true);
    return 0;
}

int OaErrorCancel(CFActionListEntry*)
{
    OaAnswerError(false);
    return 0;
}

int OaJoinFromIndex(CFActionListEntry* e)
{
    OnlineServiceState* s = qOnlineServiceState();
    // The state test comes first, so the list item is not looked up in any other state.
    if (!s || s->state != kJoinState || s->subState != kJoinSubState)
        return 0;
    MenuItem_SingleIndexItem* item = OaIndexItem(e, "ListItem");
    // A missing list item, or a zero Index(), ends the action before any match lookup.
    if (!item || !item->Index())
        return 0;
    // The list row is turned into an available match index; -1 is still written to joinedMatch,
    // replacing any earlier value, but no join is requested.
    const int32_t match = GetAvailableMatchIndex(int32_t(item->GetIndex()));
    s->joinedMatch = match;
    if (match != -1)
        qOnlineJoinListedMatch(match);
    return 0;
}

int OaSetPrivateSlots(CFActionListEntry* e)
{
    // No sign-in check is made here; the slot item's index is passed unchanged as the private
    // slots setting.
    if (MenuItem_SingleIndexItem* item = OaIndexItem(e, "SlotsItem"))
        qOnlineSetSessionSetting(ONLINE_SERVICE_SETTING_PRIVATE_SLOTS, int32_t(item->GetIndex()));
    return 0;
}

// Also bound to the ShowCommunity action name in the table below.
int OaShowFriendsList(CFActionListEntry*)
{
    if (OaSignedInUser())
        qOnlineServiceShowInvite();
    return 0;
}

int OaShowAchievements(CFActionListEntry*)
{
    CUser* user = OaSignedInUser();
    // Needs both a signed-in user and enabled stats; either one missing skips the overlay.
    if (user && qOnlineIsStatsEnabled())
        qOnlineShowAchievementsOverlay(OaPad(user));
    return 0;
}
} // namespace

// The gamer-card, review and invitation actions, the match type, the trouble-shooter, wait and stub keep
// the shared empty handler: nothing follows their tests in this system.
ActionHandlerFn FindOnlineActionHandler(const char* name)
{
    struct Named
    {
        const char* name;
        ActionHandlerFn fn;
    };
    // Two names map to OaShowFriendsList; every other name has its own handler.
    static const Named kHandlers[] = {
        {"faFramework_Menu_StartOnlineMenus", OaStartOnlineMenus},
        {"faFramework_Menu_StartQuickMatch", OaStartQuickMatch},
        {"faFramework_Menu_StartCustomMatch", OaStartCustomMatch},
        {"faFramework_Menu_StartCreateMatch", OaStartCreateMatch},
        {"faFramework_Menu_OnlineButtonPrimarySelect", OaPrimarySelect},
        {"faFramework_Menu_OnlineButtonPrimaryCancel", OaPrimaryCancel},
        {"faFramework_Menu_OnlineButtonSecondarySelect", OaSecondarySelect},
        {"faFramework_Menu_OnlineButtonSecondaryCancel", OaSecondaryCancel},
        {"faFramework_Menu_OnlineButtonErrorAccept", OaErrorAccept},
        {"faFramework_Menu_OnlineButtonErrorCancel", OaErrorCancel},
        {"faFramework_Online_JoinGame_FromIndex", OaJoinFromIndex},
        {"faFramework_Online_SetPrivateSlots", OaSetPrivateSlots},
        {"faFramework_Online_ShowFriendsList", OaShowFriendsList},
        {"faFramework_Online_ShowCommunity", OaShowFriendsList},
        {"faFramework_ShowAchievements", OaShowAchievements},
    };
    // A linear strcmp scan where the first exact match wins; any name not in the table gives
    // nullptr.
    for (const Named& n : kHandlers)
        if (std::strcmp(n.name, name) == 0)
            return n.fn;
    return nullptr;
}
