// The null device's textures, samplers and programs: levels and sources kept in memory, every call recorded.
#include "platform/gfx/plGfxNullDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// Scans every object slot and adds one for each whose kind is Texture; the bool converts to 0 or
// 1, so n ends as the count.
uint32_t plGfxNullDevice::LiveTextureCount() const
{
    uint32_t n = 0;
    for (const Object& o : m_objects)
        n += o.kind == Object::Texture;
    return n;
}

// Levels are stored face by face, each face holding all its levels, so a level's bytes are at face
// * levels + level: for a cube with 3 levels, face 2 level 1 is entry 7. An unknown handle, a
// handle of another kind, or a face or level out of range gives null.
const std::vector<uint8_t>* plGfxNullDevice::TextureData(plGfxHandle texture, uint32_t face,
                                                         uint32_t level) const
{
    const Object* o = Find(texture);
    if (!o || o->kind != Object::Texture || face >= plGfxFaceCount(o->texture) || level >= o->texture.levels)
        return nullptr;
    return &o->levels[face * o->texture.levels + level];
}

const plGfxTextureDesc* plGfxNullDevice::TextureDesc(plGfxHandle texture) const
{
    const Object* o = Find(texture);
    return o && o->kind == Object::Texture ? &o->texture : nullptr;
}

// A format is supported when plGfxFormatBytes accepts it; a compressed one also needs the
// compressedTextures flag to be set.
bool plGfxNullDevice::SupportsTextureFormat(plGfxFormat format)
{
    bool compressed = false;
    if (!plGfxFormatBytes(format, &compressed))
        return false;
    return !compressed || compressedTextures;
}

plGfxHandle plGfxNullDevice::CreateTexture(const plGfxTextureDesc& d)
{
    // The call is recorded before any check, so refused creates appear in the record as well.
    Record(plGfxCallKind::CreateTexture, static_cast<uint32_t>(d.kind), d.width, d.height,
           static_cast<uint32_t>(d.format), d.levels, d.depth);
    // Accepted only on a created device, with nonzero sizes and levels, at most 16 levels, a
    // supported format, square faces for a cube, and depth 1 for anything but a volume.
    bool ok = m_created && d.width && d.height && d.depth && d.levels && d.levels <= 16 &&
              SupportsTextureFormat(d.format) && (d.kind != plGfxTextureKind::Cube || d.width == d.height) &&
              (d.kind == plGfxTextureKind::Volume || d.depth == 1);
    // Each create made while failTextureCreates is nonzero uses one up, whether or not the
    // description was valid.
    if (failTextureCreates)
    {
        --failTextureCreates;
        ok = false;
    }
    // Handle 0 is the failure answer.
    if (!ok)
        return 0;
    plGfxHandle h = NewObject(Object::Texture);
    Object& o = m_objects[h];
    o.texture = d;
    // One zero-filled byte vector is made per face and level, in the same face-then-level order
    // that TextureData and LockTexture index by; each size comes from plGfxLevelLayoutOf for that
    // level.
    for (uint32_t face = 0; face < plGfxFaceCount(d); ++face)
        for (uint32_t level = 0; level < d.levels; ++level)
        {
            plGfxLevelLayout l;
            plGfxLevelLayoutOf(d.format, d.width, d.height, d.depth, level, &l);
            o.levels.emplace_back(l.bytes, 0);
        }
    return h;
}

void plGfxNullDevice::ReleaseTexture(plGfxHandle texture)
{
    Record(plGfxCallKind::ReleaseTexture, texture);
    Object* o = Find(texture, Object::Texture);
    if (!o)
        return;
    *o = Object{};
    for (plGfxHandle& t : m_textures)
        if (t == texture)
            t = 0;
}

void* plGfxNullDevice::LockTexture(plGfxHandle texture, uint32_t face, uint32_t level,
                                   plGfxLevelLayout* layout)
{
    Record(plGfxCallKind::LockTexture, texture, face, level);
    Object* o = Find(texture, Object::Texture);
    // Only textures in the Managed pool can be locked.
    if (!o || face >= plGfxFaceCount(o->texture) || level >= o->texture.levels ||
        o->texture.pool != plGfxPool::Managed)
        return nullptr;
    // One bit of lockedLevels per face-and-level index, taken to its low five bits: face 1, level
    // 2 of a 4-level texture is index 6, bit 0x40. A level that is already locked cannot be locked
    // again until it is unlocked.
    uint32_t bit = 1u << ((face * o->texture.levels + level) & 31);
    if (o->lockedLevels & bit)
        return nullptr;
    o->lockedLevels |= bit;
    const plGfxTextureDesc& d = o->texture;
    // The layout is optional; when asked for, it describes the locked level alone.
    if (layout)
        plGfxLevelLayoutOf(d.format, d.width, d.height, d.depth, level, layout);
    return o->levels[face * d.levels + level].data();
}

plGfxResult plGfxNullDevice::UnlockTexture(plGfxHandle texture, uint32_t face, uint32_t level)
{
    Record(plGfxCallKind::UnlockTexture, texture, face, level);
    Object* o = Find(texture, Object::Texture);
    // Unlocking does not check the pool; a level that is not locked answers InvalidCall.
    if (!o || face >= plGfxFaceCount(o->texture) || level >= o->texture.levels)
        return plGfxResult::InvalidCall;
    uint32_t bit = 1u << ((face * o->texture.levels + level) & 31);
    if (!(o->lockedLevels & bit))
        return plGfxResult::InvalidCall;
    o->lockedLevels &= ~bit;
    return plGfxResult::Ok;
}

void plGfxNullDevice::SetTexture(uint32_t stage, plGfxHandle texture)
{
    Record(plGfxCallKind::SetTexture, stage, texture);
    // An unknown or released handle binds as 0; a stage out of range is recorded but changes
    // nothing.
    if (stage < PL_GFX_MAX_STAGES)
        m_textures[stage] = Find(texture, Object::Texture) ? texture : 0;
}

plGfxHandle plGfxNullDevice::GetTexture(uint32_t stage)
{
    // Reads are not recorded, and a stage out of range reads 0.
    return stage < PL_GFX_MAX_STAGES ? m_textures[stage] : 0;
}

void plGfxNullDevice::SetSamplerState(uint32_t stage, plGfxSamp state, uint32_t value)
{
    Record(plGfxCallKind::SetSamplerState, stage, static_cast<uint32_t>(state), value);
    uint32_t i = static_cast<uint32_t>(state);
    // Values are kept per stage and state; out-of-range pairs are ignored here and read back as 0.
    if (stage < PL_GFX_MAX_STAGES && i < PL_GFX_SAMP_COUNT)
        m_samp[stage][i] = value;
}

uint32_t plGfxNullDevice::GetSamplerState(uint32_t stage, plGfxSamp state)
{
    uint32_t i = static_cast<uint32_t>(state);
    return stage < PL_GFX_MAX_STAGES && i < PL_GFX_SAMP_COUNT ? m_samp[stage][i] : 0;
}

// Programs: the null device keeps the source and checks only that it is text with a main().
uint32_t plGfxNullDevice::LiveShaderCount() const
{
    uint32_t n = 0;
    for (const Object& o : m_objects)
        n += o.kind == Object::Shader;
    return n;
}

const std::vector<uint8_t>* plGfxNullDevice::ShaderSource(plGfxHandle shader) const
{
    const Object* o = Find(shader);
    return o && o->kind == Object::Shader ? &o->data : nullptr;
}

plGfxHandle plGfxNullDevice::CreateShader(plGfxShaderStage stage, const char* source, uint32_t length,
                                          char* log, uint32_t logSize)
{
    Record(plGfxCallKind::CreateShader, static_cast<uint32_t>(stage), length);
    // The text is exactly length bytes, so a NUL inside that length refuses the program; a null
    // source gives empty text and is refused.
    std::string text(source ? source : "", source ? length : 0);
    // Unlike failTextureCreates, failShaders is not used up: every create fails while it is set.
    bool ok = m_created && !failShaders && source && text.find('\0') == std::string::npos &&
              text.find("main") != std::string::npos;
    if (!ok)
    {
        // snprintf truncates the message to logSize and always ends it with a NUL.
        if (log && logSize)
            std::snprintf(log, logSize, "%s", failShaders ? "refused" : "not a program");
        return 0;
    }
    plGfxHandle h = NewObject(Object::Shader);
    m_objects[h].data.assign(source, source + length);
    // A single vertex element is stored, built from the stage value cast to a byte.
    m_objects[h].elements.assign(1, plGfxVertexElement{static_cast<uint8_t>(stage), 0, plGfxDeclType::Unused,
                                                       plGfxDeclUsage::Position, 0});
    return h;
}

void plGfxNullDevice::ReleaseShader(plGfxHandle shader)
{
    Record(plGfxCallKind::ReleaseShader, shader);
    if (Object* o = Find(shader, Object::Shader))
        *o = Object{};
    // Bound shader slots are cleared even when the handle is no longer found as a shader.
    if (m_vertexShader == shader)
        m_vertexShader = 0;
    if (m_pixelShader == shader)
        m_pixelShader = 0;
}

void plGfxNullDevice::SetVertexShader(plGfxHandle shader)
{
    Record(plGfxCallKind::SetVertexShader, shader);
    // Unlike SetTexture, the handle is stored without any check.
    m_vertexShader = shader;
}

void plGfxNullDevice::SetPixelShader(plGfxHandle shader)
{
    Record(plGfxCallKind::SetPixelShader, shader);
    m_pixelShader = shader;
}

// Surfaces: records of what was made; reads answer the texture's level 0 (zeros for other surfaces).
uint32_t plGfxNullDevice::LiveSurfaceCount() const
{
    uint32_t n = 0;
    for (const Object& o : m_objects)
        n += o.kind == Object::Surface;
    return n;
}

bool plGfxNullDevice::Surface(plGfxHandle surface, SurfaceInfo* out) const
{
    const Object* o = Find(surface);
    if (!o || o->kind != Object::Surface)
        return false;
    if (out)
        *out = o->surface;
    return true;
}

// Each call makes a new surface object. Volumes have no surface, cubes have faces 0 to 5, and
// others only face 0. The texture handle and face are kept so ReadSurface can copy level 0.
plGfxHandle plGfxNullDevice::GetTextureSurface(plGfxHandle texture, uint32_t face)
{
    Record(plGfxCallKind::GetTextureSurface, texture, face);
    Object* t = Find(texture, Object::Texture);
    if (!t || face >= (t->texture.kind == plGfxTextureKind::Cube ? 6u : 1u) ||
        t->texture.kind == plGfxTextureKind::Volume)
        return 0;
    SurfaceInfo info = {texture, face, t->texture.width, t->texture.height, 0, t->texture.format, false};
    plGfxHandle h = NewObject(Object::Surface);
    m_objects[h].surface = info;
    return h;
}

plGfxHandle plGfxNullDevice::CreateRenderTargetSurface(uint32_t width, uint32_t height, plGfxFormat format,
                                                       uint32_t samples)
{
    Record(plGfxCallKind::CreateRenderTargetSurface, width, height, static_cast<uint32_t>(format), samples);
    // As with textures, a nonzero failSurfaceCreates makes the create fail and is used up by one.
    if (!m_created || !width || !height || failSurfaceCreates)
    {
        if (failSurfaceCreates)
            --failSurfaceCreates;
        return 0;
    }
    plGfxHandle h = NewObject(Object::Surface);
    // Texture 0 marks a surface with no texture behind it; the last field is false here and true
    // for depth-stencil surfaces.
    m_objects[h].surface = {0, 0, width, height, samples, format, false};
    return h;
}

plGfxHandle plGfxNullDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, plGfxFormat format,
                                                       uint32_t samples)
{
    Record(plGfxCallKind::CreateDepthStencilSurface, width, height, static_cast<uint32_t>(format), samples);
    if (!m_created || !width || !height || failSurfaceCreates ||
        (refuseLockableDepth && format == plGfxFormat::D16Lockable))
    {
        if (failSurfaceCreates)
            --failSurfaceCreates;
        return 0;
    }
    plGfxHandle h = NewObject(Object::Surface);
    m_objects[h].surface = {0, 0, width, height, samples, format, true};
    return h;
}

void plGfxNullDevice::ReleaseSurface(plGfxHandle surface)
{
    Record(plGfxCallKind::ReleaseSurface, surface);
    if (Object* o = Find(surface, Object::Surface))
        *o = Object{};
    // The surface is unbound from every render-target slot and from the depth slot, so no bound
    // slot keeps a released handle.
    for (plGfxHandle& t : m_targets)
        if (t == surface)
            t = 0;
    if (m_depthSurface == surface)
        m_depthSurface = 0;
}

plGfxResult plGfxNullDevice::SetRenderTarget(uint32_t index, plGfxHandle surface)
{
    Record(plGfxCallKind::SetRenderTarget, index, surface);
    // There are four render-target slots; surface 0 unbinds a slot.
    if (index >= 4 || (surface && !Find(surface, Object::Surface)))
        return plGfxResult::InvalidCall;
    m_targets[index] = surface;
    return plGfxResult::Ok;
}

plGfxResult plGfxNullDevice::SetDepthStencilSurface(plGfxHandle surface)
{
    Record(plGfxCallKind::SetDepthStencilSurface, surface);
    if (surface && !Find(surface, Object::Surface))
        return plGfxResult::InvalidCall;
    m_depthSurface = surface;
    return plGfxResult::Ok;
}

plGfxResult plGfxNullDevice::StretchRect(plGfxHandle source, plGfxHandle destination, bool linear)
{
    Record(plGfxCallKind::StretchRect, source, destination, linear);
    // The source may be 0, but the destination must be a live surface; no pixels are moved.
    if ((source && !Find(source, Object::Surface)) || !Find(destination, Object::Surface))
        return plGfxResult::InvalidCall;
    return plGfxResult::Ok;
}

bool plGfxNullDevice::ReadSurface(plGfxHandle surface, void* out, uint32_t bytes)
{
    Record(plGfxCallKind::ReadSurface, surface, bytes);
    const Object* o = Find(surface);
    if (!o || o->kind != Object::Surface || !out)
        return false;
    // The whole buffer is zeroed first, and then at most the level's size is copied: asking 64
    // bytes of a 16-byte level copies 16 and leaves 48 zeros. When TextureData finds no texture,
    // only the zeros remain.
    std::memset(out, 0, bytes);
    if (const std::vector<uint8_t>* level = TextureData(o->surface.texture, o->surface.face, 0))
        std::memcpy(out, level->data(), std::min<size_t>(bytes, level->size()));
    return true;
}
