// The value classes scripts compute with: Vector3 (three floats) and Colour (four bytes).
#pragma once

#include <cstdint>

struct lua_State;

namespace tarsktech::maths
{
struct Vector3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};
} // namespace tarsktech::maths

namespace tarsktech
{
using Vector = maths::Vector3;
}

struct TFColour
{
    uint8_t r = 255;
    uint8_t g = 255;
    uint8_t b = 255;
    uint8_t a = 255;
};

// Registers the classes Vector3 and Colour with their constructors in TarskTech.
void RegisterVectorColourClasses(lua_State* state);
// A new vector owned by the script object.
void PushVector3(lua_State* state, const tarsktech::maths::Vector3& value);
// A script object viewing a vector inside an engine record (not owned).
void PushVector3View(lua_State* state, tarsktech::maths::Vector3* value);
// The vector held at the index, or null.
tarsktech::maths::Vector3* ToVector(lua_State* state, int index);
// A colour component from a number: truncated toward zero, then held to 0..255.
uint8_t ColourComponent(double value);
