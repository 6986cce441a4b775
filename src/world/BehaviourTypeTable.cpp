// The behaviour type table.
#include "world/BehaviourTypeTable.h"

#include "kernel/qkNameHash.h"
#include "registry/WorldSystemHooks.h"

// Rows are in lookup order, so a kind shared by several rows resolves to the first of them: 47 to
// trigger_box, 23 to containeroverlay. Both hash columns stay 0 until FillBehaviourTypeHashes
// runs. The last row, of kind kBehaviourKindNone, ends every scan.
BehaviourTypeRow BehaviourTypeTable[kBehaviourTypeCount + 1] = {
    {"user", 0, "CFBehaviour", 0, 1},
    {"audiostream_emitter", 0, "CFBehaviourAudioStreamEmitter", 0, 4},
    {"camera", 0, "CFBehaviourCamera", 0, 5},
    {"cellarray", 0, "CFBehaviourCellArray", 0, 6},
    {"collision_node", 0, "CFBehaviourCollisionNode", 0, 7},
    {"condition", 0, "CFBehaviourCondition", 0, 8},
    {"controller", 0, "CFBehaviourController", 0, 9},
    {"datatable", 0, "CFBehaviourDataTable", 0, 10},
    {"decalsystem", 0, "CFBehaviourDecalSystem", 0, 11},
    {"effect", 0, "CFBehaviourEffect", 0, 13},
    {"group", 0, "CFBehaviourGroup", 0, 14},
    {"joint", 0, "tarsktech::engine::BehaviourJointBase", 0, 16},
    {"audioeffect_emitter", 0, "CFBehaviourAudioEffectEmitter", 0, 3},
    {"dynamic_light", 0, "CFBehaviourLight", 0, 17},
    {"light_matrix", 0, "CFBehaviourLightMatrix", 0, 18},
    {"navmesh", 0, "CFBehaviourNavMesh", 0, 19},
    {"portal", 0, "CFBehaviourPortal", 0, 26},
    {"prop", 0, "CFBehaviourProp", 0, 28},
    {"refpoint", 0, "CFBehaviourRefPoint", 0, 31},
    {"room", 0, "CFBehaviourRoom", 0, 32},
    {"skybox", 0, "CFBehaviourSkyBox", 0, 37},
    {"splash", 0, "CFBehaviourSplashScreen", 0, 38},
    {"spline", 0, "CFBehaviourSpline", 0, 39},
    {"sprite_batches", 0, "CFBehaviourSpriteBatches", 0, 40},
    {"simulation_object", 0, "tarsktech::engine::SimulationObjectBase", 0, 41},
    {"simulation", 0, "tarsktech::engine::BehaviourSimulationBase", 0, 42},
    {"sound_emitter", 0, "CFBehaviourSoundEmitter", 0, 43},
    {"statemachine", 0, "CFStateMachine", 0, 44},
    {"trigger_box", 0, "CFBehaviourTriggerBox", 0, 47},
    {"trigger_sphere", 0, "CFBehaviourTriggerSphere", 0, 47},
    {"trigger_plane", 0, "CFBehaviourTriggerPlane", 0, 47},
    {"trigger_beam", 0, "CFBehaviourTriggerBeam", 0, 47},
    {"tilemesh", 0, "CFBehaviourTileMesh", 0, 48},
    {"overlayset", 0, "tarsktech::overlay::BehaviourOverlaySet", 0, 24},
    {"containeroverlay", 0, "tarsktech::overlay::BehaviourOverlay", 0, 23},
    {"textureoverlay", 0, "tarsktech::overlay::BehaviourTextureOverlay", 0, 23},
    {"stringoverlay", 0, "tarsktech::overlay::BehaviourStringOverlay", 0, 23},
    {"meshoverlay", 0, "tarsktech::overlay::BehaviourMeshOverlay", 0, 23},
    {"textureboxoverlay", 0, "tarsktech::overlay::BehaviourTextureBoxOverlay", 0, 23},
    {"videotextureoverlay", 0, "tarsktech::overlay::BehaviourVideoTextureOverlay", 0, 23},
    {nullptr, 0, nullptr, 0, kBehaviourKindNone},
};

void FillBehaviourTypeHashes()
{
    // Stops at the terminator, whose names are null and whose hashes stay 0.
    for (BehaviourTypeRow* row = BehaviourTypeTable; row->kind != kBehaviourKindNone; ++row)
    {
        row->typeHash = qkNameHash(row->typeName);
        row->classHash = qkNameHash(row->className);
    }
}

const BehaviourTypeRow* FindBehaviourType(uint32_t typeHash)
{
    // A function-local static, hashed once on the first call.
    static const uint32_t dummy = qkNameHash("dummy");
    // Rejecting 0 also keeps rows not yet hashed, whose hash is 0, from matching before the fill
    // has run.
    if (typeHash == 0 || typeHash == dummy)
        return nullptr;
    for (const BehaviourTypeRow* row = BehaviourTypeTable; row->kind != kBehaviourKindNone; ++row)
        if (row->typeHash == typeHash)
            return row;
    return nullptr;
}

uint8_t BehaviourKindOfType(uint32_t typeHash)
{
    const BehaviourTypeRow* row = FindBehaviourType(typeHash);
    // kBehaviourKindNone doubles as the not-found answer, so a caller cannot tell an unknown name
    // from "dummy".
    return row ? row->kind : kBehaviourKindNone;
}

const BehaviourTypeRow* FindBehaviourTypeByKind(uint8_t kind)
{
    // The scan stops before the terminator row, so kind None would find nothing anyway; this
    // return only skips the walk. Kinds with no row, such as 2 or 12, also give null.
    if (kind == kBehaviourKindNone)
        return nullptr;
    for (const BehaviourTypeRow* row = BehaviourTypeTable; row->kind != kBehaviourKindNone; ++row)
        if (row->kind == kind)
            return row;
    return nullptr;
}

void BehavioursInstallWorldSystemHooks()
{
    // Value-initialised, so every hook field but the hash fill is left zero.
    WorldSystemHooks hooks = {};
    hooks.fillBehaviourKindHashes = FillBehaviourTypeHashes;
    InstallWorldSystemHooks(hooks);
}
