// The online modes: attaching the online state, the activation steps, the per-frame online step, the
// menu binding of the online menu world and the entry points that start and open the online layer.
#include "framework/online/CFMode_Online.h"
#include "framework/online/FrameworkOnlineMenuNode.h"

#include "app/Application.h"
#include "app/ClassFactory.h"
#include "app/ConfigStore.h"
#include "app/GameIdentity.h"
#include "app/ModeStack.h"
#include "framework/online/CFWorldNodeOnlineButton.h"
#include "framework/online/CFWorldNodeOnlineMenu.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "online/qNetSession.h"
#include "online/qOnlineClient.h"
#include "online/qOnlineLeaderboards.h"
#include "online/qOnlineLobby.h"
#include "online/qOnlineMachine.h"
#include "online/qOnlineP2P.h"
#include "kernel/qkStringTable.h"
#include "registry/ParamValues.h"
#include "world/BehaviourBlock.h"
#include "world/CFEntityClass.h"
#include "world/CFWorldNode.h"
#include "world/NodeReferences.h"
#include "world/Sector.h"

#include <cstdlib>
#include <cstring>
#include <new>

// BindMenu puts the menu node's reference i into the element slot at entry i: reference 0 binds
// slot 1, reference 1 binds slot 11, and so on for 17 references; no entry names slot 0.
const int32_t kOnlineMenuSlotOrder[17] = {1, 11, 12, 4, 6, 7, 8, 2, 3, 9, 5, 10, 13, 14, 15, 16, 17};

namespace
{
// Each constructor sets these globals, and each destructor clears them only while they still point
// at itself.
CFMode_Online* g_onlineMode = nullptr;
CFMode_PCOnline* g_pcOnlineMode = nullptr;
// Set through SetGameIdentity; when it is non-null, Start takes the title, title id, session
// setting and save-state value from it.
const GameIdentityRecord* g_pcIdentity = nullptr;
OnlineTextSource g_pcTextSource = nullptr;
void (*g_pcAttachHook)(OnlineState*) = nullptr;

// Start installs these for empty callbacks; the replication fallback answers 1 for every object.
void PcNoGame(void*) {}
int PcEveryObject(int32_t, ReplicatedObject*, uint32_t)
{
    return 1;
}

// The state ForEachWorldNode carries through PcFindMenuNode: the first node of the menu base
// class, how many nodes match, and the first node named backHash.
struct PcMenuNodeSearch
{
    uint32_t baseHash;
    CFWorldNode* found;
    int32_t count;
    uint32_t backHash;
    CFWorldNode* back; // the first node of that name (the name tree is not built before the stages)
};

void PcFindMenuNode(CFWorldNode* n, void* argument)
{
    auto* search = static_cast<PcMenuNodeSearch*>(argument);
    if (n && !search->back && n->NameHash() == search->backHash)
        search->back = n;
    // count keeps rising after the first match, so BindMenu can refuse a world with several menu
    // bases.
    if (n && OnlineEntityClassIs(n->EntityClass(), search->baseHash))
    {
        if (!search->found)
            search->found = n;
        ++search->count;
    }
}

COnlineMenuNode* PcOnlineNodeOf(CFWorldNode* n)
{
    // Only the node's BK_REF_POINT behaviour is checked, so a node whose ref-point behaviour is
    // not a COnlineMenuNode gives null.
    CFBehaviour* b = n ? BehaviourBlock::GetByKind(n, BK_REF_POINT) : nullptr;
    return b && b->IsA(COnlineMenuNode::ClassNameHash()) ? static_cast<COnlineMenuNode*>(b) : nullptr;
}
} // namespace

CFMode_Online* qOnlineGetOnlineMode()
{
    return g_onlineMode;
}

CFMode_PCOnline* qOnlineGetPCOnlineMode()
{
    return g_pcOnlineMode;
}

void CFMode_Online::SetGameIdentity(const GameIdentityRecord* identity)
{
    g_pcIdentity = identity;
}

void CFMode_Online::SetTextSource(OnlineTextSource source)
{
    g_pcTextSource = source;
}

void CFMode_Online::SetAttachHook(void (*hook)(OnlineState* state))
{
    g_pcAttachHook = hook;
}

CFMode_Online::CFMode_Online(const char* modeName) : CFMode_World(0, modeName)
{
    SetStageMask(0x8B, 0x8B);
    SetStageMask(0, MODE_STAGE_BIT8);
    // A CFMode_PCOnline also passes through here, so it becomes the online mode as well.
    g_onlineMode = this;
}

CFMode_Online::~CFMode_Online()
{
    // textIndexList comes from a nothrow new[] in activation step 2 and may be null.
    delete[] textIndexList;
    textIndexList = nullptr;
    active = 0;
    if (g_onlineMode == this)
        g_onlineMode = nullptr;
}

void CFMode_Online::Activate(int32_t value)
{
    CFMode_World::Activate(value);
    networkGameCreated = 0;
}

// Start only prepares the state and requests activation step 1. Attaching happens later, at world
// stage 0 in InitialiseWorldStage, and with a null state the mode is switched off instead.
void CFMode_Online::Start(OnlineState* state)
{
    onlineState = state;
    if (!state)
    {
        active = 0;
        return;
    }
    int32_t players = 1;
    if (g_pcIdentity)
    {
        players = g_pcIdentity->onlineSessionSetting;
        size_t n = 0;
        // The copy stops at the title's first NUL, at the title's size, or one character short of
        // identityName, so the terminator at n always fits.
        for (; n + 1 < sizeof(state->identityName) && n < sizeof(g_pcIdentity->title) && g_pcIdentity->title[n]; ++n)
            state->identityName[n] = g_pcIdentity->title[n];
        state->identityName[n] = '\0';
        // A title id with no leading digits gives 0.
        state->identityGameId = uint32_t(std::strtoul(g_pcIdentity->titleId, nullptr, 10));
        state->identityVersion = uint32_t(g_pcIdentity->saveStateValue);
    }
    // Example: a session setting of 0 or below gives 1, and one above ONLINE_MAX_PLAYERS gives the
    // maximum; without an identity the value stays 1.
    if (players > ONLINE_MAX_PLAYERS)
        players = ONLINE_MAX_PLAYERS;
    state->defaultMaxPlayers = players < 1 ? 1 : players;
    state->attributes[3] = state->defaultMaxPlayers; // attribute 4
    if (!state->gameStartedCallback)
        state->gameStartedCallback = PcNoGame;
    if (!state->gameStoppedCallback)
        state->gameStoppedCallback = PcNoGame;
    if (!state->replicationCallback)
        state->replicationCallback = PcEveryObject;
    // This comes after the game-stopped fallback, so a session-ended callback that was empty ends
    // up with a non-null function.
    if (!state->sessionEndedCallback)
        state->sessionEndedCallback = state->gameStoppedCallback;
    activationRequest = 1;
}

void CFMode_Online::StepActivation()
{
    // Each call runs one step. Step 0 waits for a request. Step 1 creates the network game. Step 2
    // polls the text source. Step 3 switches the mode off. Step 5 cancels the session. Step 6 and
    // any other value reset the request.
    switch (activationStep)
    {
    case 0:
        if (activationRequest)
        {
            activationStep = activationRequest;
            activationRequest = 0;
        }
        return;
    case 1:
        // The game is created reliable only when there is a state and its unreliableReplication is
        // 0; a null state passes false.
        networkGameCreated = qOnlineNetworkGameCreate(onlineState && onlineState->unreliableReplication == 0);
        delete[] textIndexList;
        textIndexList = nullptr;
        activationStep = 2;
        return;
    case 2:
    {
        int32_t count = 0;
        const StringTable* table = g_pcTextSource ? g_pcTextSource(&count) : nullptr;
        if (table)
        {
            textResource = table;
            stepResult = 10;
            // Indices are 16-bit, so a count of 0 or less, or above 0xFFFF, leaves textIndexList
            // null; otherwise entry i holds i.
            if (count > 0 && count <= 0xFFFF)
            {
                textIndexList = new (std::nothrow) uint16_t[size_t(count)];
                // The loop stops at once when the allocation failed.
                for (int32_t i = 0; textIndexList && i < count; ++i)
                    textIndexList[i] = uint16_t(i);
            }
            if (onlineState)
                onlineState->textTable = table;
            activationStep = 0;
        }
        else if (loadState == 2)
            activationStep = 3;
        return;
    }
    case 3:
        active = 0;
        activationStep = 0;
        activationRequest = 0;
        return;
    case 5:
        qOnlineCancelSession();
        activationStep = 6;
        return;
    case 6:
    default:
        activationStep = 0;
        activationRequest = 0;
        return;
    }
}

void CFMode_Online::Update()
{
    CFMode_World::Update();
    StepActivation();
    // stepResult is qOnlineUpdate's answer while active and 0 otherwise; OpenMenu, qOnlineIsBusy
    // and ApplyBackNodeRule treat any value but 4 as busy.
    stepResult = active ? qOnlineUpdate() : 0;
}

void CFMode_Online::UpdateControllers(float seconds)
{
    CFMode_World::UpdateControllers(seconds);
    // The mask is written after the world's controller update, on every frame while the mode is
    // active.
    if (active && onlineState)
        onlineState->allowedControllerMask = 1;
}

void CFMode_Online::InitialiseWorldStage(int32_t stage)
{
    CFMode_World::InitialiseWorldStage(stage);
    if (stage != 0)
        return;
    // The attach hook runs only when qOnlineAttach answered nonzero.
    active = onlineState ? qOnlineAttach(onlineState) : 0;
    if (active && g_pcAttachHook)
        g_pcAttachHook(onlineState);
}

CFMode_PCOnline::CFMode_PCOnline() : CFMode_Online("CFMode_PCOnline")
{
    SetStageMask(0xC, 0xC);
    const char* world = ConfigStore::GetString("onlineWorld", "olw", "w_Online");
    const char* folder = ConfigStore::GetString("onlinePath", "olp", "packages");
    // An empty or missing world name falls back to "w_Online"; only a null folder falls back to
    // "packages".
    SetWorldName(world && world[0] ? world : "w_Online", folder ? folder : "packages", 0);
    g_pcOnlineMode = this;
}

CFMode_PCOnline::~CFMode_PCOnline()
{
    qOnlineDestroyLeaderboards();
    if (qOnlineIsInitialised())
        qOnlineSteamShutdown();
    // Both globals are cleared here, while this is still a whole CFMode_PCOnline.
    if (g_pcOnlineMode == this)
        g_pcOnlineMode = nullptr;
    if (g_onlineMode == this)
        g_onlineMode = nullptr;
}

void CFMode_PCOnline::InitialiseWorldStage(int32_t stage)
{
    CFMode_Online::InitialiseWorldStage(stage);
    // BindMenu runs after the base has tried to attach, whether or not that succeeded.
    if (stage == 0)
        BindMenu();
}

void CFMode_PCOnline::BindMenu()
{
    static const uint32_t kBase = qkNameHash("OnlineMenuSectorBase");
    PcMenuNodeSearch search{kBase, nullptr, 0, qkNameHash("TOBack"), nullptr};
    ForEachWorldNode(this, 50, PcFindMenuNode, &search);
    // With zero or several menu bases, nothing is bound and this call does not set ready, so
    // LateUpdate and Render skip the menu.
    if (search.count != 1)
    {
        qkLog("online menu: %d \"OnlineMenuSectorBase\" nodes in the world, one is needed; nothing is bound\n",
              int(search.count));
        return;
    }
    menuNodeData = search.found->EntityClass();
    NodeReference* refs[18] = {};
    const int32_t count = OnlineNodeReferences(menuNodeData, refs, 18);
    for (int32_t i = 0; i < 17; ++i)
    {
        // References past count resolve to nothing. Example: with count 5, references 0 to 4 fill
        // slots 1, 11, 12, 4 and 6, and the other slots are left as they were.
        CFWorldNode* target = i < count ? NodeReferenceResolve(refs[i], search.found, this) : nullptr;
        COnlineMenuNode* element = PcOnlineNodeOf(target);
        if (!element)
        {
            // An unresolved reference is logged only when it names a node.
            if (i < count && refs[i]->nameHash != 0) // an empty reference leaves its slot unused
                qkLog("online menu: the element of slot %d does not resolve; the slot stays unbound\n",
                      int(kOnlineMenuSlotOrder[i]));
            continue;
        }
        elements[kOnlineMenuSlotOrder[i]] = element;
        element->Initialise(kOnlineMenuSlotOrder[i]);
    }
    // The menu node's own behaviour, when it is an element: kept apart, bound to no slot.
    directElement = PcOnlineNodeOf(search.found);
    // The node found during the walk comes first; a name lookup is the fallback.
    CFWorldNode* back = search.back ? search.back : FindNodeByName("TOBack", 0);
    if (back)
    {
        // The node's first behaviour: the first filled place of its chain.
        for (int32_t i = 0; i < 4 && !backNode; ++i)
            backNode = back->Behaviours().GetAt(i);
        if (!backNode)
            qkLog("online menu: the \"TOBack\" node has no behaviour\n");
    }
    // The bound slots are counted only for the log line.
    int32_t bound = 0;
    for (COnlineMenuNode* e : elements)
        bound += e ? 1 : 0;
    qkLog("online menu: %d elements bound, back node %s\n", int(bound), backNode ? "found" : "missing");
    ready = 1;
}

// While the menu is open or the layer is busy, sub-state 186 or idle closes the menu, and any
// other sub-state shows the back node. Once the layer is idle with the menu closed, another
// sub-state marks the menu open, and 186 or idle hides the back node.
void CFMode_PCOnline::ApplyBackNodeRule()
{
    OnlineSession* s = qOnlineGetSession();
    const int32_t sub = s ? s->subState : 0;
    const bool backState = sub == 186 || sub == ONLINE_SUBSTATE_IDLE;
    CFWorldNode* back = backNode ? backNode->node : nullptr;
    if (menuOpen || stepResult != 4)
    {
        if (backState)
            menuOpen = 0;
        else if (back)
            back->SetVisible(true, true);
    }
    else if (!backState)
        menuOpen = 1;
    else if (back)
        back->SetVisible(false, true);
}

void CFMode_PCOnline::Update()
{
    CFMode_Online::Update();
    ApplyBackNodeRule();
}

void CFMode_PCOnline::UpdateElements()
{
    // Without a session, every element drops its clones and the frame's remaining work is skipped,
    // including the render-stage update.
    if (!qOnlineGetSession())
    {
        for (COnlineMenuNode* e : elements)
            if (e)
                e->ClearClones();
        return;
    }
    OnlineState* st = onlineState;
    if (st)
    {
        const uint32_t render = st->menuVisible ? (1u << MODE_STAGE_RENDER) : 0u;
        // The render stage follows menuVisible, and the mask is touched only when the bit differs.
        if ((requestedStages & (1u << MODE_STAGE_RENDER)) != render)
            SetStageMask(render, 1u << MODE_STAGE_RENDER);
    }
    // Hides run first, and they reset all slot flags, so a show requested in the same frame is
    // dropped.
    for (COnlineMenuNode* e : elements)
        if (e && e->slot && (e->slot->flags & ONLINE_SLOT_SHOWN) && (e->slot->flags & ONLINE_SLOT_HIDE_REQUESTED))
        {
            e->Hide();
            e->slot->flags = 0;
        }
    for (COnlineMenuNode* e : elements)
    {
        if (!e || !e->slot)
            continue;
        // A select hides every other active element and clears that element's slot flags before
        // this element becomes active.
        if (e->slot->selectRequest)
        {
            e->slot->selectRequest = 0;
            for (COnlineMenuNode* other : elements)
                if (other && other != e && other->active)
                {
                    other->Hide();
                    if (other->slot)
                        other->slot->flags = 0;
                }
            e->active = true;
        }
        if (e->slot->flags & ONLINE_SLOT_SHOW_REQUESTED)
        {
            e->slot->flags &= ~ONLINE_SLOT_SHOW_REQUESTED;
            e->Show();
            e->slot->flags |= ONLINE_SLOT_SHOWN;
            if (e->slot->selectOnShow)
                e->active = true;
        }
    }
    // The pressed buttons are zeroed each frame before the active elements refresh their buttons
    // and handle input.
    if (OnlineInterface* record = qOnlineGetInterface())
        record->pressedButtons = 0;
    for (COnlineMenuNode* e : elements)
        if (e && e->active)
        {
            e->RefreshButtons();
            e->HandleInput();
        }
    // Every element with a slot updates here, whether it is active or not.
    for (COnlineMenuNode* e : elements)
        if (e && e->slot)
            e->ElementUpdate();
}

void CFMode_PCOnline::LateUpdate()
{
    CFMode_World::LateUpdate();
    // Elements update only after the world's late update, and only once BindMenu has finished.
    if (ready)
        UpdateElements();
}

void CFMode_PCOnline::Render()
{
    if (ready)
        CFMode_World::Render();
}

int CFMode_PCOnline::OpenMenu()
{
    // The call is refused while the menu is already open or the layer is busy; after a success,
    // further calls are refused until ApplyBackNodeRule closes the menu.
    if (menuOpen || stepResult != 4)
        return 0;
    qOnlineSetState(29, 3);
    if (OnlineSession* s = qOnlineGetSession())
        s->localUserIndex = 0;
    menuOpen = 1;
    return 1;
}

void qOnlineStartPCOnline(OnlineState* state)
{
    if (!qOnlineIsPCOnlineEnabled())
        return;
    // The mode is created by its registered name, and its constructor sets g_pcOnlineMode, which
    // is why the global is checked again before Start.
    if (!g_pcOnlineMode)
        if (ModeStack* stack = GetApplicationModeStack())
            stack->CreateModeByName(nullptr, "CFMode_PCOnline", 1, 0);
    if (g_pcOnlineMode)
        g_pcOnlineMode->Start(state);
}

int qOnlineOpenMenu(int32_t controller)
{
    CFMode_PCOnline* mode = g_pcOnlineMode;
    // Opening needs an active mode and a session; the chosen controller is recorded and the last
    // pressed controller reset first.
    if (!mode || !mode->active || !qOnlineGetSession())
        return 0;
    mode->controllerIndex = controller;
    if (mode->onlineState)
        mode->onlineState->lastPressedController = 0;
    return mode->OpenMenu();
}

bool qOnlineIsBusy()
{
    const CFMode_Online* mode = g_onlineMode;
    // False while no online mode exists.
    return mode && (mode->menuOpen || mode->stepResult != 4);
}

bool qOnlineIsHost()
{
    // With a lobby, the host is whoever is not joining; otherwise it is own index 0 in the
    // session's net session, and false with neither.
    if (OnlineLobby* lobby = qOnlineGetLobby())
        return !lobby->joining;
    const OnlineSession* s = qOnlineGetSession();
    return s && s->netSession && s->netSession->ownIndex == 0;
}

int32_t qOnlineGetSubState()
{
    const OnlineSession* s = qOnlineGetSession();
    return s ? s->subState : 0;
}

int qOnlineRequestLeaveIfActive(int32_t flag)
{
    const CFMode_PCOnline* mode = g_pcOnlineMode;
    if (!mode || !mode->active || !qOnlineGetSession())
        return 0;
    return qOnlineRequestLeave(flag);
}

void qOnlineRegisterClasses()
{
    // qOnlineStartPCOnline creates its mode by the name registered here, so this must run first.
    RegisterModeFactory("CFMode_Online", 16, true, 0, uint32_t(sizeof(CFMode_Online)), FactoryCreateOf<CFMode_Online>,
                        FactoryPlacementOf<CFMode_Online>);
    RegisterModeFactory("CFMode_PCOnline", 16, true, 0, uint32_t(sizeof(CFMode_PCOnline)),
                        FactoryCreateOf<CFMode_PCOnline>, FactoryPlacementOf<CFMode_PCOnline>);
    RegisterOnlineNodeClasses();
    RegisterFrameworkOnlineMenuNode();
}
