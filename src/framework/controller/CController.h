// Framework controllers: one player's input as the menus, cursors and framework actions read it, over an
// input controller of the application core, with the framework's gate on inactive and restricted users.
#pragma once

#include <cstdint>

#include "app/CFRefCounted.h"

class CFController;
struct InputChannel;
struct QiPadEffectRequest;

enum : uint8_t
{
    CONTROLLER_USER_INACTIVE = 0x1,
    CONTROLLER_CONNECTED = 0x2,
    CONTROLLER_RESTRICTED = 0x4,
    CONTROLLER_RESTRICTED_DIGITAL = 0x8,
};

// The base answers neutral values: a controller without a user's input reads as no input.
class CController : public CFRefCounted
{
  public:
    CController() : CController("CController") {}
    explicit CController(const char* className) : CFRefCounted(className) {}

    virtual float GetValue(int32_t channel, int32_t force);
    virtual uint32_t GetEdge(int32_t channel, int32_t force);
    virtual uint32_t GetEdgeAlias(int32_t channel, int32_t force);
    virtual int32_t IsHeld(int32_t channel, int32_t force);
    virtual float GetHeldReal(int32_t channel, int32_t force);
    virtual int32_t IsStateOne(int32_t channel, int32_t force);
    virtual int32_t IsStateSet(int32_t channel, int32_t force);
    virtual float GetSecondReal(int32_t channel, int32_t force);
    virtual void PlayEffects(int32_t count, const QiPadEffectRequest* effects);
    virtual void StopEffects();

    // Sets the restricted bit, and the digital bit when allowsDigital is 1.
    void Restrict(int32_t allowsDigital);

    CFController* source = nullptr;
    uint8_t flags = 0;
    int32_t pad = -1;
    uint32_t mapIndex = 0;
    int32_t deviceKind = 1;
};

// Reads its source's channels through the gate.
class CControllerUser : public CController
{
  public:
    CControllerUser() : CController("CControllerUser") {}

    float GetValue(int32_t channel, int32_t force) override;
    uint32_t GetEdge(int32_t channel, int32_t force) override;
    uint32_t GetEdgeAlias(int32_t channel, int32_t force) override;
    int32_t IsHeld(int32_t channel, int32_t force) override;
    float GetHeldReal(int32_t channel, int32_t force) override;
    int32_t IsStateOne(int32_t channel, int32_t force) override;
    int32_t IsStateSet(int32_t channel, int32_t force) override;
    float GetSecondReal(int32_t channel, int32_t force) override;
    void PlayEffects(int32_t count, const QiPadEffectRequest* effects) override;
    void StopEffects() override;

    // The channel when the gate lets the read through, else null.
    InputChannel* Readable(int32_t channel, int32_t force) const;
};

// A scripted player: neutral reads, and one more operation that does nothing.
class CControllerScripted : public CController
{
  public:
    CControllerScripted() : CController("CControllerScripted") {}
    virtual void ScriptedHook() {}
};

// The gate alone: restricted clear, inactive only with force 1; restricted set, only digital-allowed and
// never channels 2 and 3.
bool ControllerGateAllows(uint8_t flags, int32_t channel, int32_t force);

// Registers the controller classes ("tarsktech::framework::controller::CController", "CController",
// "CControllerUser", "CControllerScripted").
void RegisterControllerClasses();
// A controller made through the factory by the registered name (a CControllerUser); null when the
// class is not registered or memory runs out.
CController* CreateFrameworkController();
