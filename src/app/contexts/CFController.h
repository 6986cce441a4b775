// Controllers: an input map of named channels for one pad port and up to two analogue sticks.
#pragma once

#include "app/CFRefCounted.h"

#include <cstdint>

struct InputMap;
struct InputChannel;
class CFMode;

// Receives a stick's values each frame.
class StickReceiver
{
  public:
    virtual ~StickReceiver() = default;
    virtual void Feed(float x, float y, int32_t) {}
    virtual void FeedListener(float x, float y, int32_t) { Feed(x, y, 0); }
    virtual void Begin() {}
    StickReceiver* next = this; // listener ring
};

struct ControllerStick
{
    float angle = 0.0f;
    float magnitude = 0.0f;
    float response = 0.0f;
    float pressThreshold = 0.01f;
    uint8_t pressed = 0;
    uint8_t xChannel = 255;
    uint8_t yChannel = 255;
    float deadZone = 0.0f;
};

struct ControllerChannelDesc
{
    const char* name;
    const char* description;
    uint32_t flags;
    int32_t maximum; // 0: 32760
    uint32_t repeatDelay;
    uint32_t repeatInterval;
    int32_t maxBindings;
};

struct ControllerBinding
{
    int32_t channel; // -1 ends a table
    uint32_t code;
    uint32_t secondCode;
    uint32_t extra;
};

class CFController : public CFRefCounted
{
  public:
    CFController();
    ~CFController() override;

    virtual void Update();
    virtual CFController* Clone(CFController* target);
    // Gives target this controller's settings and a map of its own with the same channels, each binding
    // made again on the target's device.
    void CopyTo(CFController* target) const;

    void CreateInputMap(int32_t port, int32_t count, const ControllerChannelDesc* descriptors,
                        const ControllerBinding* bindings);
    int32_t AddChannel(const char* name, const char* description, uint32_t channelFlags, int32_t maximum,
                       uint32_t repeatDelay, uint32_t repeatInterval, int32_t maxBindings);
    int Bind(int32_t channelIndex, uint32_t code, uint32_t secondCode, uint32_t extra);
    void ResetChannels(int32_t index);
    void SetEnabled(int32_t on);
    void SetFocus(int32_t on);
    void SetStick(int32_t index, int32_t xChannel, int32_t yChannel, float response);
    void ReleaseInput();
    InputChannel* ChannelAt(int32_t index) const;

    // Stick receivers are owned by the controller (deleted by ReleaseInput).
    void SetStickReceiver(int32_t stick, StickReceiver* receiver);
    void AddStickListener(int32_t stick, StickReceiver* listener);

    int32_t enabled = 1;
    int32_t hasFocus = 1;
    StickReceiver* stickReceiver[2] = {};
    StickReceiver* stickListeners[2] = {};
    ControllerStick stick[2];
    CFController* prev = this;
    CFController* next = this;
    CFMode* ownerMode = nullptr;
    int32_t channelCapacity = 0;
    int32_t channelCount = 0;
    InputMap* map = nullptr;
    InputChannel** channels = nullptr;
    int32_t port = -1;
    int32_t feedPrimary = 1;

  private:
    uint32_t PadBits() const;
    void ApplyMapEnable();
};
