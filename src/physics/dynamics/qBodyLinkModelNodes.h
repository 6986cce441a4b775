// A system body tied to the nodes of its animated model: its own node and the second (link) node, by name
// hash, its rotation relative to them and the body above it in the model's tree.
#pragma once

#include <cstdint>

struct ActorInstance;
struct AllocDesc;
struct SimulationBody;

// Allocates the body's link when it has none; the link follows and drives (0x1 | 0x2) and the body is
// marked as linked (0x8000000). A null body or model does nothing.
void qBodyLinkModelNodesOf(SimulationBody* body, ActorInstance* model, int32_t ownNode, int32_t linkNode,
                           SimulationBody* parent, const AllocDesc* desc);
// Frees a link qBodyLinkModelNodesOf allocated; the body keeps a caller's link.
void qBodyReleaseNodeLink(SimulationBody* body);
// Fills the bodyLinkModelNodes entry of SimWorldHooks.
void qBodyLinkModelNodesInstall();
