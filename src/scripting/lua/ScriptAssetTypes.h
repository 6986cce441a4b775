// Asset values scripts pass around: references to resources and string-table attributes.
#pragma once

#include <cstdint>

// A string-table entry by table name hash and string id.
struct TFAssetAttribute
{
    uint32_t hash;
    uint32_t attribute;
};

// A string-table entry by table name hash and the text whose name hash is the id.
struct TFAssetAttributeStr
{
    uint32_t hash;
    char text[60];
};

// A resource by name hash; laid out as a resource-reference parameter, so a script can view one.
struct TFAssetRef
{
    uint32_t hash;
    uint32_t packageWord;
    void* resource;
};
