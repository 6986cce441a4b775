// In-memory values of the structured parameter kinds that binding and copying touch.
#pragma once

#include <cstdint>

class CFWorldNode;
class CFEntityClass;

// Kind 18. Names a node by hash; with parameter flag 0x20 names a sector, cached in `cached`.
struct NodeReference
{
    uint32_t nameHash;
    int32_t searchMode; // below 6: relative to a node; 6 and above are resolved elsewhere
    uint32_t handle;    // node handle once bound, 0xFFFF when not found
    uint32_t reserved;
    void* cached; // sector of a sector reference
};

// Kind 20: a node by name hash with an index into one of its tile-mesh tables.
struct NodeIndexValue
{
    uint32_t nameHash;
    CFWorldNode* node;
    int32_t index;
    void* entry;
};

// Kind 21: a node by name hash and its name.
struct NodeNameValue
{
    uint32_t nameHash;
    CFWorldNode* node;
    char name[32];
};

// Kind 22.
struct EntityClassRef
{
    uint32_t nameHash;
    CFEntityClass* instance;
};

// Kind 23.
struct ResourceRef
{
    uint32_t nameHash;
    uint32_t packageWord;
    void* resource;
};

// Kind 37: a curve resource, or a constant when the hash is 0.
struct CurveRef
{
    uint32_t nameHash;
    union
    {
        float constant;
        void* curve;
    };
};

// Flags of a node reference parameter.
constexpr uint32_t kParamFlagSectorRef = 0x20;   // names a sector
constexpr uint32_t kParamFlagResolveLate = 0x40; // left for the handler to resolve
