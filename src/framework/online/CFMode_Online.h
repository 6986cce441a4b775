// The online modes: CFMode_Online attaches the framework's online state and steps the online layer a
// frame; CFMode_PCOnline loads the online menu world and turns the display slots into menu elements.
#pragma once

#include "online/qOnlineSession.h"
#include "world/CFMode_World.h"

#include <cstdint>

struct GameIdentityRecord;
struct StringTable;
class COnlineMenuNode;

// The online text resource the activation waits for: its table and entry count (null while not loaded).
using OnlineTextSource = const StringTable* (*)(int32_t* count);

class CFMode_Online : public CFMode_World
{
  public:
    explicit CFMode_Online(const char* modeName = "CFMode_Online");
    ~CFMode_Online() override;

    void Activate(int32_t value) override;
    void Update() override;
    void UpdateControllers(float seconds) override;
    void InitialiseWorldStage(int32_t stage) override;

    // Keeps the record (none: inactive), fills its identity words and missing callbacks, asks for step 1.
    void Start(OnlineState* state);
    // One step of the activation (0 idle, 1 create the network game, 2 attach the texts, 3 failed,
    // 5 cancel, 6 cancelled).
    void StepActivation();

    // The game's identity record the next Start reads (the game installs it); the text source.
    static void SetGameIdentity(const GameIdentityRecord* identity);
    static void SetTextSource(OnlineTextSource source);
    // Called after the state record is attached (the owner registers its leaderboards there).
    static void SetAttachHook(void (*hook)(OnlineState* state));

    COnlineMenuNode* elements[ONLINE_DISPLAY_SLOTS] = {};
    int32_t controllerIndex = 0;
    OnlineState* onlineState = nullptr;
    int32_t active = 0;
    int32_t stepResult = 0;
    CFBehaviour* backNode = nullptr;
    int32_t activationStep = 0;
    int32_t activationRequest = 0;
    uint16_t* textIndexList = nullptr;
    const StringTable* textResource = nullptr;
    int32_t menuOpen = 0;
    int32_t ready = 0;
    int32_t networkGameCreated = 0;
    CFEntityClass* menuNodeData = nullptr;
    // An element behaviour given directly in the menu data: kept apart from the 23 slot elements.
    COnlineMenuNode* directElement = nullptr;
};

class CFMode_PCOnline : public CFMode_Online
{
  public:
    CFMode_PCOnline();
    ~CFMode_PCOnline() override;

    void Update() override;
    void LateUpdate() override;
    void Render() override;
    void InitialiseWorldStage(int32_t stage) override;

    // Finds the one "OnlineMenuSectorBase" node and binds its element references to their slots.
    void BindMenu();
    // The back node rule of sub-states 186 and 220.
    void ApplyBackNodeRule();
    // The late update's element work.
    void UpdateElements();
    // Opens the online menu (sub-state 29 of state 3); 0 while open or busy.
    int OpenMenu();
};

// The slots the menu node's 17 element references bind, in data order.
extern const int32_t kOnlineMenuSlotOrder[17];

CFMode_Online* qOnlineGetOnlineMode();
CFMode_PCOnline* qOnlineGetPCOnlineMode();

// Entry points of the framework and the game.
void qOnlineStartPCOnline(OnlineState* state);
int qOnlineOpenMenu(int32_t controller);
bool qOnlineIsBusy();
bool qOnlineIsHost();
int32_t qOnlineGetSubState();
int qOnlineRequestLeaveIfActive(int32_t flag);
// The two modes with the mode factory and the two behaviours with the behaviour classes.
void qOnlineRegisterClasses();
