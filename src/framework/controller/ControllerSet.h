// The controller set: two controllers per pad (default and mapped), the controller maps they take their
// input controllers from, and the universal controllers.
#pragma once

#include <cstdint>

#include "framework/events/PoolVector.h"

class CController;
class CFController;
class EventListener;

constexpr int32_t kPadCount = 4;
constexpr int32_t kAllPadsSlot = 4; // a map's controller bound to every pad

// A controller map: the input controller it gives each pad slot (0 to 3, kAllPadsSlot).
class ControllerMap
{
  public:
    virtual ~ControllerMap() = default;
    virtual CFController* GetPadController(int32_t slot) = 0;
};

struct UniversalControllerEntry
{
    int32_t data;
    CController* controller;
};

struct ControllerPair
{
    CController* controllerA;
    CController* controllerB;
};

class ControllerSet
{
  public:
    explicit ControllerSet(EventListener* sharedListener);
    ~ControllerSet();
    ControllerSet(const ControllerSet&) = delete;
    ControllerSet& operator=(const ControllerSet&) = delete;

    // Maps the default controllers from the default map and the mapped ones from the first map.
    void LoadMaps(ControllerMap* defaultMapObject, ControllerMap* const* mapObjects, uint32_t mapCount);
    // The pad's mapped controller takes map mapIndex; false (with a log line) for a pad outside 0 to 3
    // or an index at or past the map count.
    bool ApplyMap(int32_t pad, int32_t mapIndex);
    // Appends a universal controller over source (device kind 28 when data is 0).
    void AddUniversal(int32_t data, CFController* source);

    void OnPadConnection(int32_t pad, int32_t state);
    void OnPadDevice(int32_t device, int32_t removed);

    EventListener* listener;
    PoolVector<ControllerMap*> maps;
    PoolVector<UniversalControllerEntry> universal;
    ControllerMap* defaultMap = nullptr;
    ControllerPair pads[kPadCount + 1] = {};
};
