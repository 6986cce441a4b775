// The korvo collision worlds' one scene: the simulation, a static floor and a crate dropped onto it, the
// crate optionally of the collision event generator class and either with a collision node.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KorvoSimulationRecords.h"
#include "KorvoWorldRun.h"
#include "kernel/qkNameHash.h"
#include "registry/ParamKinds.h"
#include "registry/ReflectionDataHandlers.h"
#include "support/RecordImage.h"
#include "support/WorldFileBuilder.h"
#include "world/CFEntityClass.h"

constexpr uint32_t kCrateGeneratorLayout = 0x3c0e7a15u;
constexpr uint32_t kCrateEventLayout = 0x2c71b721u;

// The generator class: one entity-class reference, the event it posts, which the class owns.
inline std::vector<uint8_t> CrateGeneratorReferenceData()
{
    RecordImage image({{"m_event", PK_ENTITY_CLASS, 1, 255, 0, false}}, 4, "ec_stock_collision_event_generator");
    image.Put32(kReflectionFlagsAt, kRefDataOwns);
    return image.bytes;
}

inline void CrateGeneratorClass(TokenWriter& w)
{
    w.EntityClassRecord("ec_stock_collision_event_generator", 1, uint32_t(0), kCrateGeneratorLayout, 3);
    w.Hex(qkNameHash("event_stock_Collision")).Int(1);
    w.EntityClassRecord("event_stock_Collision", 1, uint32_t(0), kCrateEventLayout, 0);
}

struct CrateWorldDesc
{
    float crateHeight = 2.0f;
    bool generatorClass = false;  // the crate's node of the generator class
    int floorCollisionGroup = -1; // a collision node under the floor in that group; -1 none
    int crateCollisionGroup = -1; // the same for the crate
};

inline void CrateCollisionNode(WorldNodeDataDesc& node, int group)
{
    if (group >= 0)
        node.behaviours = {{"collision_node", [group](TokenWriter& w)
                            { w.Int(1).Int(0).Int(0).Int(0).Int(0).Int(0).Int(group); }}};
}

inline std::vector<uint8_t> CrateWorld(const CrateWorldDesc& d)
{
    WorldSectorDesc sector;
    sector.items22to29[0] = 1;
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    world.Int(3).Int(3);

    WorldNodeDataDesc physics;
    physics.nodeClass = "CFBehaviourSimulation";
    physics.position[0] = physics.position[1] = physics.position[2] = 0;
    physics.behaviourData = WriteSimulationBehaviourRecord;
    world.TypedNode("user", "physics", physics, 0);

    WorldNodeDataDesc floor;
    floor.position[0] = 0, floor.position[1] = -0.5f, floor.position[2] = 0;
    CrateCollisionNode(floor, d.floorCollisionGroup);
    floor.simulation = 1;
    floor.simulationData = SimBodyBox(false, 5.0f, 0.5f, 5.0f);
    world.TypedNode("plainnode", "floor", floor, 0);

    WorldNodeDataDesc crate;
    crate.nodeClass = "tarsktech::engine::BehaviourCollisionEvent";
    if (d.generatorClass)
        crate.entityClass = CrateGeneratorClass;
    crate.position[0] = 0, crate.position[1] = d.crateHeight, crate.position[2] = 0;
    crate.drawable = 1;
    CrateCollisionNode(crate, d.crateCollisionGroup);
    crate.simulation = 1;
    crate.simulationData = SimBodyBox(true, 0.5f, 0.5f, 0.5f);
    world.TypedNode("user", "crate", crate, 0);
    world.End();
    return world.Binary();
}

// The crate world as `name` in the run's folder, with the reference records its classes read.
inline bool WriteCrateWorld(KorvoWorldRun& run, const std::string& name, const CrateWorldDesc& d)
{
    run.AddReference(RefDataHash("SimBodyBox", kSimBodyBoxLayout), "REFD", SimBodyBoxReferenceData());
    if (d.generatorClass)
        run.AddReference(RefDataHash("ec_stock_collision_event_generator", kCrateGeneratorLayout), "REFD",
                         CrateGeneratorReferenceData());
    return run.Write(name, CrateWorld(d));
}
