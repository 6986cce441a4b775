// Surfaces and render targets of the OpenGL device: texture levels and renderbuffers attached to one
// framebuffer, resolves and copies by blit, read-backs.
#include "platform/gfx/plGfxGl_local.h"

#include <cstring>

// Slot 0 is a placeholder so that handle 0 never names a surface. In SetTarget, SetDepth and
// Stretch it means the back buffer or nothing. m_fbo takes draws to surfaces, m_readFbo is the
// read side of blits and read-backs, and m_copyFbo is the draw side of Stretch.
void plGlTargetStore::Start(plGlFunctions* gl, plGlTextureStore* textures)
{
    m_gl = gl;
    m_textures = textures;
    m_surfaces.assign(1, Surface{});
    std::memset(m_targets, 0, sizeof(m_targets));
    m_depth = 0;
    gl->GenFramebuffers(1, &m_fbo);
    gl->GenFramebuffers(1, &m_readFbo);
    gl->GenFramebuffers(1, &m_copyFbo);
    // Set so that the first BindDraw binds a framebuffer.
    m_dirty = true;
}

void plGlTargetStore::Stop()
{
    // Calling Stop without Start, or calling it twice, does nothing.
    if (!m_gl)
        return;
    // Only renderbuffers are owned here. A texture surface's texture belongs to the texture store.
    for (Surface& s : m_surfaces)
        if (s.live && s.renderbuffer)
            m_gl->DeleteRenderbuffers(1, &s.renderbuffer);
    GLuint fbos[3] = {m_fbo, m_readFbo, m_copyFbo};
    m_gl->DeleteFramebuffers(3, fbos);
    m_fbo = m_readFbo = m_copyFbo = 0;
    m_surfaces.clear();
    // With m_gl cleared, TextureSurface, Create, Stretch and Read all fail afterwards.
    m_gl = nullptr;
}

// A framebuffer of 0 is GL's default framebuffer. BindDraw then attaches the given colour and
// depth renderbuffers to m_fbo when surfaces are mixed in, and m_backShared records that this
// happened.
void plGlTargetStore::SetBackBuffer(GLuint fbo, GLuint colour, GLuint depth, uint32_t width, uint32_t height)
{
    m_backFbo = fbo, m_backColour = colour, m_backDepth = depth;
    m_backWidth = width, m_backHeight = height;
    m_dirty = true;
    m_backShared = false;
}

const plGlTargetStore::Surface* plGlTargetStore::Find(plGfxHandle h) const
{
    // Handle 0, an out-of-range handle or a released slot gives null.
    return h && h < m_surfaces.size() && m_surfaces[h].live ? &m_surfaces[h] : nullptr;
}

// Wraps level 0 of one face. The face must be below 6 for a cube and 0 otherwise, and volumes are
// refused. A new slot is always appended; released slots are not reused.
plGfxHandle plGlTargetStore::TextureSurface(plGfxHandle texture, uint32_t face)
{
    plGfxTextureDesc desc;
    if (!m_gl || !m_textures->Info(texture, nullptr, nullptr, &desc) ||
        desc.kind == plGfxTextureKind::Volume || face >= (desc.kind == plGfxTextureKind::Cube ? 6u : 1u))
        return 0;
    Surface s;
    s.live = true;
    s.texture = texture;
    s.face = face;
    s.width = desc.width, s.height = desc.height;
    s.format = desc.format;
    // Only D24S8 and D16 textures count as depth, and depth surfaces can be set only with
    // SetDepth.
    s.depth = desc.format == plGfxFormat::D24S8 || desc.format == plGfxFormat::D16;
    m_surfaces.push_back(s);
    return static_cast<plGfxHandle>(m_surfaces.size() - 1);
}

plGfxHandle plGlTargetStore::Create(uint32_t width, uint32_t height, plGfxFormat format, uint32_t samples,
                                    bool depth)
{
    GLenum internal = 0;
    // Each side must be 1–16384 and samples at most 16. plGlPixelFormat refuses unknown and
    // compressed formats.
    if (!m_gl || !width || !height || width > 16384 || height > 16384 || samples > 16 ||
        !plGlPixelFormat(format, &internal, nullptr, nullptr))
        return 0;
    Surface s;
    s.live = true;
    s.width = width, s.height = height, s.samples = samples;
    s.format = format;
    s.depth = depth;
    // A sample count of 0 or 1 gives ordinary single-sample storage. The depth flag comes from the
    // caller, not from the format.
    m_gl->GenRenderbuffers(1, &s.renderbuffer);
    m_gl->BindRenderbuffer(GL_RENDERBUFFER, s.renderbuffer);
    m_gl->RenderbufferStorageMultisample(GL_RENDERBUFFER, static_cast<GLsizei>(samples), internal,
                                         static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    m_surfaces.push_back(s);
    return static_cast<plGfxHandle>(m_surfaces.size() - 1);
}

// The slot stays dead and is not handed out again. Any colour or depth slot holding the handle is
// cleared, so the next BindDraw detaches it.
void plGlTargetStore::Release(plGfxHandle h)
{
    if (!Find(h))
        return;
    Surface& s = m_surfaces[h];
    if (s.renderbuffer)
        m_gl->DeleteRenderbuffers(1, &s.renderbuffer);
    // For a texture surface this forgets the texture but does not free it.
    s = Surface{};
    for (plGfxHandle& t : m_targets)
        if (t == h)
            t = 0, m_dirty = true;
    if (m_depth == h)
        m_depth = 0, m_dirty = true;
}

// Index must be 0–3 and the surface a colour surface. h = 0 empties the slot, and only a real
// change marks the bindings dirty.
plGfxResult plGlTargetStore::SetTarget(uint32_t index, plGfxHandle h)
{
    if (index >= 4 || (h && (!Find(h) || Find(h)->depth)))
        return plGfxResult::InvalidCall;
    if (m_targets[index] != h)
        m_targets[index] = h, m_dirty = true;
    return plGfxResult::Ok;
}

// Only depth surfaces, or 0 for none, are accepted.
plGfxResult plGlTargetStore::SetDepth(plGfxHandle h)
{
    if (h && (!Find(h) || !Find(h)->depth))
        return plGfxResult::InvalidCall;
    if (m_depth != h)
        m_depth = h, m_dirty = true;
    return plGfxResult::Ok;
}

void plGlTargetStore::TargetSize(uint32_t* width, uint32_t* height) const
{
    // Slot 0 decides the size. When it is empty, BindDraw draws into the back colour, so the back
    // buffer's size applies.
    const Surface* s = Find(m_targets[0]);
    *width = s ? s->width : m_backWidth;
    *height = s ? s->height : m_backHeight;
}

// A null surface detaches: attaching renderbuffer 0 clears the point whatever it held. Texture
// surfaces attach level 0, and cube faces follow +X, −X, +Y, −Y, +Z, −Z, so face 3 becomes
// GL_TEXTURE_CUBE_MAP_NEGATIVE_Y.
void plGlTargetStore::Attach(GLenum framebuffer, GLenum attachment, const Surface* s)
{
    if (!s)
    {
        m_gl->FramebufferRenderbuffer(framebuffer, attachment, GL_RENDERBUFFER, 0);
        return;
    }
    if (s->renderbuffer)
    {
        m_gl->FramebufferRenderbuffer(framebuffer, attachment, GL_RENDERBUFFER, s->renderbuffer);
        return;
    }
    GLuint name = 0;
    GLenum target = 0;
    m_textures->Info(s->texture, &name, &target, nullptr);
    GLenum face = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + s->face : GL_TEXTURE_2D;
    m_gl->FramebufferTexture2D(framebuffer, attachment, face, name, 0);
}

void plGlTargetStore::BindDraw()
{
    // Framebuffer work happens only after a target, depth or back-buffer change, or after Stretch
    // moved the binding.
    if (!m_dirty)
        return;
    m_dirty = false;
    plGlFunctions& gl = *m_gl;
    // With nothing set, draws go straight to the back framebuffer.
    if (!m_targets[0] && !m_targets[1] && !m_targets[2] && !m_targets[3] && !m_depth)
    {
        gl.BindFramebuffer(GL_FRAMEBUFFER, m_backFbo);
        return;
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    GLenum buffers[4] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
    for (GLenum i = 0; i < 4; ++i)
    {
        const Surface* s = Find(m_targets[i]);
        // When slot 0 is empty but other slots are set, the back colour renderbuffer takes
        // attachment 0.
        if (i == 0 && !s)
        {
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_backColour);
            m_backShared = m_backShared || m_backFbo == 0;
        }
        else
            Attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, s);
        // Slot 0 is always written; other slots only when set. For targets {0, 7, 0, 9} the list
        // is {ATTACHMENT0, ATTACHMENT1, NONE, ATTACHMENT3}.
        if (i == 0 || s)
            buffers[i] = GL_COLOR_ATTACHMENT0 + i;
    }
    gl.DrawBuffers(4, buffers);
    const Surface* d = Find(m_depth);
    if (d)
    {
        bool stencil = d->format == plGfxFormat::D24S8 || d->format == plGfxFormat::D24X8;
        // Clearing the combined point first matters because a depth-only attach would otherwise
        // leave the stencil half of an earlier depth-stencil surface attached.
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        Attach(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, d);
    }
    else
    {
        // Without a depth surface, the back depth renderbuffer fills the combined depth-stencil
        // point.
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_backDepth);
        m_backShared = m_backShared || m_backFbo == 0;
    }
}

// A source of 0 reads the back buffer. The destination must be a live colour surface.
plGfxResult plGlTargetStore::Stretch(plGfxHandle source, plGfxHandle destination, bool linear)
{
    const Surface* src = Find(source);
    const Surface* dst = Find(destination);
    if (!m_gl || !dst || dst->depth || (source && (!src || src->depth)))
        return plGfxResult::InvalidCall;
    plGlFunctions& gl = *m_gl;
    uint32_t sw = src ? src->width : m_backWidth, sh = src ? src->height : m_backHeight;
    if (src)
    {
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, src);
    }
    else
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_backFbo);
    // The default framebuffer (m_backFbo of 0) reads GL_BACK; any other reads attachment 0.
    gl.ReadBuffer(src || m_backFbo ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_copyFbo);
    Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, dst);
    GLenum buffer = GL_COLOR_ATTACHMENT0;
    gl.DrawBuffers(1, &buffer);
    // The scissor test also clips blits, so it is switched off here and stays off afterwards.
    gl.Disable(GL_SCISSOR_TEST);
    // The back buffer keeps GL's bottom-up rows; surfaces keep the top row first.
    const GLint dh = static_cast<GLint>(dst->height);
    const bool flip = src == nullptr;
    const bool multisampled = src && src->samples > 1;
    // With a flip and a destination height of 256, rows go to y from 256 down to 0, reversing
    // them. The whole source is stretched over the whole destination. Linear filtering is used
    // only for single-sample sources; a multisampled resolve uses nearest.
    gl.BlitFramebuffer(0, 0, static_cast<GLint>(sw), static_cast<GLint>(sh), 0, flip ? dh : 0,
                       static_cast<GLint>(dst->width), flip ? 0 : dh, GL_COLOR_BUFFER_BIT,
                       linear && !multisampled ? GL_LINEAR : GL_NEAREST);
    m_dirty = true; // the draw framebuffer binding moved
    BindDraw();
    return plGfxResult::Ok;
}

// The level-0 layout gives the byte count needed; a smaller buffer, a multisampled surface or a
// compressed format returns false.
bool plGlTargetStore::Read(plGfxHandle h, void* out, uint32_t bytes)
{
    const Surface* s = Find(h);
    GLenum internal = 0, format = 0, type = 0;
    plGfxLevelLayout l;
    if (!m_gl || !s || s->samples > 1 || !out || !plGlPixelFormat(s->format, &internal, &format, &type) ||
        !plGfxLevelLayoutOf(s->format, s->width, s->height, 1, 0, &l) || bytes < l.bytes)
        return false;
    plGlFunctions& gl = *m_gl;
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
    if (s->depth)
    {
        // Only the 16-bit depth formats read back: their values, 0 near to 65535 far.
        if (s->format != plGfxFormat::D16 && s->format != plGfxFormat::D16Lockable)
            return false;
        // Removing the colour attachment leaves the depth surface as the read framebuffer's only
        // image.
        Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
        Attach(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, s);
        gl.ReadBuffer(GL_NONE);
        // With an alignment of 1, rows are packed with no padding, so a D16 surface 3 pixels wide
        // gives 6 bytes per row.
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.ReadPixels(0, 0, static_cast<GLsizei>(s->width), static_cast<GLsizei>(s->height), GL_DEPTH_COMPONENT,
                      GL_UNSIGNED_SHORT, out);
        // Detached afterwards so the depth surface isn't left on the read framebuffer.
        Attach(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, nullptr);
        return true;
    }
    Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, s);
    gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, static_cast<GLsizei>(s->width), static_cast<GLsizei>(s->height), format, type, out);
    return true;
}
