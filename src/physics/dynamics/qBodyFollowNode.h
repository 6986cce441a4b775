// A system's body placed on a node of an animated model before the step, with the velocity the node's
// motion implies.
#pragma once

#include <cstdint>

struct SimulationBody;
struct SimulationSystem;

// BodyNodeLink::flags bits.
enum : uint32_t
{
    NodeLinkDrives = 0x2,     // the node drives the body
    NodeLinkPlaceOnly = 0x10, // placed; the velocities are left alone
    NodeLinkKeepHeight = 0x80,
};

// System flag: place bodies between their two nodes when the link has a second node.
constexpr uint32_t SimSystemTwoNodeFollow = 0x100000;

// 1 when the body was placed, else 0 (no link, node or model; with onlyIfDriving, a link that does not
// drive or only places). The velocity is the displacement x 60 / the model's frame step (0 when that is
// 0) with computeVelocity, else the link's stored one; the angular velocity is always zero.
int qBodyFollowNode(SimulationSystem* system, SimulationBody* body, int onlyIfDriving, int computeVelocity);
