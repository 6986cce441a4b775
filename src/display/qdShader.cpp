// Shader records and constant tables: handles, register blocks, dirty ranges, binding and upload, the light
// fill, current shaders and overrides, the stock shaders and packaged shaders.
#include "display/qdShader.h"

#include "display/qdDevice_local.h"
#include "display/qdDisplayState.h"
#include "display/qdMatrix_local.h"
#include "display/qdRenderState.h"
#include "display/qdTransform.h"
#include "kernel/qkByteOrder.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "platform/gfx/plGfxDevice.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
// Register block shared by every vertex shader, four floats per register. Handles with blockKind 2
// index it by absolute register number. qdUploadShaderConstants sends only the part below the
// bound shader's firstMaterialRegister.
float g_implicit[QD_IMPLICIT_REGISTERS * 4];
// Half-open dirty range of g_implicit, in registers. It starts as the whole block, so the first
// upload sends every implicit register below the shader's material block. An empty range is kept
// as start above end.
uint16_t g_implicitStart = 0, g_implicitEnd = QD_IMPLICIT_REGISTERS;

// Indexed by built-in number, filled by qdCreateBuiltinShader. A slot stays null when its vertex
// program failed to build, and the pixel slot also stays null when its own program failed.
ShaderRecord* g_builtinVs[QD_BUILTIN_SHADERS];
ShaderRecord* g_builtinPs[QD_BUILTIN_SHADERS];
// "Current" is what qdApplyCurrentShaders will bind next; "bound" is what was last sent to the
// device. The two differ until the next bind.
ShaderRecord* g_currentVs = nullptr;
ShaderRecord* g_currentPs = nullptr;
ShaderRecord* g_boundVs = nullptr;
ShaderRecord* g_boundPs = nullptr;
// Pair used by qdSelectShadersForFormat for formats 0 and 44. qCreateStockShaders sets it to
// built-in 0, and FreeRecord nulls it when that record goes.
ShaderRecord* g_defaultVs = nullptr;
ShaderRecord* g_defaultPs = nullptr;
// Override nesting depth per stage. While it is non-zero, qdSelectShadersForFormat leaves that
// stage's current shader alone.
uint32_t g_overrideVs = 0, g_overridePs = 0;
// When non-zero, a pixel shader whose device program fails to build is kept as a record with
// device 0 instead of being refused.
uint32_t g_allowLowSpec = 0;
// New range blocks are stamped one below this, so they read as not yet filled for the current
// frame.
uint32_t g_frameSerial = 0;
// A set flag makes the next bind call the device even when the same record is already bound.
bool g_forceVs = false, g_forcePs = false;

std::vector<ShaderRecord*> g_shaderRecords; // every record, for closing and re-opening the device
std::vector<qdShaderLight> g_lights;
// Indexed by constant id minus 29 in qdFillMaterialShaderConstants: ids 29–40 map to slots 0–11,
// and the vectors serve ids 41–44.
Matrix44 g_shaderMatrices[12];
Vec4 g_shaderVectors[4];
// Layout written by qdSetShaderTime. Until it is called, only w is set, to 1.
float g_time[4] = {0.0f, 0.0f, 0.0f, 1.0f};
// Ambient as integers. It is multiplied by 1/127 when written, so 127 becomes 1.0.
int32_t g_ambient[3] = {};
// Matched by address, in the light fill, against the copies held in g_lights.
const qdShaderLight* g_shadowLight = nullptr;

// Grows the half-open range [start, end) to cover [from, to). After a clear, start is above end,
// so the first call sets both. Example: start 12, end 0, then Widen(2, 6) gives start 2, end 6.
void Widen(uint16_t& start, uint16_t& end, uint32_t from, uint32_t to)
{
    if (from < start)
        start = static_cast<uint16_t>(from);
    if (to > end)
        end = static_cast<uint16_t>(to);
}

// Flags, light maxima, handles and the register block from the constants.
void BuildHandles(ShaderRecord* s)
{
    // Flags, the bone count and the light maxima come from the constants' engine ids. An id the
    // record does not use leaves the matching maximum at its earlier value.
    s->boneCount = 0;
    for (const ShaderConstant& c : s->constants)
    {
        uint16_t id = c.id;
        if (id == 10)
            s->flags |= QD_SHF_ID10;
        if (id == 13 || (id >= 48 && id <= 55))
            s->flags |= QD_SHF_LIGHTS;
        if (id == 18)
            s->flags |= QD_SHF_ID18;
        if (id == 25)
            s->flags |= QD_SHF_ID25;
        if (id == 56)
        {
            s->flags |= QD_SHF_PALETTE;
            s->boneCount = c.elementCount;
        }
        // Set for any constant whose id is outside 0–6, 26, 27 and 47. It is checked per constant,
        // so a single such id sets it.
        if (!(id <= 6 || id == 26 || id == 27 || id == 47))
            s->flags |= QD_SHF_ENGINE_VALUES;
        if (id == 48)
            s->maxDirectional = c.elementCount;
        if (id == 50)
            s->maxPoint = c.elementCount;
        if (id == 52)
            s->maxSpot = c.elementCount;
    }
    const bool vertex = (s->flags & QD_SHF_VERTEX) != 0;
    // Vertex material registers start at register 8, or at 188 when a palette constant (id 56) is
    // present. Registers below that are implicit and shared. Pixel shaders have no implicit part,
    // so theirs start at 0.
    s->firstMaterialRegister = vertex ? ((s->flags & QD_SHF_PALETTE) ? 188 : 8) : 0;
    s->handles.clear();
    uint32_t last = s->firstMaterialRegister;
    // One handle per constant, in table order, so handle index equals constant index. Example:
    // firstMaterialRegister 8 and a material constant at register 12 with 2 elements of 4
    // registers give reg 4 and count 8, and last becomes 20. That makes blockSize 12, which is 48
    // floats.
    for (size_t i = 0; i < s->constants.size(); ++i)
    {
        const ShaderConstant& c = s->constants[i];
        ShaderConstantHandle h;
        // Points into s->constants, so that vector must not be resized once handles exist.
        h.constant = &c;
        h.index = static_cast<uint16_t>(i);
        h.count = static_cast<uint16_t>(c.elementCount * c.registersPerElement);
        // Implicit handles keep the absolute register number into g_implicit. Material handles
        // keep a register number relative to the start of the record's own block.
        if (c.flags & QD_SCF_IMPLICIT)
            h.blockKind = 2, h.reg = c.firstRegister;
        else
        {
            h.blockKind = 1;
            h.reg = static_cast<uint16_t>(c.firstRegister - s->firstMaterialRegister);
            last = std::max<uint32_t>(last, c.firstRegister + h.count);
        }
        s->handles.push_back(h);
    }
    // The block is sized only on the first build. A later rebuild keeps the existing registers and
    // size.
    if (!(s->flags & QD_SHF_BLOCK))
    {
        s->blockSize = static_cast<uint16_t>(last - s->firstMaterialRegister);
        s->registers.assign(static_cast<size_t>(s->blockSize) * 4, 0.0f);
        s->flags |= QD_SHF_BLOCK;
        // For a vertex record this also resets the shared implicit dirty range, dropping any
        // pending implicit changes.
        qdShaderClearDirty(s);
        if (vertex)
            g_implicitStart = std::min<uint16_t>(g_implicitStart, s->firstMaterialRegister);
    }
}

ShaderRecord* CreateRecord(plGfxShaderStage stage, const char* source, uint32_t size, const char* name,
                           const ShaderConstant* constants, uint32_t count)
{
    plGfxDevice* d = qdLiveDevice();
    // Needs a live device. The constant count is capped before the constant table is copied.
    if (!d || !source || count > QD_SHADER_MAX_CONSTANTS)
        return nullptr;
    auto* s = new (std::nothrow) ShaderRecord();
    if (!s)
        return nullptr;
    const bool vertex = stage == plGfxShaderStage::Vertex;
    s->type = static_cast<uint8_t>(vertex ? QD_RES_VERTEX_SHADER : QD_RES_PIXEL_SHADER);
    s->name = name;
    // Copied so the record owns them. Handles and the range block point into this vector.
    s->constants.assign(constants, constants + count);
    // The program text is kept so qdRecreateShaderDevices can rebuild the device program after a
    // reset.
    s->source.assign(source, source + size);
    s->flags = vertex ? 0x21 : 0x41;
    s->kind = vertex ? 2 : 1;
    char log[1024] = {};
    // On failure the device writes its message into log, and that message is printed below.
    s->device = d->CreateShader(stage, source, size, log, sizeof(log));
    // With low-spec allowed, only a pixel program failure is tolerated. The record then binds
    // device program 0.
    if (!s->device && !vertex && g_allowLowSpec)
        qkLog("qdCreateShaderRecord: pixel shader \"%s\" kept without a program: %s\n",
              name ? name : "<unknown>", log);
    else if (!s->device)
    {
        qkLog("qdCreateShaderRecord: %s shader \"%s\" failed: %s\n", vertex ? "vertex" : "pixel",
              name ? name : "<unknown>", log);
        delete s;
        return nullptr;
    }
    BuildHandles(s);
    // Listed so that invalidation, device release and recreation reach every record.
    g_shaderRecords.push_back(s);
    return s;
}

// Accepts null. The record is first detached from the current, bound and default slots, so no
// later bind or select uses a freed pointer.
void FreeRecord(ShaderRecord* s)
{
    if (!s)
        return;
    const bool vertex = (s->flags & QD_SHF_VERTEX) != 0;
    ShaderRecord*& current = vertex ? g_currentVs : g_currentPs;
    ShaderRecord*& bound = vertex ? g_boundVs : g_boundPs;
    plGfxDevice* d = qdLiveDevice();
    // Only the current slot that equals s is cleared, but the bound slot is always dropped. The
    // device is unbound, and the force flag makes the next bind reissue whatever comes next.
    if (current == s || bound == s)
    {
        if (current == s)
            current = nullptr;
        bound = nullptr;
        (vertex ? g_forceVs : g_forcePs) = true;
        if (d)
            vertex ? d->SetVertexShader(0) : d->SetPixelShader(0);
    }
    if (g_defaultVs == s)
        g_defaultVs = nullptr;
    if (g_defaultPs == s)
        g_defaultPs = nullptr;
    if (d && s->device)
        d->ReleaseShader(s->device);
    delete s->rangeBlock;
    g_shaderRecords.erase(std::remove(g_shaderRecords.begin(), g_shaderRecords.end(), s),
                          g_shaderRecords.end());
    if (g_shaderRecords.empty())
        std::vector<ShaderRecord*>().swap(g_shaderRecords); // the last record gives the storage back
    delete s;
}

// A null shader pops one override level and never goes below zero. With nest set and an override
// active, only the depth grows, and the return is 0 because the shader is not applied. Otherwise
// the depth restarts at 1 and the shader becomes current. Example: override A gives depth 1; a
// nested B gives 2 and A stays; two null calls take the depth to 1 and then 0.
int Override(ShaderRecord* shader, int pin, int nest, bool vertex)
{
    uint32_t& count = vertex ? g_overrideVs : g_overridePs;
    if (!shader)
    {
        if (count)
            --count;
        return 1;
    }
    if (nest && count)
    {
        ++count;
        return 0;
    }
    count = 1;
    vertex ? qdSetVertexShader(shader, pin) : qdSetPixelShader(shader, pin);
    return 1;
}

Matrix44 Transposed(const Matrix44& m)
{
    return qdm::Transpose(m);
}

// Writes one four-float vector at the first register of element n. Nothing is written for an
// unresolved handle or an element past the handle's registers: with 1 register per element and
// count 4, element 4 is skipped. Dirty marking is left to the caller.
void WriteVector(ShaderRecord* s, const ShaderConstantHandle& h, uint32_t element, const float* v)
{
    if (!h.blockKind || element * (h.constant ? h.constant->registersPerElement : 1) >= h.count)
        return;
    float* at = qdShaderConstantAddress(s, h);
    if (!at)
        return;
    std::memcpy(at + static_cast<size_t>(element) * h.constant->registersPerElement * 4, v, 16);
}
} // namespace

// ---- records ----

ShaderRecord* qdCreateVertexShaderRecord(const char* source, uint32_t size, const char* name,
                                         const ShaderConstant* constants, uint32_t count)
{
    return CreateRecord(plGfxShaderStage::Vertex, source, size, name, constants, count);
}

ShaderRecord* qdCreatePixelShaderRecord(const char* source, uint32_t size, const char* name,
                                        const ShaderConstant* constants, uint32_t count)
{
    return CreateRecord(plGfxShaderStage::Pixel, source, size, name, constants, count);
}

int qdReleaseVertexShader(ShaderRecord* shader)
{
    FreeRecord(shader);
    return 1;
}

int qdReleasePixelShader(ShaderRecord* shader)
{
    FreeRecord(shader);
    return 1;
}

// The pixel record is built only if the vertex record was. Each stage's five categories are
// consecutive runs of its constants: category counts {2,3,0,1,0} give starts 0, 2, 5, 5, 6.
void qdCreateBuiltinShader(uint32_t index)
{
    if (index >= QD_BUILTIN_SHADERS)
        return;
    ShaderConstant v[QD_SHADER_MAX_CONSTANTS], p[QD_SHADER_MAX_CONSTANTS];
    uint32_t nv = 0, np = 0;
    uint16_t vcat[5], pcat[5];
    qdBuildBuiltinShaderConstants(index, v, &nv, p, &np, vcat, pcat);
    const char* vs = qdBuiltinVertexSource(index);
    ShaderRecord* vr = qdCreateVertexShaderRecord(vs, static_cast<uint32_t>(std::strlen(vs)), "", v, nv);
    ShaderRecord* pr = nullptr;
    if (vr)
    {
        const char* ps = qdBuiltinPixelSource(index);
        pr = qdCreatePixelShaderRecord(ps, static_cast<uint32_t>(std::strlen(ps)), "", p, np);
        vr->major = pr ? 2 : 2;
        // Built-in 5 is marked as shader model 3, and the others as 2.
        if (index == 5)
            vr->major = 3;
    }
    uint16_t at = 0;
    for (int i = 0; i < 5; ++i)
    {
        if (vr)
            vr->categoryStart[i] = at, vr->categoryCount[i] = vcat[i];
        at = static_cast<uint16_t>(at + vcat[i]);
    }
    at = 0;
    for (int i = 0; i < 5; ++i)
    {
        if (pr)
            pr->categoryStart[i] = at, pr->categoryCount[i] = pcat[i];
        at = static_cast<uint16_t>(at + pcat[i]);
    }
    // Both calls accept null, so a failed build still leaves null slots and no range block.
    qdCreateShaderRangeBlock(vr);
    qdCreateShaderRangeBlock(pr);
    g_builtinVs[index] = vr;
    g_builtinPs[index] = pr;
}

void qCreateStockShaders()
{
    // Only missing built-ins are created, so a repeat call keeps the existing records.
    for (uint32_t i = 0; i < QD_BUILTIN_SHADERS; ++i)
        if (!g_builtinVs[i])
            qdCreateBuiltinShader(i);
    g_defaultVs = g_builtinVs[0];
    g_defaultPs = g_builtinPs[0];
    qdSetVertexShader(g_defaultVs, 0);
    qdSetPixelShader(g_defaultPs, 0);
    // Each null override lowers that stage's depth by one, and does nothing at zero.
    qdOverrideVertexShader(nullptr, 0, 0);
    qdOverridePixelShader(nullptr, 0, 0);
}

void qReleaseStockShaders()
{
    for (uint32_t i = 0; i < QD_BUILTIN_SHADERS; ++i)
    {
        // FreeRecord also clears the default pair, because it points at built-in 0.
        FreeRecord(g_builtinVs[i]);
        FreeRecord(g_builtinPs[i]);
        g_builtinVs[i] = g_builtinPs[i] = nullptr;
    }
    g_currentVs = g_currentPs = g_boundVs = g_boundPs = nullptr;
    g_overrideVs = g_overridePs = 0;
    qdReleaseBuiltinShaderSources();
}

ShaderRecord* qdGetBuiltinVertexShader(uint32_t index)
{
    return index < QD_BUILTIN_SHADERS ? g_builtinVs[index] : nullptr;
}

ShaderRecord* qdGetBuiltinPixelShader(uint32_t index)
{
    return index < QD_BUILTIN_SHADERS ? g_builtinPs[index] : nullptr;
}

// ---- current shaders ----

void qdSetVertexShader(ShaderRecord* shader, int pin)
{
    // Switching to a different record marks all of its constants dirty, so its next commit sends
    // the whole block. Re-setting the same record keeps its dirty state.
    if (shader && shader != g_currentVs)
        qdShaderMarkAllDirty(shader);
    g_currentVs = shader;
    // Pinning makes the next bind call the device even if this record is already bound. The bind
    // then clears the pin.
    if (pin && shader)
    {
        shader->flags |= QD_SHF_PINNED;
        g_forceVs = true;
    }
}

void qdSetPixelShader(ShaderRecord* shader, int pin)
{
    if (shader && shader != g_currentPs)
        qdShaderMarkAllDirty(shader);
    g_currentPs = shader;
    if (pin && shader)
    {
        shader->flags |= QD_SHF_PINNED;
        g_forcePs = true;
    }
}

ShaderRecord* qdGetVertexShader()
{
    return g_currentVs;
}

ShaderRecord* qdGetPixelShader()
{
    return g_currentPs;
}

int qdOverrideVertexShader(ShaderRecord* shader, int pin, int nest)
{
    return Override(shader, pin, nest, true);
}

int qdOverridePixelShader(ShaderRecord* shader, int pin, int nest)
{
    return Override(shader, pin, nest, false);
}

uint32_t qdVertexShaderOverrides()
{
    return g_overrideVs;
}

uint32_t qdPixelShaderOverrides()
{
    return g_overridePs;
}

// Maps a vertex format to a shader pair. Formats 2 and 40 choose a pair only when not indexed. Any
// format not listed, and those two when indexed, leave both stages unchanged. A stage with an
// active override is also left unchanged.
void qdSelectShadersForFormat(uint32_t format, bool indexed)
{
    int pair = -1;
    switch (format)
    {
    case 0:
    case 44:
        pair = 0;
        break;
    case 1:
        pair = 1;
        break;
    case 2:
        pair = indexed ? -1 : 6;
        break;
    case 3:
        pair = 2;
        break;
    case 5:
        pair = 3;
        break;
    case 7:
        pair = 4;
        break;
    case 40:
        pair = indexed ? -1 : 7;
        break;
    default:
        break;
    }
    if (pair < 0)
        return;
    // Pair 0 uses the default pair rather than the built-in slot 0.
    ShaderRecord* vs = pair == 0 ? g_defaultVs : g_builtinVs[pair];
    ShaderRecord* ps = pair == 0 ? g_defaultPs : g_builtinPs[pair];
    if (!g_overridePs)
        qdSetPixelShader(ps, 0);
    if (!g_overrideVs)
        qdSetVertexShader(vs, 0);
}

// ---- constants ----

void qdShaderFindConstant(ShaderConstantHandle* out, const ShaderRecord* s, const char* name, uint32_t hash)
{
    if (!out)
        return;
    *out = ShaderConstantHandle{};
    if (!s)
        return;
    // The hash is computed from the name only when no hash was passed, so a non-zero hash wins
    // over the name. The first handle in table order that matches is returned.
    if (name && !hash)
        hash = qkNameHash(name);
    for (const ShaderConstantHandle& h : s->handles)
        if (h.constant->nameHash == hash)
        {
            *out = h;
            return;
        }
}

void qdShaderFindConstantById(ShaderConstantHandle* out, const ShaderRecord* s, uint32_t id)
{
    if (!out)
        return;
    *out = ShaderConstantHandle{};
    if (!s)
        return;
    // Returns the first handle whose constant has this id. The light fill looks up 0xFFFF to get
    // an unresolved handle for slots a kind does not use.
    for (const ShaderConstantHandle& h : s->handles)
        if (h.constant->id == id)
        {
            *out = h;
            return;
        }
}

void qdShaderGetConstantHandle(ShaderConstantHandle* out, const ShaderRecord* s, uint32_t index)
{
    if (!out)
        return;
    *out = s && index < s->handles.size() ? s->handles[index] : ShaderConstantHandle{};
}

// Kind 2 resolves into g_implicit and kind 1 into the record's registers. The result is null when
// the handle's registers would run past the end. Example: reg 4 and count 8 against 48 floats
// gives (4+8)*4 = 48, which fits.
float* qdShaderConstantAddress(ShaderRecord* s, const ShaderConstantHandle& h)
{
    if (!s || !h.blockKind)
        return nullptr;
    if (h.blockKind == 2)
        return h.reg + h.count <= QD_IMPLICIT_REGISTERS ? &g_implicit[h.reg * 4] : nullptr;
    return static_cast<size_t>(h.reg + h.count) * 4 <= s->registers.size() ? &s->registers[h.reg * 4u]
                                                                           : nullptr;
}

void qdShaderConstantChanged(ShaderRecord* s, const ShaderConstantHandle& h)
{
    if (!s || !h.blockKind)
        return;
    // Bit index is taken modulo 32, so constants 32 and above share bits with lower ones. The mask
    // is only tested for non-zero at commit.
    s->dirtyMask |= 1u << (h.index % 32);
    // Implicit changes widen the shared range, while material changes widen this record's own
    // range.
    if (h.blockKind == 2)
        Widen(g_implicitStart, g_implicitEnd, h.reg, h.reg + h.count);
    else
        Widen(s->dirtyStart, s->dirtyEnd, h.reg, h.reg + h.count);
}

void qdSetShaderConstantFloat(ShaderRecord* s, const ShaderConstantHandle& h, float value)
{
    const float v[4] = {value, 0.0f, 0.0f, 0.0f};
    // Only material constants are written. The value goes in x, with y, z and w set to zero.
    if (h.blockKind != 1)
        return;
    if (float* at = qdShaderConstantAddress(s, h))
    {
        std::memcpy(at, v, 16);
        qdShaderConstantChanged(s, h);
    }
}

// Writes one register (four floats) even if the handle covers more, and only for material
// constants.
void qdSetShaderConstantVector(ShaderRecord* s, const ShaderConstantHandle& h, const float* values)
{
    if (h.blockKind != 1 || !values)
        return;
    if (float* at = qdShaderConstantAddress(s, h))
    {
        std::memcpy(at, values, 16);
        qdShaderConstantChanged(s, h);
    }
}

// Count is in registers of 16 bytes each and is clamped to the handle's size. This works for both
// implicit and material handles.
void qdSetShaderConstantArray(ShaderRecord* s, const ShaderConstantHandle& h, const float* data,
                              uint32_t count)
{
    float* at = qdShaderConstantAddress(s, h);
    if (!at || !data)
        return;
    std::memcpy(at, data, static_cast<size_t>(std::min<uint32_t>(count, h.count)) * 16);
    qdShaderConstantChanged(s, h);
}

// Needs at least 4 registers. The transpose is stored, so each register holds one column of m.
void qdSetShaderConstantMatrix(ShaderRecord* s, const ShaderConstantHandle& h, const Matrix44& m)
{
    float* at = qdShaderConstantAddress(s, h);
    if (!at || h.count < 4)
        return;
    Matrix44 t = Transposed(m);
    std::memcpy(at, &t.m[0][0], 64);
    qdShaderConstantChanged(s, h);
}

// Spans from the first constant's register to the end of the last constant in the category. This
// assumes the category's constants are in ascending register order. Example: first at register 20
// and last at 28 with 1 element of 4 registers gives first 20 and count 12. An empty category
// returns 0, the same value as a range starting at register 0.
uint32_t qdShaderCategoryRange(const ShaderRecord* s, uint32_t category, uint32_t* first, uint32_t* count)
{
    if (first)
        *first = 0;
    if (count)
        *count = 0;
    if (!s || category >= 5 || !s->categoryCount[category])
        return 0;
    const ShaderConstant& a = s->constants[s->categoryStart[category]];
    const ShaderConstant& b = s->constants[s->categoryStart[category] + s->categoryCount[category] - 1];
    uint32_t f = a.firstRegister, end = b.firstRegister + uint32_t(b.elementCount) * b.registersPerElement;
    if (first)
        *first = f;
    if (count)
        *count = end - f;
    return f;
}

uint32_t qdGetPassConstantRange(const ShaderRecord* shader, uint32_t passType, uint32_t* first,
                                uint32_t* span)
{
    return qdShaderCategoryRange(shader, passType, first, span);
}

void qdShaderMarkAllDirty(ShaderRecord* s)
{
    if (!s)
        return;
    size_t n = s->constants.size();
    // One bit per constant up to 32; the test avoids shifting a 32-bit value by 32. Example: 5
    // constants give 0x1F.
    s->dirtyMask = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    s->dirtyStart = 0;
    s->dirtyEnd = s->blockSize;
    // A vertex record also reopens the shared implicit range from register 0 up to at least its
    // own material start. Its first upload therefore sends every implicit register it reads.
    if (s->flags & QD_SHF_VERTEX)
    {
        g_implicitStart = 0;
        g_implicitEnd = std::max(g_implicitEnd, s->firstMaterialRegister);
    }
}

void qdShaderClearDirty(ShaderRecord* s)
{
    if (!s)
        return;
    s->dirtyMask = 0;
    // Marked empty as start = blockSize and end = 0, so the next Widen takes its range exactly.
    // Vertex records reset the shared implicit range the same way, measured from their material
    // start.
    s->dirtyStart = s->blockSize;
    s->dirtyEnd = 0;
    if (s->flags & QD_SHF_VERTEX)
    {
        g_implicitStart = s->firstMaterialRegister;
        g_implicitEnd = 0;
    }
}

void qdUploadShaderConstants(ShaderRecord* s)
{
    plGfxDevice* d = qdLiveDevice();
    if (!s || !d)
        return;
    if (s->flags & QD_SHF_VERTEX)
    {
        // Implicit registers are absolute and stop at this shader's material start. Material
        // registers are shifted up by that start. Example: firstMaterialRegister 8 and dirty range
        // 2–5 upload device registers 10–12, which is 3 registers.
        uint16_t end = std::min<uint16_t>(g_implicitEnd, s->firstMaterialRegister);
        if (end > g_implicitStart)
            d->SetVertexShaderConstantF(g_implicitStart, &g_implicit[g_implicitStart * 4],
                                        end - g_implicitStart);
        if (s->dirtyEnd > s->dirtyStart)
            d->SetVertexShaderConstantF(s->dirtyStart + s->firstMaterialRegister,
                                        &s->registers[s->dirtyStart * 4u], s->dirtyEnd - s->dirtyStart);
    }
    else if (s->dirtyEnd > s->dirtyStart)
        d->SetPixelShaderConstantF(s->dirtyStart, &s->registers[s->dirtyStart * 4u],
                                   s->dirtyEnd - s->dirtyStart);
}

void qdCommitShaderConstants(ShaderRecord* s)
{
    // Skipped when nothing was marked, so a clean record costs no device call. After the upload
    // the ranges are reset.
    if (s && !s->constants.empty() && s->dirtyMask)
    {
        qdUploadShaderConstants(s);
        qdShaderClearDirty(s);
    }
}

void qdFillMatrixConstants(ShaderRecord* s)
{
    if (!s)
        return;
    // The world matrix is used only in the 3D modes, or in the screen modes when the
    // world-in-screen state is on. Every other case uses identity.
    const TransformState& t = qdDisplay.transforms;
    Matrix44 wvpT;
    qdCurrentDrawMatrixT(wvpT);
    Matrix44 world = qdm::MakeIdentity();
    if (t.projectionMode == QD_PROJ_CAMERA_3D || t.projectionMode == QD_PROJ_MODE_3 ||
        ((t.projectionMode == QD_PROJ_SCREEN_2D || t.projectionMode == QD_PROJ_MODE_4) &&
         qdGetRenderStateValue(QD_RS_WORLD_IN_SCREEN, nullptr)))
        world = t.world;
    // Modes beyond QD_PROJ_MODE_4 leave both matrix constants as they were.
    if (t.projectionMode > QD_PROJ_MODE_4)
        return;
    ShaderConstantHandle h;
    qdShaderFindConstant(&h, s, "cWVP", 0);
    // The draw matrix comes already transposed, so it is copied as it is instead of going through
    // the matrix setter.
    if (float* at = qdShaderConstantAddress(s, h))
    {
        std::memcpy(at, &wvpT.m[0][0], 64);
        qdShaderConstantChanged(s, h);
    }
    qdShaderFindConstant(&h, s, "cObjectMatrix", 0);
    qdSetShaderConstantMatrix(s, h, world);
}

void qdFillLightConstants(ShaderRecord* s)
{
    if (!s)
        return;
    // 1/127, so a channel value of 127 becomes 1.0.
    constexpr float k = 0.007874016f;
    ShaderConstantHandle h;
    qdShaderFindConstantById(&h, s, 17);
    // Ambient (id 17) is written with w 1 here. The material fill writes it with w 0.
    if (h.blockKind == 1)
    {
        const float v[4] = {g_ambient[0] * k, g_ambient[1] * k, g_ambient[2] * k, 1.0f};
        qdSetShaderConstantVector(s, h, v);
    }
    if (!(s->flags & QD_SHF_LIGHTS))
        return;
    // With lighting off, no lights are gathered, but counts of zero and empty slots are still
    // written.
    const bool lit = qdGetRenderStateValue(QD_RS_LIGHTING, nullptr) != 0;
    const qdShaderLight* byKind[3][8] = {};
    uint32_t counts[3] = {};
    const uint16_t maxima[3] = {s->maxDirectional, s->maxPoint, s->maxSpot};
    // Kinds 1–3 go to the directional, point and spot lists in g_lights order. Each list is capped
    // at the shader's maximum and at 8, and extra lights are dropped. Example: lights dir, spot,
    // dir with maxDirectional 1 give counts {1, 0, 1}.
    for (const qdShaderLight& l : g_lights)
        if (lit && l.kind >= 1 && l.kind <= 3 && counts[l.kind - 1] < maxima[l.kind - 1] &&
            counts[l.kind - 1] < 8)
            byKind[l.kind - 1][counts[l.kind - 1]++] = &l;
    qdShaderFindConstantById(&h, s, 13);
    // x, y and z hold the per-kind counts and w their total.
    const float c[4] = {float(counts[0]), float(counts[1]), float(counts[2]),
                        float(counts[0] + counts[1] + counts[2])};
    qdSetShaderConstantVector(s, h, c);
    const float empty[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Constant ids per kind: directional and point have two arrays (position or direction, then
    // colour). Spot has position, direction, colour and a shadow factor.
    const uint16_t ids[3][4] = {{48, 49, 0, 0}, {50, 51, 0, 0}, {52, 53, 54, 55}};
    for (uint32_t kind = 0; kind < 3; ++kind)
    {
        ShaderConstantHandle hs[4];
        for (int i = 0; i < 4; ++i)
            qdShaderFindConstantById(&hs[i], s, ids[kind][i] ? ids[kind][i] : 0xFFFF);
        // Every slot up to the shader's maximum is written. Unused slots get (0, 0, 0, 1), so
        // lights from a previous draw do not linger.
        for (uint32_t n = 0; n < maxima[kind]; ++n)
        {
            const qdShaderLight* l = n < counts[kind] ? byKind[kind][n] : nullptr;
            // 1 only for the light matched as the shadow caster. It fills colour w for the
            // directional and point kinds.
            float shadow = l && l == g_shadowLight ? 1.0f : 0.0f;
            float colour[4] = {0, 0, 0, shadow};
            if (l)
                for (int i = 0; i < 3; ++i)
                    colour[i] = l->colour[i] * k;
            if (kind == 0)
            {
                // Reads four consecutive floats starting at direction.x; position is read the same
                // way below.
                WriteVector(s, hs[0], n, l ? &l->direction.x : empty);
                WriteVector(s, hs[1], n, l ? colour : empty);
            }
            else if (kind == 1)
            {
                WriteVector(s, hs[0], n, l ? &l->position.x : empty);
                WriteVector(s, hs[1], n, l ? colour : empty);
            }
            else
            {
                float dir[4] = {0, 0, 0, 0};
                // The spot direction carries the inner cone in w.
                if (l)
                    dir[0] = l->direction.x, dir[1] = l->direction.y, dir[2] = l->direction.z,
                    dir[3] = l->innerCone;
                // Colour w becomes 1/(outer − inner), or 1000 when inner is not below outer.
                // Example: inner 0.2 and outer 0.7 give 2.
                if (l)
                    colour[3] = l->innerCone >= l->outerCone ? 1000.0f : 1.0f / (l->outerCone - l->innerCone);
                const float shadows[4] = {shadow, 0, 0, 0};
                WriteVector(s, hs[0], n, l ? &l->position.x : empty);
                WriteVector(s, hs[1], n, l ? dir : empty);
                WriteVector(s, hs[2], n, l ? colour : empty);
                WriteVector(s, hs[3], n, l ? shadows : empty);
            }
        }
        // Each handle is marked once after all of its slots are written. Unresolved handles are
        // ignored.
        for (const ShaderConstantHandle& x : hs)
            qdShaderConstantChanged(s, x);
    }
}

void qdBindVertexShader(ShaderRecord* s, const Matrix44* objectWvp, const Matrix44* objectWorld)
{
    plGfxDevice* d = qdLiveDevice();
    // Null unbinds, calling the device only when forced or when something was bound.
    if (!s)
    {
        if (d && (g_forceVs || g_boundVs))
            d->SetVertexShader(0);
        g_boundVs = nullptr;
        g_forceVs = false;
        return;
    }
    bool set = false;
    // The device is called when forced, when the record differs from the bound one, or when it is
    // pinned. The pin is used up here.
    if (g_forceVs || s != g_boundVs || (s->flags & QD_SHF_PINNED))
    {
        if (d)
            d->SetVertexShader(s->device);
        g_boundVs = s;
        s->flags &= static_cast<uint16_t>(~QD_SHF_PINNED);
        set = true;
    }
    // Only the low 16 bits of the transform serial are compared against the record's stamp.
    const uint16_t serial = static_cast<uint16_t>(qdDisplay.transforms.transformSerial);
    // Matrices passed per object are written on every call, with identity as world when none is
    // given. Otherwise the matrix fill runs only after a rebind or a transform change.
    if (objectWvp)
    {
        ShaderConstantHandle h;
        qdShaderFindConstant(&h, s, "cWVP", 0);
        qdSetShaderConstantMatrix(s, h, *objectWvp);
        qdShaderFindConstant(&h, s, "cObjectMatrix", 0);
        qdSetShaderConstantMatrix(s, h, objectWorld ? *objectWorld : qdm::MakeIdentity());
    }
    else if (set || s->matrixStamp != serial)
    {
        qdFillMatrixConstants(s);
        s->matrixStamp = serial;
    }
    // Lights are refilled on every bind unless the record opts out.
    if (!(s->flags & QD_SHF_NO_LIGHTS))
        qdFillLightConstants(s);
    qdCommitShaderConstants(s);
    g_forceVs = false;
}

// Unbinds and rebinds by the same rules as the vertex stage. No matrices or lights are filled
// here; constants already set on the record are committed.
void qdBindPixelShader(ShaderRecord* s)
{
    plGfxDevice* d = qdLiveDevice();
    if (!s)
    {
        if (d && (g_forcePs || g_boundPs))
            d->SetPixelShader(0);
        g_boundPs = nullptr;
        g_forcePs = false;
        return;
    }
    if (g_forcePs || s != g_boundPs || (s->flags & QD_SHF_PINNED))
    {
        if (d)
            d->SetPixelShader(s->device);
        g_boundPs = s;
        s->flags &= static_cast<uint16_t>(~QD_SHF_PINNED);
    }
    qdCommitShaderConstants(s);
    g_forcePs = false;
}

void qdApplyCurrentShaders()
{
    // Vertex stage first, then pixel.
    qdBindVertexShader(g_currentVs, nullptr, nullptr);
    qdBindPixelShader(g_currentPs);
}

void qdSetShaderLights(const qdShaderLight* lights, uint32_t count)
{
    // Stores copies of the lights, so the caller's array may go away afterwards. A null pointer
    // empties the list whatever the count.
    g_lights.assign(lights, lights + (lights ? count : 0));
}

void qdSetAmbientColour(int32_t red, int32_t green, int32_t blue)
{
    g_ambient[0] = red, g_ambient[1] = green, g_ambient[2] = blue;
}

void qdSetShadowCastingLight(const qdShaderLight* light)
{
    g_shadowLight = light;
}

// The next bind of each stage calls the device, and every record sends its whole constant block.
void qdInvalidateShaderBindings()
{
    g_boundVs = g_boundPs = nullptr;
    g_forceVs = g_forcePs = true;
    for (ShaderRecord* s : g_shaderRecords)
        qdShaderMarkAllDirty(s);
}

// Only the device programs go. Records, constants and source stay, for qdRecreateShaderDevices.
void qdReleaseShaderDevices()
{
    plGfxDevice* d = qdLiveDevice();
    for (ShaderRecord* s : g_shaderRecords)
    {
        if (d && s->device)
            d->ReleaseShader(s->device);
        s->device = 0;
    }
    g_boundVs = g_boundPs = nullptr;
    g_forceVs = g_forcePs = true;
}

void qdRecreateShaderDevices()
{
    plGfxDevice* d = qdLiveDevice();
    // Rebuilt from the stored source with no log buffer. A record that fails stays at device 0 and
    // is retried on the next call. Rebuilt records are marked all dirty so their constants are
    // sent again.
    for (ShaderRecord* s : g_shaderRecords)
        if (d && !s->device)
        {
            const bool vertex = (s->flags & QD_SHF_VERTEX) != 0;
            s->device =
                d->CreateShader(vertex ? plGfxShaderStage::Vertex : plGfxShaderStage::Pixel, s->source.data(),
                                static_cast<uint32_t>(s->source.size()), nullptr, 0);
            qdShaderMarkAllDirty(s);
        }
}

const float* qdImplicitRegisters()
{
    return g_implicit;
}

// Matrices become identity and vectors (0, 0, 0, 1). The implicit block is zeroed with its full
// range dirty, and both stages are forced to rebind.
void qdInitShaderConstants()
{
    for (Matrix44& m : g_shaderMatrices)
        m = qdm::MakeIdentity();
    for (Vec4& v : g_shaderVectors)
        v = {0.0f, 0.0f, 0.0f, 1.0f};
    std::memset(g_implicit, 0, sizeof(g_implicit));
    g_implicitStart = 0;
    g_implicitEnd = QD_IMPLICIT_REGISTERS;
    g_shadowLight = nullptr;
    std::vector<qdShaderLight>().swap(g_lights); // the storage goes back, not only the count
    g_forceVs = g_forcePs = true;
    g_boundVs = g_boundPs = nullptr;
}

// ---- packaged shaders ----

namespace
{
struct KeyId
{
    const char* key;
    uint16_t id;
};
// Engine ids assigned to packaged constants by name hash. Each key is hashed again for every
// constant in qdFixupShaderResource.
const KeyId kResourceIds[] = {
    {"bAmbientLight", 17},           {"bLightCounts", 13},        {"DirectionalLightDirections", 48},
    {"DirectionalLightColours", 49}, {"PointLightPositions", 50}, {"PointLightColours", 51},
    {"SpotLightPositions", 52},      {"SpotLightDirections", 53}, {"SpotLightColours", 54},
    {"SpotLightShadowFactors", 55},  {"cBoneMatrix", 56},
};

// The entry size comes from the package. Refusals are logged with the entry's name hash; on
// success *keep is set to 0 when it is given.
QkResourceRecord* LoadShader(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* data,
                             int type)
{
    uint32_t size = qkResourceEntrySize(package, data);
    ShaderRecord* s = qdFixupShaderResource(type, static_cast<const uint8_t*>(data), size);
    if (!s)
    {
        qkLog("qdFixupShaderResource: shader 0x%08X refused\n", nameHash);
        return nullptr;
    }
    if (keep)
        *keep = 0;
    return s;
}

QkResourceRecord* LoadVertexShader(QkPackage* p, const char* e, uint32_t h, int* k, void* d)
{
    return LoadShader(p, e, h, k, d, QD_RES_VERTEX_SHADER);
}

QkResourceRecord* LoadPixelShader(QkPackage* p, const char* e, uint32_t h, int* k, void* d)
{
    return LoadShader(p, e, h, k, d, QD_RES_PIXEL_SHADER);
}

// The release handler for both shader types.
int ReleaseShaderEntry(QkResourceRecord* r)
{
    FreeRecord(static_cast<ShaderRecord*>(r));
    return 1;
}
} // namespace

// Checks a packaged image before any use. The header is at least 128 bytes, with the name offset
// at 28, the constant table at 52 with its 16-bit count at 60, the flags at 84, the model at
// 86–87, the code offset and size at 88 and 92, and category starts and counts at 96 and 106.
ShaderRecord* qdFixupShaderResource(int type, const uint8_t* image, uint32_t size)
{
    const bool vertex = type == QD_RES_VERTEX_SHADER;
    const char* fault = nullptr;
    uint32_t constantsAt = 0, count = 0, codeAt = 0, codeSize = 0, nameAt = 0;
    if (!image || size < 128)
        fault = "header";
    else
    {
        nameAt = qkLoadU32(image + 28);
        constantsAt = qkLoadU32(image + 52);
        count = qkLoadU16(image + 60);
        codeAt = qkLoadU32(image + 88);
        codeSize = qkLoadU32(image + 92);
        // The table holds count entries of 48 bytes that lie past the header and inside the image.
        // constantsAt ≤ size is tested first, so the subtraction cannot wrap.
        if (count > QD_SHADER_MAX_CONSTANTS ||
            (count && (constantsAt < 128 || constantsAt > size || 48ull * count > size - constantsAt)))
            fault = "constants";
        else if (codeAt < 128 || codeAt > size || codeSize == 0 || codeSize >= size - codeAt ||
                 image[codeAt + codeSize] != 0 || std::memchr(image + codeAt, 0, codeSize))
            fault = "program text";
        else if (nameAt && (nameAt >= size || !std::memchr(image + nameAt, 0, size - nameAt)))
            fault = "name";
    }
    std::vector<ShaderConstant> constants(count);
    const uint32_t registers = vertex ? PL_GFX_VS_REGISTERS : PL_GFX_PS_REGISTERS;
    for (uint32_t i = 0; !fault && i < count; ++i)
    {
        ShaderConstant& c = constants[i];
        // The 48-byte entry is copied as it stands. Its name is then cut to 31 characters, and its
        // hash is read from byte 32 of the entry.
        std::memcpy(&c, image + constantsAt + 48 * i, 48);
        c.name[31] = 0;
        c.nameHash = qkLoadU32(image + constantsAt + 48 * i + 32);
        // Each constant must fit the stage's register count and have non-zero element and register
        // sizes. Pixel constants cannot be implicit, and vertex material constants must start at
        // register 8 or above.
        if (static_cast<uint32_t>(c.firstRegister) + uint32_t(c.elementCount) * c.registersPerElement > registers ||
            c.elementCount == 0 || c.registersPerElement == 0 || (!vertex && (c.flags & QD_SCF_IMPLICIT)) ||
            (vertex && !(c.flags & QD_SCF_IMPLICIT) && c.firstRegister < 8))
            fault = "registers";
        for (const KeyId& k : kResourceIds)
            if (c.nameHash == qkNameHash(k.key))
                c.id = k.id;
    }
    if (fault)
    {
        qkLog("qdFixupShaderResource: %s shader refused (%s)\n", vertex ? "vertex" : "pixel", fault);
        return nullptr;
    }
    const uint32_t deviceMajor =
        vertex ? qdDisplay.capabilities.vertexShaderMajor : qdDisplay.capabilities.pixelShaderMajor;
    // Only the major model is compared with the device.
    if (image[86] > deviceMajor)
    {
        qkLog("qdFixupShaderResource: shader model %u.%u refused, the device has %u\n", image[86], image[87],
              deviceMajor);
        return nullptr;
    }
    const char* name = nameAt ? reinterpret_cast<const char*>(image + nameAt) : nullptr;
    // The name passed to CreateRecord is null, so it names nothing in CreateRecord's logs.
    ShaderRecord* s = CreateRecord(vertex ? plGfxShaderStage::Vertex : plGfxShaderStage::Pixel,
                                   reinterpret_cast<const char*>(image + codeAt), codeSize, nullptr,
                                   constants.data(), count);
    if (!s)
    {
        qkLog("qdFixupShaderResource: shader \"%s\" refused\n", name ? name : "<unknown>");
        return nullptr;
    }
    // Only the NO_LIGHTS and SKINNED_ALT bits come from the image, and the BUILTIN bit is cleared.
    s->flags |= static_cast<uint16_t>(qkLoadU16(image + 84) & (QD_SHF_NO_LIGHTS | QD_SHF_SKINNED_ALT));
    s->flags &= static_cast<uint16_t>(~QD_SHF_BUILTIN);
    s->major = image[86];
    s->minor = image[87];
    // Category starts are clamped to the constant count, and counts to what remains. Example:
    // count 10 with a start of 12 gives start 10 and count 0.
    for (int i = 0; i < 5; ++i)
    {
        s->categoryStart[i] = std::min<uint16_t>(qkLoadU16(image + 96 + 2 * i), static_cast<uint16_t>(count));
        s->categoryCount[i] = std::min<uint16_t>(qkLoadU16(image + 106 + 2 * i),
                                                 static_cast<uint16_t>(count - s->categoryStart[i]));
    }
    qdCreateShaderRangeBlock(s);
    return s;
}

void qdRegisterShaderHandlers()
{
    qkSetResourceLoadHandler(QD_RES_VERTEX_SHADER, LoadVertexShader);
    qkSetResourceReleaseHandler(QD_RES_VERTEX_SHADER, ReleaseShaderEntry);
    qkSetResourceLoadHandler(QD_RES_PIXEL_SHADER, LoadPixelShader);
    qkSetResourceReleaseHandler(QD_RES_PIXEL_SHADER, ReleaseShaderEntry);
}

// Only the load handlers are cleared. The release handlers stay set.
void qdUnregisterShaderHandlers()
{
    qkSetResourceLoadHandler(QD_RES_VERTEX_SHADER, nullptr);
    qkSetResourceLoadHandler(QD_RES_PIXEL_SHADER, nullptr);
}

namespace
{
// The ids that qdFillShaderRangeBlock writes from a view.
bool IsViewId(uint16_t id)
{
    return id == 9 || id == 12 || (id >= 22 && id <= 24) || id == 28 || id == 57 || id == 58;
}
} // namespace

void qdCreateShaderRangeBlock(ShaderRecord* s)
{
    // Built once per record, from category 1 only. It is skipped when that category is empty or
    // its registers do not fit the stage's limit.
    if (!s || s->rangeBlock || !s->categoryCount[1])
        return;
    uint32_t first = 0, count = 0;
    qdShaderCategoryRange(s, 1, &first, &count);
    const uint32_t limit = (s->flags & QD_SHF_VERTEX) ? PL_GFX_VS_REGISTERS : PL_GFX_PS_REGISTERS;
    if (first >= limit || count > limit - first)
        return; // out-of-order registers: nothing the renderer could fill
    auto* b = new (std::nothrow) ShaderRangeBlock();
    if (!b)
        return;
    b->firstRegister = static_cast<uint16_t>(first);
    b->registerCount = static_cast<uint16_t>(count);
    b->registers.assign(static_cast<size_t>(count) * 4, 0.0f);
    // Points into s->constants, relying on that vector never being resized.
    b->constants = &s->constants[s->categoryStart[1]];
    b->constantCount = s->categoryCount[1];
    uint32_t lo = UINT32_MAX, hi = 0;
    // The filled span runs from the first view id to the last. Constants inside the span with
    // other ids are passed over by the fill's switch.
    for (uint32_t i = 0; i < b->constantCount; ++i)
    {
        if (IsViewId(b->constants[i].id))
        {
            lo = std::min(lo, i), hi = i + 1;
            b->flags |= QD_SRB_VIEW_VALUES;
        }
        else if (b->constants[i].id)
            b->flags |= QD_SRB_OTHER_VALUES;
    }
    if (lo != UINT32_MAX)
        b->filledFirst = static_cast<uint16_t>(lo), b->filledCount = static_cast<uint16_t>(hi - lo);
    // Stamped one below the current frame serial, so the block reads as stale until it is first
    // filled.
    b->frameSerial = g_frameSerial - 1;
    s->rangeBlock = b;
}

void qdFillShaderRangeBlock(ShaderRangeBlock* b, const qdShaderView& view)
{
    if (!b)
        return;
    for (uint32_t i = b->filledFirst; i < static_cast<uint32_t>(b->filledFirst) + b->filledCount; ++i)
    {
        const ShaderConstant& c = b->constants[i];
        const uint32_t registers = static_cast<uint32_t>(c.elementCount) * c.registersPerElement;
        // Constants whose registers fall outside the block are skipped.
        if (c.firstRegister < b->firstRegister ||
            c.firstRegister - b->firstRegister + registers > b->registerCount)
            continue;
        float* at = b->registers.data() + static_cast<size_t>(c.firstRegister - b->firstRegister) * 4;
        auto matrix = [&](const Matrix44& m)
        {
            // Matrices need 4 registers and are stored transposed, like the record setters.
            if (registers < 4)
                return;
            const Matrix44 t = Transposed(m);
            std::memcpy(at, &t.m[0][0], 64);
        };
        switch (c.id)
        {
        case 9:
            matrix(view.view);
            break;
        case 12:
            std::memcpy(at, &view.cameraPosition, 16);
            break;
        case 22:
            matrix(view.viewProjection);
            break;
        case 23:
            matrix(view.inverseView);
            break;
        case 24:
            matrix(view.inverseViewProjection);
            break;
        case 28:
            std::memcpy(at, view.time, 16);
            break;
        case 57:
        case 58:
        {
            // Ids 57 and 58 take two floats and pad the rest of the register with zeros.
            const float* two = c.id == 57 ? view.value57 : view.value58;
            const float v[4] = {two[0], two[1], 0.0f, 0.0f};
            std::memcpy(at, v, 16);
            break;
        }
        default:
            break;
        }
    }
    // Records which view serial the registers were filled from.
    b->frameSerial = view.serial;
}

void qdSetShaderFrameSerial(uint32_t serial)
{
    g_frameSerial = serial;
}

void qdSetAllowLowSpec(uint32_t allow)
{
    g_allowLowSpec = allow;
}

void qdCreateGreyscaleShader(uint32_t displayOptions)
{
    // Builds no shader; it only logs when option bit 0x2 is set.
    if (displayOptions & 0x2)
        qkLog("qdCreateGreyscaleShader: greyscale output is not supported\n");
}

void qdReleaseGreyscaleShader() {}

void qdSetShaderTime(float seconds, float scale)
{
    if (scale == 0.0f)
        scale = 1.0f;
    // Stored as milliseconds, seconds, milliseconds / scale and 1 / scale. A scale of 0 counts as
    // 1. Example: 2 s with scale 4 give (2000, 2, 500, 0.25).
    const float t = seconds * 1000.0f;
    g_time[0] = t;
    g_time[1] = t / 1000.0f;
    g_time[2] = t / scale;
    g_time[3] = 1.0f / scale;
}

void qdSetShaderMatrix(uint32_t index, const Matrix44& m)
{
    // An index of 12 or more is ignored.
    if (index < 12)
        g_shaderMatrices[index] = m;
}

void qdSetShaderVector(uint32_t index, const Vec4& v)
{
    // An index of 4 or more is ignored.
    if (index < 4)
        g_shaderVectors[index] = v;
}

// Fills the record's material constants from their ids; implicit constants are left alone. Lights
// follow when the record has light constants.
void qdFillMaterialShaderConstants(ShaderRecord* s, uint32_t materialIndex, const Matrix44& object)
{
    if (!s)
        return;
    const TransformState& t = qdDisplay.transforms;
    constexpr float k127 = 0.007874016f, k255 = 0.003921569f;
    for (const ShaderConstantHandle& h : s->handles)
    {
        if (h.blockKind != 1)
            continue;
        const uint16_t id = h.constant->id;
        auto vec = [&](float x, float y, float z, float w)
        {
            const float v[4] = {x, y, z, w};
            qdSetShaderConstantVector(s, h, v);
        };
        switch (id)
        {
        case 9:
            qdSetShaderConstantMatrix(s, h, t.view);
            break;
        case 10:
            vec(static_cast<float>(materialIndex), 0.0f, 1.0f, 1.0f);
            break;
        case 11:
        {
            Vec4 c = t.cameraPosition;
            // When the world is not identity, the camera is moved into object space by the inverse
            // of the object matrix.
            if (!t.worldIsIdentity)
                c = qdm::Transform({c.x, c.y, c.z, 1.0f}, qdm::InverseAffine(object));
            vec(c.x, c.y, c.z, 1.0f);
            break;
        }
        case 12:
            vec(t.cameraPosition.x, t.cameraPosition.y, t.cameraPosition.z, t.cameraPosition.w);
            break;
        case 17:
            vec(g_ambient[0] * k127, g_ambient[1] * k127, g_ambient[2] * k127, 0.0f);
            break;
        case 19:
            vec(t.nearDistance, t.farDistance, 0.0f, 0.0f);
            break;
        case 20:
            // The w component is 1 only while the fog render state is on.
            vec(qdDisplay.fogStart, qdDisplay.fogEnd, qdDisplay.fogInvRange,
                qdGetRenderStateValue(QD_RS_FOG, nullptr) ? 1.0f : 0.0f);
            break;
        case 21:
            // Only the low byte of each fog channel is used, scaled by 1/255.
            vec((qdDisplay.fogColour[0] & 0xFF) * k255, (qdDisplay.fogColour[1] & 0xFF) * k255,
                (qdDisplay.fogColour[2] & 0xFF) * k255, 1.0f);
            break;
        case 22:
            qdSetShaderConstantMatrix(s, h, t.viewProjection);
            break;
        case 23:
            qdSetShaderConstantMatrix(s, h, qdm::InverseAffine(t.view));
            break;
        case 25:
            qdSetShaderConstantMatrix(s, h, qdm::Mul(object, t.screenMatrix));
            break;
        case 28:
            qdSetShaderConstantVector(s, h, g_time);
            break;
        case 45:
        {
            float* at = qdShaderConstantAddress(s, h);
            if (at)
            {
                // Zeroes up to 7 registers of the constant.
                std::memset(at, 0, static_cast<size_t>(std::min<uint16_t>(h.count, 7)) * 16);
                qdShaderConstantChanged(s, h);
            }
            break;
        }
        default:
            // Ids 29–36 combine the object matrix with shader matrices 0–7. Ids 37–40 use shader
            // matrices 8–11 without the object matrix, and ids 41–44 write vectors 0–3. Example:
            // id 31 gives object × matrix 2, and id 38 gives matrix 9.
            if (id >= 29 && id <= 36)
                qdSetShaderConstantMatrix(s, h, qdm::Mul(object, g_shaderMatrices[id - 29]));
            else if (id >= 37 && id <= 40)
                qdSetShaderConstantMatrix(s, h, g_shaderMatrices[id - 29]);
            else if (id >= 41 && id <= 44)
                qdSetShaderConstantVector(s, h, &g_shaderVectors[id - 41].x);
            break;
        }
    }
    if (s->flags & QD_SHF_LIGHTS)
        qdFillLightConstants(s);
}
