// Writes an entity class's reference data (resource type 10, tag "REFD"): a reflection record of the
// class's stored parameters, named "refdata_<class>_0x<layout>". Header-only, over RecordImage.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/qkNameHash.h"
#include "writers/RecordImage.h"

// One stored parameter: its key, kind and element count (characters of a fixed text, else 1).
struct RefDataParam
{
    uint32_t nameHash;
    uint8_t kind;
    uint8_t count;
};

inline std::string RefDataName(const char* className, uint32_t layout)
{
    char text[128];
    snprintf(text, sizeof text, "refdata_%s_0x%08x", className, layout);
    return text;
}

// The record image; its hash index has the least power-of-two slot count above twice the entries.
inline std::vector<uint8_t> RefDataImage(const char* className, const std::vector<RefDataParam>& params)
{
    std::vector<RecordEntryDef> fields;
    for (const RefDataParam& p : params)
        fields.push_back({"", p.kind, p.count ? p.count : uint8_t(1), 255, 0, false, p.nameHash});
    uint32_t slots = 4;
    while (slots < params.size() * 2)
        slots *= 2;
    return RecordImage(fields, slots, className).bytes;
}
