// Operations on parameters that the world and behaviour layers supply once they start.
#pragma once

#include <cstdint>

struct NodeReference;
struct ReflectedParam;
class CFActionListEntry;
class CFEntityClass;
class CFMode_World;
class CFWorldNode;
class TokenStream;

// What a copy of one value needs beyond the two views: the activation counts of the owners (a resource
// reference keeps its resource only when both are non-zero), where the copy goes, and whether the
// target's old references are released first.
struct ParamCopyArgs
{
    int32_t sourceUsers;
    int32_t targetUsers;
    void* world;
    void* node;
    void* context;
    int32_t releaseOld;
};

// Operations on a value that owns an object of the behaviour layer (action list, condition expression,
// script object); each may be null.
struct ParamObjectOps
{
    void (*copy)(const ReflectedParam& source, const ReflectedParam& target, const ParamCopyArgs& args);
    void (*activate)(const ReflectedParam& param, void* a, void* b, void* c);
    void (*deactivate)(const ReflectedParam& param);
    void (*free)(const ReflectedParam& param);
};

// Every hook may be null: the operation then does nothing (lookups find nothing).
struct ParamServices
{
    // World layer.
    CFWorldNode* (*findNode)(CFMode_World* world, uint32_t nameHash, CFWorldNode* context); // world slot 27
    // Handle of the node the reference resolves to from the context node, or 0xFFFF.
    uint32_t (*resolveNodeHandle)(NodeReference* reference, CFWorldNode* context);
    // The active world's sector of that name hash, or null.
    void* (*findActiveSector)(uint32_t nameHash);
    void (*resolveEntityClassReferences)(CFEntityClass* entityClass, CFMode_World* world, CFWorldNode* node,
                                         int detach);
    // Address of entry `index` of table 0 or 1 of the node's tile-mesh behaviour, or null.
    void* (*tileMeshEntry)(CFWorldNode* node, int table, int32_t index);

    // Behaviour layer.
    void (*bindActionList)(CFActionListEntry* head, CFMode_World* world, CFWorldNode* node);
    void (*bindEntityClassList)(void* list, CFMode_World* world, CFWorldNode* node, int detach);
    void (*bindConditionExpression)(void* expression, CFMode_World* world, CFWorldNode* node);
    void (*bindScriptObject)(void* object, CFMode_World* world, CFWorldNode* node, int detach);
    // Reads a script record for the owner node; the new script object, or null (nothing held).
    void* (*readScriptObject)(TokenStream* stream, CFWorldNode* owner);

    // Token stream: its first word, and one parameter value read by kind (1 when read).
    void* (*streamFirstWord)(TokenStream* stream);
    int (*readParamValue)(TokenStream* stream, const ReflectedParam& param);

    // Per-kind operations on values that hold references (plain values need none): update activates
    // (acquires what the value refers to), release deactivates (gives it back).
    void (*updateParam)(const ReflectedParam& param, void* a, void* b, void* c);
    void (*releaseParam)(const ReflectedParam& param);
    void (*detachParam)(const ReflectedParam& param);
    // Copies the kinds that are not plain values (lists, expressions, entity classes, objects).
    void (*copyParam)(const ReflectedParam& source, const ReflectedParam& target, const ParamCopyArgs& args);
    // Frees what the value owns and clears the owning pointer.
    void (*freeParam)(const ReflectedParam& param);
    // Blends the kinds that are not numbers (entity-class references).
    void (*blendParam)(const ReflectedParam& target, const ReflectedParam& a, const ReflectedParam& b,
                       float t);

    // The behaviour layer's objects inside values, by kind.
    ParamObjectOps actionList;
    ParamObjectOps expression;
    ParamObjectOps scriptObject;
};

// Installs hooks: each non-null hook of `services` replaces the current one. Start-up only.
void InstallParamServices(const ParamServices& services);
// Clears every hook (shut-down and tests).
void ResetParamServices();
const ParamServices& GetParamServices();
