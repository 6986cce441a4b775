/*
 * Fills a ReflectionPlaneClass from an entity class's parameters, looking each key up by the hash
 * of its name. Small lambdas share one ReflectedParam that each lookup overwrites, so every reader
 * uses only the result of its own lookup. A value is copied only when the key exists and the
 * getter for element 0 returns a value of the expected kind. Otherwise the field keeps what out
 * already held, such as the struct's defaults. Indexed keys are built in one shared buffer from a
 * stem and a digit.
 */
#include "behaviours/ReflectionPlaneClass.h"

#include <cstdio>
#include <cstring>

#include "kernel/qkNameHash.h"
#include "registry/ReflectedParam.h"
#include "world/CFEntityClass.h"

namespace
{
// Colours are read as their four bytes in a word.
void RpcColour(const ReflectedParam& p, uint32_t& out)
{
    // The four bytes are copied in memory order with no channel reordering. When GetColour(0)
    // gives null, out is left untouched.
    if (const uint8_t* v = p.GetColour(0))
        std::memcpy(&out, v, 4);
}
} // namespace

bool ReadReflectionPlaneClass(CFEntityClass* ec, ReflectionPlaneClass& out)
{
    if (!ec)
        return false;
    // This one param is reused by every lookup. Each reader must take its value right after its
    // own find, because the next find overwrites p.
    ReflectedParam p{};
    // Any nonzero answer from FindParam counts as found. The hash is taken of the exact key text,
    // including the index digit for indexed keys.
    auto find = [&](const char* name) { return ec->FindParam(qkNameHash(name), &p) != 0; };
    auto u8 = [&](const char* name, uint8_t& to)
    {
        if (find(name))
            if (const uint8_t* v = p.GetUInt8(0))
                to = *v;
    };
    auto u32 = [&](const char* name, uint32_t& to)
    {
        if (find(name))
            if (const uint32_t* v = p.GetUInt32(0))
                to = *v;
    };
    auto flags = [&](const char* name, uint32_t& to)
    {
        if (find(name))
            if (const uint32_t* v = p.GetFlagWord(0))
                to = *v;
    };
    auto hash = [&](const char* name, uint32_t& to)
    {
        if (find(name))
            if (const uint32_t* v = p.GetNameHash(0))
                to = *v;
    };
    auto colour = [&](const char* name, uint32_t& to)
    {
        if (find(name))
            RpcColour(p, to);
    };
    auto real = [&](const char* name, float& to)
    {
        if (find(name))
            if (const float* v = p.GetFloat(0))
                to = *v;
    };
    // Shared by every indexed call, so a returned name stays valid only until the next call. Each
    // name is used by find before then. A name longer than 31 characters would be cut short by
    // snprintf.
    char name[32];
    auto indexed = [&](const char* stem, int k)
    {
        // For example, stem "m_passBlend" with k = 2 gives "m_passBlend2".
        std::snprintf(name, sizeof name, "%s%d", stem, k);
        return name;
    };

    u32("m_groupKeyA", out.groupKeyA);
    u32("m_groupKeyB", out.groupKeyB);
    flags("m_planeFlags", out.planeFlags);
    flags("m_groupFlags", out.groupFlags);
    flags("m_options", out.options);
    u8("m_layer", out.layer);
    u8("m_intensityPct", out.intensityPct);
    u8("m_secondPct", out.secondPct);
    u8("m_tintPct", out.tintPct);
    // The sort value is signed, so it is read with GetInt32 rather than the u32 reader.
    if (find("m_sortValue"))
        if (const int32_t* v = p.GetInt32(0))
            out.sortValue = *v;
    u32("m_passMask", out.passMask);
    // Indices 0 to 5 match the six-entry per-pass arrays; the loop below uses 0 and 1 for the
    // two-entry stencil arrays.
    for (int k = 0; k < 6; ++k)
    {
        u8(indexed("m_passBlend", k), out.passBlend[k]);
        colour(indexed("m_passColour", k), out.passColour[k]);
        hash(indexed("m_passStates", k), out.passStates[k]);
    }
    for (int k = 0; k < 2; ++k)
    {
        u8(indexed("m_stencilPair", k), out.stencilPair[k]);
        u8(indexed("m_secondStencilPair", k), out.secondStencilPair[k]);
        u8(indexed("m_planeStencil", k), out.planeStencil[k]);
    }
    colour("m_tintColourA", out.tintColourA);
    colour("m_tintColourB", out.tintColourB);
    colour("m_entityColour", out.entityColour);
    colour("m_secondColour", out.secondColour);
    hash("m_texture", out.texture);
    hash("m_secondTexture", out.secondTexture);
    hash("m_surfaceMesh", out.surfaceMesh);
    for (int k = 0; k < 4; ++k)
        real(indexed("m_textureFraction", k), out.textureFractions[k]);
    real("m_propRadiusOffset", out.propRadiusOffset);
    colour("m_clearColour", out.clearColour);
    real("m_aspect", out.aspect);
    if (find("m_target"))
        if (const NodeReference* v = p.GetNodeReference(0))
            out.target = *v;
    // In a class without these keys, these fields keep their defaults.
    u8("m_switch", out.crossGenSwitch);
    u8("m_blendMode", out.blendMode);
    u8("m_alpha", out.alpha);
    u8("m_alphaOption", out.alphaOption);
    colour("m_colour", out.colour);
    u32("m_colourWriteMask", out.colourWriteMask);
    // Answers true for any non-null class, even when no key matched.
    return true;
}
