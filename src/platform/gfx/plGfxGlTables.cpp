// Tables of the OpenGL device: the mappings of device states to GL.
#include "platform/gfx/plGfxGl_local.h"

#include <dlfcn.h>
#include <link.h>

// Values not listed, including the always case, become GL_ALWAYS.
GLenum plGlCompare(uint32_t v)
{
    switch (v)
    {
    case PL_GFX_CMP_NEVER:
        return GL_NEVER;
    case PL_GFX_CMP_LESS:
        return GL_LESS;
    case PL_GFX_CMP_EQUAL:
        return GL_EQUAL;
    case PL_GFX_CMP_LESSEQUAL:
        return GL_LEQUAL;
    case PL_GFX_CMP_GREATER:
        return GL_GREATER;
    case PL_GFX_CMP_NOTEQUAL:
        return GL_NOTEQUAL;
    case PL_GFX_CMP_GREATEREQUAL:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

// Values not listed become GL_ONE.
GLenum plGlBlend(uint32_t v)
{
    switch (v)
    {
    case PL_GFX_BLEND_ZERO:
        return GL_ZERO;
    case PL_GFX_BLEND_SRCCOLOR:
        return GL_SRC_COLOR;
    case PL_GFX_BLEND_INVSRCCOLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case PL_GFX_BLEND_SRCALPHA:
        return GL_SRC_ALPHA;
    case PL_GFX_BLEND_INVSRCALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case PL_GFX_BLEND_DESTALPHA:
        return GL_DST_ALPHA;
    case PL_GFX_BLEND_INVDESTALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case PL_GFX_BLEND_DESTCOLOR:
        return GL_DST_COLOR;
    case PL_GFX_BLEND_INVDESTCOLOR:
        return GL_ONE_MINUS_DST_COLOR;
    default:
        return GL_ONE;
    }
}

// The saturating operations map to GL_INCR and GL_DECR, which clamp, while plain INCR and DECR map
// to the wrapping forms. With an 8-bit stencil value of 255, INCRSAT stays at 255 and INCR wraps
// to 0. Anything not listed keeps the value.
GLenum plGlStencilOp(uint32_t v)
{
    switch (v)
    {
    case PL_GFX_STENCILOP_ZERO:
        return GL_ZERO;
    case PL_GFX_STENCILOP_REPLACE:
        return GL_REPLACE;
    case PL_GFX_STENCILOP_INCRSAT:
        return GL_INCR;
    case PL_GFX_STENCILOP_DECRSAT:
        return GL_DECR;
    case PL_GFX_STENCILOP_INVERT:
        return GL_INVERT;
    case PL_GFX_STENCILOP_INCR:
        return GL_INCR_WRAP;
    case PL_GFX_STENCILOP_DECR:
        return GL_DECR_WRAP;
    default:
        return GL_KEEP;
    }
}

GLenum plGlPrimitive(plGfxPrimitive p)
{
    switch (p)
    {
    case plGfxPrimitive::PointList:
        return GL_POINTS;
    case plGfxPrimitive::LineList:
        return GL_LINES;
    case plGfxPrimitive::LineStrip:
        return GL_LINE_STRIP;
    case plGfxPrimitive::TriangleList:
        return GL_TRIANGLES;
    case plGfxPrimitive::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    case plGfxPrimitive::TriangleFan:
        return GL_TRIANGLE_FAN;
    }
    // Reached only for values outside the enumerators the switch lists.
    return GL_POINTS;
}

// Returns the size, type and normalised flag for glVertexAttribPointer. For Color, GL_BGRA as the
// size makes a packed ARGB dword reach the shader as RGBA in 0..1.
plGlAttribFormat plGlDeclFormat(plGfxDeclType t)
{
    switch (t)
    {
    case plGfxDeclType::Float1:
        return {1, GL_FLOAT, GL_FALSE};
    case plGfxDeclType::Float2:
        return {2, GL_FLOAT, GL_FALSE};
    case plGfxDeclType::Float3:
        return {3, GL_FLOAT, GL_FALSE};
    case plGfxDeclType::Float4:
        return {4, GL_FLOAT, GL_FALSE};
    case plGfxDeclType::Color:
        return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    case plGfxDeclType::UByte4:
        return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case plGfxDeclType::Short2:
        return {2, GL_SHORT, GL_FALSE};
    case plGfxDeclType::Short4:
        return {4, GL_SHORT, GL_FALSE};
    case plGfxDeclType::UByte4N:
        return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case plGfxDeclType::Short2N:
        return {2, GL_SHORT, GL_TRUE};
    case plGfxDeclType::Short4N:
        return {4, GL_SHORT, GL_TRUE};
    case plGfxDeclType::UShort2N:
        return {2, GL_UNSIGNED_SHORT, GL_TRUE};
    case plGfxDeclType::UShort4N:
        return {4, GL_UNSIGNED_SHORT, GL_TRUE};
    // The packed 10-10-10-2 types are only accepted with a size of 4.
    case plGfxDeclType::UDec3:
        return {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE};
    case plGfxDeclType::Dec3N:
        return {4, GL_INT_2_10_10_10_REV, GL_TRUE};
    case plGfxDeclType::Float16x2:
        return {2, GL_HALF_FLOAT, GL_FALSE};
    case plGfxDeclType::Float16x4:
        return {4, GL_HALF_FLOAT, GL_FALSE};
    // A size of 0 is returned for types not listed.
    default:
        return {0, GL_FLOAT, GL_FALSE};
    }
}

// Position goes to 0, Normal to 1, Color 0–1 to 2–3 and TexCoord 0–11 to 4–15. Anything else gives
// -1. For example, TexCoord index 3 gives 7, and Color index 2 gives -1.
int plGlAttribLocation(const plGfxVertexElement& e)
{
    switch (e.usage)
    {
    case plGfxDeclUsage::Position:
        return 0;
    case plGfxDeclUsage::Normal:
        return 1;
    case plGfxDeclUsage::Color:
        return e.usageIndex < 2 ? 2 + e.usageIndex : -1;
    case plGfxDeclUsage::TexCoord:
        return e.usageIndex < 12 ? 4 + e.usageIndex : -1;
    }
    return -1;
}

// The GL driver keeps its allocations in its own globals; pinning the loaded driver libraries keeps
// them mapped after SDL lets go of GL, so that they stay reachable (and leak checks stay quiet).
void plGlPinLoadedLibraries()
{
    // The static flag makes the pinning run once per process.
    static bool pinned = false;
    if (pinned)
        return;
    pinned = true;
    // dl_iterate_phdr calls the lambda for each loaded object. Returning 0 lets the walk continue.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*)
        {
            // The main program's entry has an empty name and is skipped. RTLD_NOLOAD only returns
            // a handle for an object already loaded, and RTLD_NODELETE keeps it mapped after later
            // dlclose calls. The handle itself is not kept.
            if (info->dlpi_name && info->dlpi_name[0])
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
