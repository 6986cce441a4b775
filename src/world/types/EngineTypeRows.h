// Source rows of the engine's entity classes, from which the type table is built at start-up.
#pragma once

#include <cstdint>

constexpr uint32_t kEngineTypeCount = 264;

// A declared parameter, at its offset in the stored (32-bit) layout of the class's data.
struct EngineTypeField
{
    const char* name; // member name: its name hash is the parameter key
    uint8_t kind;     // index into the parameter kind table
    uint8_t count;    // elements; characters of a text
    uint16_t storedOffset;
    uint32_t defaultBits; // first element's default (float bits for float kinds); the w of a vector;
                          // the package word of a resource reference
    uint32_t key = 0;     // declared parameter key where it is not the name's hash
    const float* vectorDefault = nullptr; // x, y, z, w of a vector whose default is not (0, 0, 0, w)
    uint8_t bit = 255;                    // a one-bit flag's bit in its word (kind 9); 255 the whole word
};

// The parameter key a field is registered under.
uint32_t EngineTypeFieldKey(const EngineTypeField& f);

struct EngineTypeRow
{
    const char* name;
    int16_t parent;      // row index, -1 for none
    uint16_t storedSize; // parameter data bytes in the stored layout, ancestors' data included
    uint32_t layoutHash;
    const char* runtimeClass; // class created at run time for objects of this class, or null
    uint32_t runtimeHash;     // used when the run-time class is known by its hash alone
    uint16_t firstField;
    uint16_t fieldCount;
};

extern const EngineTypeField kEngineTypeFields[];
extern const uint32_t kEngineTypeFieldCount;
extern const EngineTypeRow kEngineTypeRows[kEngineTypeCount];
