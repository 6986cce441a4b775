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

// The handle of a node reference bound to no node.
constexpr uint32_t kNoNodeHandle = 0xFFFF;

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

// Kind 23. Its parameter flags choose the layout: 0x40 and 0x80 widen it (ResourceRefExtended), and
// 0x20 adds the resource's name after whichever layout is in use.
struct ResourceRef
{
    uint32_t nameHash;
    uint32_t packageWord;
    void* resource;
};

constexpr uint32_t kParamFlagResourceNamed = 0x20;
constexpr uint32_t kParamFlagResourceFloats = 0x40; // named float values for the resource
constexpr uint32_t kParamFlagResourceSecond = 0x80; // a second resource and a word array for it
constexpr uint32_t kResourceRefMaxFloats = 5;
constexpr uint32_t kResourceRefNameSize = 32; // 31 characters and a terminator

struct ResourceRefExtended
{
    ResourceRef base;
    // Flag 0x40: up to five {name hash, value} pairs set on the resource when it is made.
    uint32_t floatCount;
    uint32_t floatNames[kResourceRefMaxFloats];
    float floatValues[kResourceRefMaxFloats];
    // Flag 0x80: the second resource (of the descriptor's second type) and the words handed to it.
    uint32_t secondHash;
    int32_t secondPackageWord;
    uint32_t wordCount;
    void* second;
    uint32_t* words; // owned
};

// Bytes of one resource reference under these parameter flags.
constexpr uint32_t ResourceRefSize(uint32_t flags)
{
    const uint32_t layout = (flags & (kParamFlagResourceFloats | kParamFlagResourceSecond))
                                ? uint32_t(sizeof(ResourceRefExtended))
                                : uint32_t(sizeof(ResourceRef));
    const uint32_t total = layout + ((flags & kParamFlagResourceNamed) ? kResourceRefNameSize : 0);
    return (total + alignof(ResourceRefExtended) - 1) / alignof(ResourceRefExtended) *
           alignof(ResourceRefExtended);
}

// The extended part, or null when the flags ask for the plain layout.
inline ResourceRefExtended* ResourceRefExtension(void* element, uint32_t flags)
{
    return (flags & (kParamFlagResourceFloats | kParamFlagResourceSecond))
               ? static_cast<ResourceRefExtended*>(element)
               : nullptr;
}

// The trailing name (flag 0x20), or null.
inline char* ResourceRefName(void* element, uint32_t flags)
{
    if (!(flags & kParamFlagResourceNamed))
        return nullptr;
    return static_cast<char*>(element) + ResourceRefSize(flags & ~kParamFlagResourceNamed);
}

// Kind 37: a curve resource, or a constant when the hash is 0. With parameter flag 0x20 a second
// pair follows the first.
struct CurveRef
{
    uint32_t nameHash;
    union
    {
        float constant;
        void* curve;
    };
};

constexpr uint32_t kParamFlagCurvePair = 0x20;

// Flags of a node reference parameter.
constexpr uint32_t kParamFlagSectorRef = 0x20;   // names a sector
constexpr uint32_t kParamFlagResolveLate = 0x40; // left for the handler to resolve
