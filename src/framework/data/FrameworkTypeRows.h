// The framework data types as generated rows: names, hashes, parents, layout hashes and the stored
// layout of every parameter with its default. FrameworkTypeTable builds the registry's records from them.
#pragma once

#include <cstdint>

constexpr uint32_t kFrameworkTypeCount = 129;
constexpr uint32_t kFrameworkParamCount = 1343;

// One type, in ascending byte order of the names.
struct FrameworkTypeRow
{
    const char* name;
    uint32_t nameHash;
    const char* parent; // null for a root type
    uint32_t parentHash;
    uint32_t layoutHash;
    const char* runtimeClass; // behaviour class a node with this data gets, null when given by hash
    uint32_t runtimeClassHash;
    int16_t parentRow; // -1: root, or a parent the engine defines
    uint16_t firstParam;
    uint16_t paramCount;
    uint16_t storedSize; // stored data size, the parent's block included
};

// One parameter the type adds, in declaration order. Defaults by kind: a number in a (f for floats),
// node {a hash, b search mode}, asset {a hash, b package mode}, text {a table hash, b text id},
// colour a = r | g << 8 | b << 16 | a << 24.
struct FrameworkParamRow
{
    uint32_t hash;
    const char* member; // the name behind the hash where it is known ("m_" + member)
    uint16_t kind;      // parameter-type index
    uint16_t storedOffset;
    uint16_t storedSize;
    uint16_t count; // characters of a fixed text, or of an asset reference's inline name (0: none)
    uint32_t a;
    uint32_t b;
    float f;
    const char* inlineName; // default inline name of an asset reference
};

extern const FrameworkTypeRow kFrameworkTypeRows[kFrameworkTypeCount];
extern const FrameworkParamRow kFrameworkParamRows[kFrameworkParamCount];
