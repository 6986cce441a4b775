// Writes an entity class's reference data (resource type 10, tag "REFD"): a reflection record of the
// class's stored parameters, named "refdata_<class>_0x<layout>". Header-only, over RecordImage.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/qkNameHash.h"
#include "registry/ParamKinds.h"
#include "registry/ReflectionDataHandlers.h"
#include "writers/RecordImage.h"

// One stored parameter: its key, kind and element count (characters of a fixed text, else 1), and for a
// one-bit flag its bit in the word (255: the whole word).
struct RefDataParam
{
    uint32_t nameHash;
    uint8_t kind;
    uint8_t count;
    uint8_t bit = 255;
};

inline std::string RefDataName(const char* className, uint32_t layout)
{
    char text[128];
    snprintf(text, sizeof text, "refdata_%s_0x%08x", className, layout);
    return text;
}

// The record's flags word, from what its parameters hold: bit 0 something to acquire on activation,
// bit 1 references to resolve, bit 2 memory to free before deletion. Without them the engine would
// never acquire, resolve or free the values of those kinds.
inline uint32_t RefDataFlagsOf(const std::vector<RefDataParam>& params)
{
    uint32_t flags = 0;
    for (const RefDataParam& p : params)
        switch (p.kind)
        {
        case PK_ENTITY_CLASS:
        case PK_ENTITY_CLASS_LIST:
        case PK_ACTION_LIST:
        case PK_EXPRESSION:
        case PK_SCRIPT_OBJECT:
            flags |= 0x1 | 0x2 | 0x4;
            break;
        case PK_RESOURCE:
        case PK_CURVE:
            flags |= 0x1 | 0x4;
            break;
        case PK_TRANSFORM:
            flags |= 0x4;
            break;
        case PK_NODE:
        case PK_NODE_INDEX:
        case PK_NODE_NAME:
            flags |= 0x2;
            break;
        default:
            break;
        }
    return flags;
}

// The record image; its hash index has the least power-of-two slot count above twice the entries.
inline std::vector<uint8_t> RefDataImage(const char* className, const std::vector<RefDataParam>& params)
{
    std::vector<RecordEntryDef> fields;
    for (const RefDataParam& p : params)
        fields.push_back({"", p.kind, p.count ? p.count : uint8_t(1), p.bit, 0, false, p.nameHash});
    uint32_t slots = 4;
    while (slots < params.size() * 2)
        slots *= 2;
    RecordImage image(fields, slots, className);
    image.Put32(kReflectionFlagsAt, RefDataFlagsOf(params));
    return image.bytes;
}
