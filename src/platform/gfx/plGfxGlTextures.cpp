// Textures and samplers of the OpenGL device: formats, CPU copies of managed levels, uploads on unlock.
#include "platform/gfx/plGfxGl_local.h"

#include <bit>
#include <cstring>

namespace
{
// Holds the storage format, the format and type that CPU data is uploaded in, the swizzle applied
// to the texture, and whether uploads take the compressed path.
struct GlFormat
{
    GLenum internal, format, type;
    GLint swizzle[4];
    bool compressed;
};

// Short names for the swizzle tables below.
constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, ONE = GL_ONE;

// Returns false for formats with no mapping, which Create and Supports treat as unsupported.
bool GlFormatOf(plGfxFormat f, GlFormat* out)
{
    const GLenum u8888 = GL_UNSIGNED_INT_8_8_8_8_REV;
    switch (f)
    {
    case plGfxFormat::A8R8G8B8:
        *out = {GL_RGBA8, GL_BGRA, u8888, {R, G, B, A}, false};
        return true;
    case plGfxFormat::X8R8G8B8:
        *out = {GL_RGBA8, GL_BGRA, u8888, {R, G, B, ONE}, false};
        return true;
    case plGfxFormat::A1R5G5B5:
        *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, A}, false};
        return true;
    case plGfxFormat::X1R5G5B5:
        *out = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {R, G, B, ONE}, false};
        return true;
    case plGfxFormat::R5G6B5:
        *out = {GL_RGB8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {R, G, B, ONE}, false};
        return true;
    case plGfxFormat::A4R4G4B4:
        *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {R, G, B, A}, false};
        return true;
    case plGfxFormat::L8:
        *out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {R, R, R, ONE}, false};
        return true;
    // Float formats read 1 in the channels they lack.
    case plGfxFormat::R16F:
        *out = {GL_R16F, GL_RED, GL_HALF_FLOAT, {R, ONE, ONE, ONE}, false};
        return true;
    case plGfxFormat::G16R16F:
        *out = {GL_RG16F, GL_RG, GL_HALF_FLOAT, {R, G, ONE, ONE}, false};
        return true;
    case plGfxFormat::A16B16G16R16F:
        *out = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, {R, G, B, A}, false};
        return true;
    case plGfxFormat::R32F:
        *out = {GL_R32F, GL_RED, GL_FLOAT, {R, ONE, ONE, ONE}, false};
        return true;
    case plGfxFormat::G32R32F:
        *out = {GL_RG32F, GL_RG, GL_FLOAT, {R, G, ONE, ONE}, false};
        return true;
    case plGfxFormat::A32B32G32R32F:
        *out = {GL_RGBA32F, GL_RGBA, GL_FLOAT, {R, G, B, A}, false};
        return true;
    case plGfxFormat::D24S8:
    case plGfxFormat::D24X8:
        *out = {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {R, R, R, ONE}, false};
        return true;
    case plGfxFormat::D16:
    case plGfxFormat::D16Lockable:
        *out = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {R, R, R, ONE}, false};
        return true;
    // Premultiplied DXT2 and DXT4 decode as DXT3 and DXT5.
    case plGfxFormat::DXT1:
        *out = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {R, G, B, A}, true};
        return true;
    case plGfxFormat::DXT2:
    case plGfxFormat::DXT3:
        *out = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {R, G, B, A}, true};
        return true;
    case plGfxFormat::DXT4:
    case plGfxFormat::DXT5:
        *out = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {R, G, B, A}, true};
        return true;
    default:
        return false;
    }
}

// Wrap and any value not listed become GL_REPEAT.
GLint GlAddress(uint32_t v)
{
    switch (v)
    {
    case PL_GFX_ADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case PL_GFX_ADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case PL_GFX_ADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_REPEAT;
    }
}

// A none filter samples as point.
GLint GlMinFilter(uint32_t min, uint32_t mip)
{
    // Min LINEAR with mip POINT gives GL_LINEAR_MIPMAP_NEAREST. A mip filter other than NONE or
    // POINT selects the MIPMAP_LINEAR forms.
    bool linear = min == PL_GFX_FILTER_LINEAR || min == PL_GFX_FILTER_ANISOTROPIC;
    if (mip == PL_GFX_FILTER_NONE)
        return linear ? GL_LINEAR : GL_NEAREST;
    if (mip == PL_GFX_FILTER_POINT)
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}
} // namespace

// Compressed formats are refused, so only uncompressed formats can back renderbuffers and
// read-backs. Null outputs are skipped.
bool plGlPixelFormat(plGfxFormat format, GLenum* internal, GLenum* pixelFormat, GLenum* type)
{
    GlFormat f;
    if (!GlFormatOf(format, &f) || f.compressed)
        return false;
    if (internal)
        *internal = f.internal;
    if (pixelFormat)
        *pixelFormat = f.format;
    if (type)
        *type = f.type;
    return true;
}

// For a dead handle it returns false and leaves the outputs untouched.
bool plGlTextureStore::Info(plGfxHandle texture, GLuint* name, GLenum* target, plGfxTextureDesc* desc) const
{
    const Texture* t = Find(texture);
    if (!t)
        return false;
    if (name)
        *name = t->name;
    if (target)
        *target = t->target;
    if (desc)
        *desc = t->desc;
    return true;
}

// Extensions are scanned one by one with GetStringi. s3tc gates compressed formats in Create and
// Supports, and anisotropy gates MaxAnisotropy writes.
void plGlTextureStore::Start(plGlFunctions* gl)
{
    m_gl = gl;
    m_textures.assign(1, Texture{}); // handle 0 is none
    m_s3tc = m_anisotropy = false;
    GLint n = 0;
    gl->GetIntegerv(GL_NUM_EXTENSIONS, &n);
    for (GLint i = 0; i < n; ++i)
    {
        const char* e = reinterpret_cast<const char*>(gl->GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (!e)
            continue;
        m_s3tc = m_s3tc || std::strcmp(e, "GL_EXT_texture_compression_s3tc") == 0;
        m_anisotropy = m_anisotropy || std::strcmp(e, "GL_EXT_texture_filter_anisotropic") == 0 ||
                       std::strcmp(e, "GL_ARB_texture_filter_anisotropic") == 0;
    }
    // Each stage gets one sampler object, bound to its unit here and never rebound; later sampler
    // changes are written into that object.
    gl->GenSamplers(PL_GFX_MAX_STAGES, m_samplers);
    for (uint32_t stage = 0; stage < PL_GFX_MAX_STAGES; ++stage)
    {
        // Each stage starts with wrap addressing, point filters, no mips, a bias of 0 and an
        // anisotropy of 1.
        uint32_t* s = m_samp[stage];
        s[static_cast<uint32_t>(plGfxSamp::AddressU)] = PL_GFX_ADDRESS_WRAP;
        s[static_cast<uint32_t>(plGfxSamp::AddressV)] = PL_GFX_ADDRESS_WRAP;
        s[static_cast<uint32_t>(plGfxSamp::AddressW)] = PL_GFX_ADDRESS_WRAP;
        s[static_cast<uint32_t>(plGfxSamp::BorderColor)] = 0;
        s[static_cast<uint32_t>(plGfxSamp::MagFilter)] = PL_GFX_FILTER_POINT;
        s[static_cast<uint32_t>(plGfxSamp::MinFilter)] = PL_GFX_FILTER_POINT;
        s[static_cast<uint32_t>(plGfxSamp::MipFilter)] = PL_GFX_FILTER_NONE;
        s[static_cast<uint32_t>(plGfxSamp::MipMapLodBias)] = 0;
        s[static_cast<uint32_t>(plGfxSamp::MaxAnisotropy)] = 1;
        gl->BindSampler(stage, m_samplers[stage]);
        m_stage[stage] = 0;
    }
    m_dirtyStages = 0;
    InvalidateSamplers(); // new sampler objects: the first draw gives them every state
}

void plGlTextureStore::Stop()
{
    if (!m_gl)
        return;
    // Only live slots own a GL name.
    for (Texture& t : m_textures)
        if (t.live && t.name)
            m_gl->DeleteTextures(1, &t.name);
    m_textures.clear();
    m_gl->DeleteSamplers(PL_GFX_MAX_STAGES, m_samplers);
    std::memset(m_samplers, 0, sizeof(m_samplers));
    std::memset(m_stage, 0, sizeof(m_stage));
    InvalidateSamplers();
    m_gl = nullptr;
}

bool plGlTextureStore::Supports(plGfxFormat format) const
{
    GlFormat f;
    // False after Stop, for unmapped formats, and for compressed formats without s3tc.
    return m_gl && GlFormatOf(format, &f) && (!f.compressed || m_s3tc);
}

plGlTextureStore::Texture* plGlTextureStore::Find(plGfxHandle h)
{
    return h && h < m_textures.size() && m_textures[h].live ? &m_textures[h] : nullptr;
}

const plGlTextureStore::Texture* plGlTextureStore::Find(plGfxHandle h) const
{
    return h && h < m_textures.size() && m_textures[h].live ? &m_textures[h] : nullptr;
}

plGfxHandle plGlTextureStore::Create(const plGfxTextureDesc& d)
{
    GlFormat f;
    // Any failed check returns handle 0. Sides may be up to 16384, depth up to 2048, and levels
    // 1–16.
    if (!m_gl || !d.width || !d.height || !d.depth || !d.levels || d.levels > 16 || d.width > 16384 ||
        d.height > 16384 || d.depth > 2048 || !GlFormatOf(d.format, &f) || (f.compressed && !m_s3tc))
        return 0;
    // Cubes must be square, only volumes may have a depth above 1, and volumes cannot be
    // compressed because Upload has no compressed 3D path.
    if ((d.kind == plGfxTextureKind::Cube && d.width != d.height) ||
        (d.kind != plGfxTextureKind::Volume && d.depth != 1) ||
        (d.kind == plGfxTextureKind::Volume && f.compressed))
        return 0;
    plGfxHandle h = 0;
    // The first dead slot from 1 is reused. Slots [none, live, dead, dead] give handle 2; if none
    // is dead, a slot is appended.
    for (size_t i = 1; i < m_textures.size() && !h; ++i)
        if (!m_textures[i].live)
            h = static_cast<plGfxHandle>(i);
    if (!h)
    {
        m_textures.emplace_back();
        h = static_cast<plGfxHandle>(m_textures.size() - 1);
    }
    Texture& t = m_textures[h];
    // Resetting clears any CPU copies and lock bits left from an earlier texture in the slot.
    t = Texture{};
    t.live = true;
    t.desc = d;
    t.target = d.kind == plGfxTextureKind::Cube     ? GL_TEXTURE_CUBE_MAP
               : d.kind == plGfxTextureKind::Volume ? GL_TEXTURE_3D
                                                    : GL_TEXTURE_2D;
    m_gl->GenTextures(1, &t.name);
    m_gl->ActiveTexture(GL_TEXTURE0 + PL_GFX_MAX_STAGES); // a unit no stage uses
    m_gl->BindTexture(t.target, t.name);
    m_gl->TexParameteri(t.target, GL_TEXTURE_BASE_LEVEL, 0);
    // Capping the max level at levels − 1 keeps a partial mip chain complete. A 256×256 texture
    // with 3 levels stops at 64×64.
    m_gl->TexParameteri(t.target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(d.levels - 1));
    m_gl->TexParameteriv(t.target, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
    // A managed texture keeps a zero-filled CPU copy of every face and level, in face-major order,
    // so index face * levels + level matches Lock and Unlock.
    const bool managed = d.pool == plGfxPool::Managed;
    std::vector<uint8_t> zero;
    for (uint32_t face = 0; face < plGfxFaceCount(d); ++face)
        for (uint32_t level = 0; level < d.levels; ++level)
        {
            plGfxLevelLayout l;
            plGfxLevelLayoutOf(d.format, d.width, d.height, d.depth, level, &l);
            if (managed)
                t.levels.emplace_back(l.bytes, 0);
            // An uncompressed texture without a copy passes null, which allocates storage without
            // data. A compressed upload needs its byte count of data, so one zero buffer grows to
            // the largest level seen.
            if (f.compressed && zero.size() < l.bytes)
                zero.assign(l.bytes, 0);
            Upload(t, face, level, managed ? t.levels.back().data() : (f.compressed ? zero.data() : nullptr));
        }
    m_gl->BindTexture(t.target, 0);
    return h;
}

// The texture must already be bound on the active unit; Create and Unlock bind it on the spare
// unit. Each call respecifies the whole level.
void plGlTextureStore::Upload(Texture& t, uint32_t face, uint32_t level, const void* pixels)
{
    GlFormat f = {};
    if (!GlFormatOf(t.desc.format, &f))
        return;
    plGfxLevelLayout l;
    plGfxLevelLayoutOf(t.desc.format, t.desc.width, t.desc.height, t.desc.depth, level, &l);
    plGlFunctions& gl = *m_gl;
    // Matches rows packed with no padding.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Each cube face has its own target, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face.
    GLenum target = t.target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : t.target;
    const GLint lv = static_cast<GLint>(level);
    const GLsizei w = static_cast<GLsizei>(l.width), h = static_cast<GLsizei>(l.height);
    if (t.target == GL_TEXTURE_3D)
        gl.TexImage3D(target, lv, static_cast<GLint>(f.internal), w, h, static_cast<GLsizei>(l.depth), 0,
                      f.format, f.type, pixels);
    else if (f.compressed)
        gl.CompressedTexImage2D(target, lv, f.internal, w, h, 0, static_cast<GLsizei>(l.bytes), pixels);
    else
        gl.TexImage2D(target, lv, static_cast<GLint>(f.internal), w, h, 0, f.format, f.type, pixels);
}

// Every stage holding the texture is unbound and cleared first, so BindForDraw never binds a
// deleted name.
void plGlTextureStore::Release(plGfxHandle h)
{
    Texture* t = Find(h);
    if (!t)
        return;
    for (uint32_t stage = 0; stage < PL_GFX_MAX_STAGES; ++stage)
        if (m_stage[stage] == h)
        {
            m_gl->ActiveTexture(GL_TEXTURE0 + stage);
            m_gl->BindTexture(t->target, 0);
            m_stage[stage] = 0;
        }
    // After the delete, the slot is reset to dead, which frees its CPU copies and lets Create
    // reuse it.
    m_gl->DeleteTextures(1, &t->name);
    *t = Texture{};
}

// Only managed textures lock. The caller writes the CPU copy, and GL sees the change only at
// Unlock.
void* plGlTextureStore::Lock(plGfxHandle h, uint32_t face, uint32_t level, plGfxLevelLayout* layout)
{
    Texture* t = Find(h);
    if (!t || t->desc.pool != plGfxPool::Managed || face >= plGfxFaceCount(t->desc) || level >= t->desc.levels)
        return nullptr;
    // Each face and level has one lock bit at index face * levels + level, taken modulo 32. A cube
    // with 4 levels, face 2, level 1 gives index 9 and bit 1 << 9.
    uint32_t bit = 1u << ((face * t->desc.levels + level) & 31);
    // Locking the same level again before Unlock returns null.
    if (t->lockedLevels & bit)
        return nullptr;
    t->lockedLevels |= bit;
    if (layout)
        plGfxLevelLayoutOf(t->desc.format, t->desc.width, t->desc.height, t->desc.depth, level, layout);
    return t->levels[face * t->desc.levels + level].data();
}

plGfxResult plGlTextureStore::Unlock(plGfxHandle h, uint32_t face, uint32_t level)
{
    Texture* t = Find(h);
    // The lock bit must be set, so an Unlock without a Lock fails.
    if (!t || face >= plGfxFaceCount(t->desc) || level >= t->desc.levels)
        return plGfxResult::InvalidCall;
    uint32_t bit = 1u << ((face * t->desc.levels + level) & 31);
    if (!(t->lockedLevels & bit))
        return plGfxResult::InvalidCall;
    t->lockedLevels &= ~bit;
    m_gl->ActiveTexture(GL_TEXTURE0 + PL_GFX_MAX_STAGES);
    m_gl->BindTexture(t->target, t->name);
    // Sends that level's CPU copy to GL on the spare unit, then leaves the unit unbound.
    Upload(*t, face, level, t->levels[face * t->desc.levels + level].data());
    m_gl->BindTexture(t->target, 0);
    return plGfxResult::Ok;
}

void plGlTextureStore::SetTexture(uint32_t stage, plGfxHandle h)
{
    if (stage >= PL_GFX_MAX_STAGES)
        return;
    // A dead or unknown handle counts as 0, and setting the current value does nothing.
    plGfxHandle next = Find(h) ? h : 0;
    if (!m_gl || next == m_stage[stage])
        return;
    // The old target is unbound now, so a unit never holds two kinds at once.
    if (const Texture* old = Find(m_stage[stage]))
    {
        m_gl->ActiveTexture(GL_TEXTURE0 + stage);
        m_gl->BindTexture(old->target, 0);
    }
    m_stage[stage] = next;
    // The new texture is bound only at the next BindForDraw.
    m_dirtyStages |= 1u << stage;
}

plGfxHandle plGlTextureStore::GetTexture(uint32_t stage) const
{
    // Gives 0 for an out-of-range stage.
    return stage < PL_GFX_MAX_STAGES ? m_stage[stage] : 0;
}

bool plGlTextureStore::StageKind(uint32_t stage, plGfxTextureKind* kind) const
{
    // Returns false for an empty stage and then leaves the kind untouched.
    const Texture* t = stage < PL_GFX_MAX_STAGES ? Find(m_stage[stage]) : nullptr;
    if (t && kind)
        *kind = t->desc.kind;
    return t != nullptr;
}

void plGlTextureStore::BindForDraw()
{
    // The loop walks the set bits from low to high, and dirty &= dirty - 1 clears the lowest one.
    // 0b1010 visits stages 1 then 3. A stage set to 0 binds nothing here because SetTexture
    // already unbound it.
    for (uint32_t dirty = m_dirtyStages; dirty; dirty &= dirty - 1)
    {
        uint32_t stage = static_cast<uint32_t>(std::countr_zero(dirty));
        if (const Texture* t = Find(m_stage[stage]))
        {
            m_gl->ActiveTexture(GL_TEXTURE0 + stage);
            m_gl->BindTexture(t->target, t->name);
        }
    }
    m_dirtyStages = 0;
    constexpr uint32_t all = (1u << PL_GFX_SAMP_COUNT) - 1;
    for (uint32_t dirty = m_dirtySamplers; dirty; dirty &= dirty - 1)
    {
        uint32_t stage = static_cast<uint32_t>(std::countr_zero(dirty));
        // A state is written if it is unknown since the last invalidate or differs from what was
        // last written. Setting a state back to the value GL already holds therefore costs no GL
        // call.
        uint32_t states = ~m_sampKnown[stage] & all;
        for (uint32_t i = 0; i < PL_GFX_SAMP_COUNT; ++i)
            if (m_samp[stage][i] != m_sampSet[stage][i])
                states |= 1u << i;
        if (states)
            WriteSampler(stage, states);
        // Records what GL now holds, as the baseline for the next comparison.
        std::memcpy(m_sampSet[stage], m_samp[stage], sizeof(m_samp[stage]));
        m_sampKnown[stage] = all;
    }
    m_dirtySamplers = 0;
}

// Forgets every written value and marks all stages dirty, so the next BindForDraw writes every
// state.
void plGlTextureStore::InvalidateSamplers()
{
    std::memset(m_sampKnown, 0, sizeof(m_sampKnown));
    m_dirtySamplers = (1u << PL_GFX_MAX_STAGES) - 1;
}

void plGlTextureStore::SetSampler(uint32_t stage, plGfxSamp state, uint32_t value)
{
    uint32_t i = static_cast<uint32_t>(state);
    // Out-of-range stages or states are ignored.
    if (stage >= PL_GFX_MAX_STAGES || i >= PL_GFX_SAMP_COUNT)
        return;
    m_samp[stage][i] = value;
    m_dirtySamplers |= 1u << stage; // compared with what GL holds at the draw
}

uint32_t plGlTextureStore::GetSampler(uint32_t stage, plGfxSamp state) const
{
    uint32_t i = static_cast<uint32_t>(state);
    // Gives 0 for an out-of-range stage or state.
    return stage < PL_GFX_MAX_STAGES && i < PL_GFX_SAMP_COUNT ? m_samp[stage][i] : 0;
}

// Writes only the states whose bit is set in the mask.
void plGlTextureStore::WriteSampler(uint32_t stage, uint32_t states)
{
    const uint32_t* s = m_samp[stage];
    auto v = [s](plGfxSamp st) { return s[static_cast<uint32_t>(st)]; };
    auto has = [states](plGfxSamp st) { return (states >> static_cast<uint32_t>(st)) & 1; };
    GLuint smp = m_samplers[stage];
    plGlFunctions& gl = *m_gl;
    if (has(plGfxSamp::AddressU))
        gl.SamplerParameteri(smp, GL_TEXTURE_WRAP_S, GlAddress(v(plGfxSamp::AddressU)));
    if (has(plGfxSamp::AddressV))
        gl.SamplerParameteri(smp, GL_TEXTURE_WRAP_T, GlAddress(v(plGfxSamp::AddressV)));
    if (has(plGfxSamp::AddressW))
        gl.SamplerParameteri(smp, GL_TEXTURE_WRAP_R, GlAddress(v(plGfxSamp::AddressW)));
    if (has(plGfxSamp::BorderColor))
    {
        // Splits the ARGB colour into RGBA floats; 0x80FF0000 gives {1, 0, 0, 0.502}.
        uint32_t c = v(plGfxSamp::BorderColor);
        float border[4] = {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
                           ((c >> 24) & 0xFF) / 255.0f};
        gl.SamplerParameterfv(smp, GL_TEXTURE_BORDER_COLOR, border);
    }
    if (has(plGfxSamp::MagFilter))
    {
        uint32_t mag = v(plGfxSamp::MagFilter);
        gl.SamplerParameteri(smp, GL_TEXTURE_MAG_FILTER,
                             mag == PL_GFX_FILTER_LINEAR || mag == PL_GFX_FILTER_ANISOTROPIC ? GL_LINEAR
                                                                                             : GL_NEAREST);
    }
    if (has(plGfxSamp::MinFilter) || has(plGfxSamp::MipFilter)) // one GL setting holds both
        gl.SamplerParameteri(smp, GL_TEXTURE_MIN_FILTER,
                             GlMinFilter(v(plGfxSamp::MinFilter), v(plGfxSamp::MipFilter)));
    // The bias is stored as the bits of a float and reinterpreted as one.
    if (has(plGfxSamp::MipMapLodBias))
        gl.SamplerParameterf(smp, GL_TEXTURE_LOD_BIAS, std::bit_cast<float>(v(plGfxSamp::MipMapLodBias)));
    // Skipped without the anisotropy extension; a value of 0 is sent as 1.
    if (has(plGfxSamp::MaxAnisotropy) && m_anisotropy)
    {
        uint32_t a = v(plGfxSamp::MaxAnisotropy);
        gl.SamplerParameterf(smp, GL_TEXTURE_MAX_ANISOTROPY, static_cast<float>(a ? a : 1));
    }
}
