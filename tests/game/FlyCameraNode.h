// The world-file node of a fly-around control carrying the camera, which makes itself the active camera.
#pragma once

#include "kernel/qkNameHash.h"
#include "registry/ActionRegistry.h"
#include "support/WorldFileBuilder.h"

// Named "flyer" (its action list names it); the caller adds it with TypedNode("user", "flyer", ...).
inline WorldNodeDataDesc FlyCameraNode(float x, float y, float z)
{
    WorldNodeDataDesc flyer;
    flyer.nodeClass = "tarsktech::engine::BehaviourFlyAroundControl";
    flyer.position[0] = x, flyer.position[1] = y, flyer.position[2] = z;
    flyer.entityClass = [](TokenWriter& w)
    { w.EntityClassRecord("StockFlyAroundControl", 1, uint32_t(0), 0x79331c81u, 0); };
    flyer.behaviours = {{"camera", [](TokenWriter& w) { w.Float(1.2f).Float(10.0f).Float(5000.0f).Int(1); }}};
    flyer.actions = 1;
    flyer.extraFlags = 0x100000; // runs its action list
    flyer.actionList = [](TokenWriter& w)
    {
        w.Int(0).ActionRecord(qkNameHash("faSetActiveCamera"), kStockActionGroup, -1, 0, 0, 0, 0, 1, 0, 4,
                              0x999E236E);
        w.Hex(qkNameHash("flyer")).Int(0).Int(0);
    };
    return flyer;
}
