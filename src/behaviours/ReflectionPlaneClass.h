// A reflection plane's class values ("ReflectionPlane", and the "CrossGenReflectionPlane" child's own),
// read by key since the child widens the layout.
#pragma once

#include <cstdint>

#include "registry/ParamValues.h"

class CFEntityClass;

struct ReflectionPlaneClass
{
    uint32_t groupKeyA = 0, groupKeyB = 0; // planes group only with equal keys
    uint32_t planeFlags = 0;
    uint32_t groupFlags = 0;
    uint32_t options = 0;
    uint8_t layer = 0, intensityPct = 0, secondPct = 0, tintPct = 0;
    int32_t sortValue = 0;
    uint32_t passMask = 0x3;
    uint8_t passBlend[6] = {};
    uint32_t passColour[6] = {0x7F7F7F7Fu, 0x7F7F7F7Fu, 0x7F7F7F7Fu, 0x7F7F7F7Fu, 0x7F7F7F7Fu, 0x7F7F7F7Fu};
    uint32_t passStates[6] = {}; // render-state class per pass; 0 none
    uint8_t stencilPair[2] = {1, 0};
    uint8_t secondStencilPair[2] = {1, 0};
    uint8_t planeStencil[2] = {};
    uint32_t tintColourA = 0x7F7F7F7Fu, tintColourB = 0x7F7F7F7Fu;
    uint32_t entityColour = 0x7F7F7F7Fu, secondColour = 0x7F7F7F7Fu;
    uint32_t texture = 0, secondTexture = 0, surfaceMesh = 0;
    float textureFractions[4] = {0.0f, 100.0f, 0.0f, 100.0f}; // percent
    float propRadiusOffset = 0.0f;
    uint32_t clearColour = 0;
    float aspect = 1.0f;
    NodeReference target = {0, 0, kNoNodeHandle, 0, nullptr};
    // The cross-generation child's.
    uint8_t crossGenSwitch = 0, blendMode = 0, alpha = 0, alphaOption = 0;
    uint32_t colour = 0x7F7F7F7Fu;
    uint32_t colourWriteMask = 0;
};

// Each value the class holds replaces the one in out; the rest keep theirs. False without a class.
bool ReadReflectionPlaneClass(CFEntityClass* ec, ReflectionPlaneClass& out);
