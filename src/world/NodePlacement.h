// The placement record of a node made by code at run time (CFMode_World::CreateNode).
#pragma once

#include <cstdint>

class CFBehaviour;
class CFEntityClass;

struct NodePlacementRecord
{
    float boxMin[4] = {};
    float boxMax[4] = {};
    float rotation[4] = {0, 0, 0, 1}; // quaternion x, y, z, w
    float position[3] = {};
    float scale[4] = {1, 1, 1, 1};
    CFEntityClass* renderStates = nullptr; // instantiated for the draw record
    uint32_t stateFlags = 0;               // NodeStateFlags to set
    uint32_t featureFlags = 0;             // NodeFeatureFlags to set
    float timer = 0.0f;
    int32_t counter = 0;
    CFBehaviour* portalRoom = nullptr; // the draw record's portal-neighbour room
    uint32_t makeTransform = 0;        // non-zero: the node gets its own transform
    uint8_t renderBytes[4] = {0xc0, 0x00, 0x40, 0x60};
    uint16_t value11 = 0xffff;
    uint16_t renderMask = 1;
    uint32_t value4 = 0xffffffffu;
    float drawDistance = 0.0f; // the draw record keeps its square
};

// CreateNode flags.
enum : uint32_t
{
    CREATE_NODE_OWN_CLASS = 0x1,     // a new own instance of the class, not the shared one
    CREATE_NODE_NO_PARAMETERS = 0x2, // behaviours do not apply their parameters
};
