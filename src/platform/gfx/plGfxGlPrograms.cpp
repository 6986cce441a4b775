// Programs of the OpenGL device: the GLSL contract's preludes and wrappers, compiling, linking pairs,
// the two register files as uniform blocks, and the device's own programs for draws without shaders.
#include "platform/gfx/plGfxGl_local.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace
{
const char* const kVertexPrelude = R"(#version 330 core
layout(std140) uniform plVertexRegisters { vec4 vc[256]; };
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aNormal;
layout(location = 2) in vec4 aColour0;
layout(location = 3) in vec4 aColour1;
layout(location = 4) in vec4 aTexCoord0;
layout(location = 5) in vec4 aTexCoord1;
layout(location = 6) in vec4 aTexCoord2;
layout(location = 7) in vec4 aTexCoord3;
layout(location = 8) in vec4 aTexCoord4;
layout(location = 9) in vec4 aTexCoord5;
layout(location = 10) in vec4 aTexCoord6;
layout(location = 11) in vec4 aTexCoord7;
out vec4 vColour0;
out vec4 vColour1;
out vec4 vTexCoord[8];
out float vFogDepth;
float vPointSize;
// Fixed-function lights: plLights[0] the ambient colour, then per enabled light diffuse, specular, ambient,
// position (w: type), direction (w: range), attenuation (constant, linear, quadratic, falloff), cone.
uniform int plLightCount;
uniform vec4 plLights[57];
#define main plProgramMain
#line 1
)";

// Depth 0..1 to GL's -1..1 unless the clip control does it, the target's mirrored y, and the shift that
// puts the original pixel centres (whole numbers) where GL samples (halves).
const char* const kVertexWrapper = R"(
#undef main
uniform int plDepth;
uniform vec4 plVertexAdjust;
void main()
{
    vColour0 = vec4(1.0);
    vColour1 = vec4(0.0);
    for (int i = 0; i < 8; ++i)
        vTexCoord[i] = vec4(0.0, 0.0, 0.0, 1.0);
    vPointSize = 1.0;
    plProgramMain();
    vec4 p = gl_Position;
    vFogDepth = p.w;
    p.xy += plVertexAdjust.yz * p.w;
    p.y *= plVertexAdjust.x;
    if (plDepth == 0)
        p.z = 2.0 * p.z - p.w;
    gl_Position = p;
    gl_PointSize = vPointSize;
}
)";

// The pixel counterpart of the vertex prelude, with pc bound to point 1. oColour through oColour3
// are plain globals, so a body can write them without declaring outputs. The wrapper then copies
// them to real outputs, and only the PL_OUT defines from Compile declare those outputs.
const char* const kPixelPrelude = R"(#version 330 core
layout(std140) uniform plPixelRegisters { vec4 pc[224]; };
in vec4 vColour0;
in vec4 vColour1;
in vec4 vTexCoord[8];
in float vFogDepth;
vec4 oColour;
vec4 oColour1;
vec4 oColour2;
vec4 oColour3;
#define main plProgramMain
#line 1
)";

// The alpha test and fog stand in for the fixed-function ones.
const char* const kPixelWrapper = R"(
#undef main
uniform int plAlphaFunc;
uniform float plAlphaRef;
uniform int plFog;
uniform vec4 plFogColour;
uniform vec2 plFogRange;
layout(location = 0) out vec4 plFragColour;
#ifdef PL_OUT1
layout(location = 1) out vec4 plFragColour1;
#endif
#ifdef PL_OUT2
layout(location = 2) out vec4 plFragColour2;
#endif
#ifdef PL_OUT3
layout(location = 3) out vec4 plFragColour3;
#endif
bool plAlphaPasses(float a)
{
    float v = floor(a * 255.0 + 0.5);
    if (plAlphaFunc == 1) return false;
    if (plAlphaFunc == 2) return v < plAlphaRef;
    if (plAlphaFunc == 3) return v == plAlphaRef;
    if (plAlphaFunc == 4) return v <= plAlphaRef;
    if (plAlphaFunc == 5) return v > plAlphaRef;
    if (plAlphaFunc == 6) return v != plAlphaRef;
    if (plAlphaFunc == 7) return v >= plAlphaRef;
    return true;
}
void main()
{
    oColour = vColour0;
    plProgramMain();
    vec4 c = oColour;
    if (plAlphaFunc != 0 && !plAlphaPasses(c.a))
        discard;
    if (plFog != 0)
    {
        float f = clamp((plFogRange.y - vFogDepth) / max(plFogRange.y - plFogRange.x, 1e-6), 0.0, 1.0);
        c.rgb = mix(plFogColour.rgb, c.rgb, f);
    }
    plFragColour = c;
#ifdef PL_OUT1
    plFragColour1 = oColour1;
#endif
#ifdef PL_OUT2
    plFragColour2 = oColour2;
#endif
#ifdef PL_OUT3
    plFragColour3 = oColour3;
#endif
}
)";

// Draws without a vertex program: registers 0-3 hold the draw matrix.
const char* const kDefaultVertex = R"(
void main()
{
    gl_Position = vec4(dot(vc[0], aPosition), dot(vc[1], aPosition), dot(vc[2], aPosition), dot(vc[3], aPosition));
    vColour0 = aColour0;
    vTexCoord[0] = aTexCoord0;
}
)";

// Draws without a pixel program: texture stage 0's colour and alpha operations over the vertex colour.
const char* const kDefaultPixel = R"(
uniform sampler2D s0;
uniform ivec2 plStage0;
void main()
{
    vec4 c = vColour0;
    if (plStage0.x != 0 || plStage0.y != 0)
    {
        vec4 t = texture(s0, vTexCoord[0].xy);
        if (plStage0.x == 2) c.rgb = t.rgb;
        else if (plStage0.x == 4) c.rgb = c.rgb * t.rgb;
        if (plStage0.y == 2) c.a = t.a;
        else if (plStage0.y == 4) c.a = c.a * t.a;
    }
    oColour = c;
}
)";

// Indexes both kUniformNames and each Program's uWrap locations, so its order must match the names
// array entry for entry.
enum Uniform
{
    kDepth,
    kVertexAdjust,
    kAlphaFunc,
    kAlphaRef,
    kFog,
    kFogColour,
    kFogRange,
    kStage0,
    // Sizes the names array and the per-program location array.
    kUniformCount
};
const char* const kUniformNames[kUniformCount] = {"plDepth", "plVertexAdjust", "plAlphaFunc", "plAlphaRef",
                                                  "plFog",   "plFogColour",    "plFogRange",  "plStage0"};
} // namespace

// Builds one shader from four strings: the prelude, the body, the PL_OUT defines and the wrapper.
// It returns 0 on failure after deleting the shader. For example, a pixel body that mentions
// "oColour2" gets "\n#define PL_OUT2\n", which declares the location 2 output. The leading newline
// puts the first #define on its own line even when the body has no final newline.
GLuint plGlProgramStore::Compile(plGfxShaderStage stage, const char* body, uint32_t length, char* log,
                                 uint32_t logSize)
{
    plGlFunctions& gl = *m_gl;
    const bool vertex = stage == plGfxShaderStage::Vertex;
    // A pixel program that writes oColour1-3 feeds colour targets 1-3 of a multi-target set (a G-buffer
    // takes its surfaces in one draw); one that does not feeds target 0 only.
    std::string outputs = "\n";
    // Vertex wrappers take no output defines, so their outputs string stays a single newline.
    if (!vertex)
    {
        const std::string_view text(body, length);
        for (char n : {'1', '2', '3'})
            if (text.find(std::string("oColour") + n) != std::string_view::npos)
                outputs += std::string("#define PL_OUT") + n + "\n";
    }
    // The order matters: the prelude's #define main has to come before the body, and the PL_OUT
    // defines have to come before the wrapper's #ifdef tests.
    const char* parts[4] = {vertex ? kVertexPrelude : kPixelPrelude, body, outputs.c_str(),
                            vertex ? kVertexWrapper : kPixelWrapper};
    // -1 marks a part as NUL-terminated, while the body is read by its explicit length, so it does
    // not need a terminator.
    const GLint lengths[4] = {-1, static_cast<GLint>(length), -1, -1};
    GLuint shader = gl.CreateShader(vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    gl.ShaderSource(shader, 4, parts, lengths);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        // The log is written only when the caller gives a buffer with room.
        if (log && logSize)
            gl.GetShaderInfoLog(shader, static_cast<GLsizei>(logSize), nullptr, log);
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

// Resets the store and builds the device's own programs. Slot 0 of m_shaders is a placeholder, so
// handle 0 always means "no shader". It returns false, with the GL log printed, if either default
// stage fails to compile or the pair fails to link.
bool plGlProgramStore::Start(plGlFunctions* gl)
{
    m_gl = gl;
    m_shaders.assign(1, Shader{});
    m_programs.clear();
    m_failed.clear();
    m_vs = m_ps = 0;
    m_current = 0;
    // The register buffers start with no data, so the first Prepare must upload both files in
    // full.
    m_uploadAll = true;
    char log[1024] = {};
    m_defaultVs = Compile(plGfxShaderStage::Vertex, kDefaultVertex,
                          static_cast<uint32_t>(std::strlen(kDefaultVertex)), log, sizeof(log));
    m_defaultPs = Compile(plGfxShaderStage::Pixel, kDefaultPixel,
                          static_cast<uint32_t>(std::strlen(kDefaultPixel)), log, sizeof(log));
    // Link(0, 0) pairs the two defaults through StageName. The short-circuit skips linking when a
    // compile has failed.
    if (!m_defaultVs || !m_defaultPs || !Link(0, 0, log, sizeof(log)))
    {
        std::fprintf(stderr, "plGfxGlDevice: built-in program failed: %s\n", log);
        return false;
    }
    // Each register is one vec4 of 16 bytes. Points 0 and 1 match the block bindings that Link
    // sets on every program.
    gl->GenBuffers(2, m_ubo);
    gl->BindBuffer(GL_UNIFORM_BUFFER, m_ubo[0]);
    gl->BufferData(GL_UNIFORM_BUFFER, PL_GFX_VS_REGISTERS * 16, nullptr, GL_DYNAMIC_DRAW);
    gl->BindBuffer(GL_UNIFORM_BUFFER, m_ubo[1]);
    gl->BufferData(GL_UNIFORM_BUFFER, PL_GFX_PS_REGISTERS * 16, nullptr, GL_DYNAMIC_DRAW);
    gl->BindBufferBase(GL_UNIFORM_BUFFER, 0, m_ubo[0]);
    gl->BindBufferBase(GL_UNIFORM_BUFFER, 1, m_ubo[1]);
    return true;
}

// Does nothing if the store was never started. Because m_gl is cleared at the end, a second Stop
// also returns early.
void plGlProgramStore::Stop()
{
    if (!m_gl)
        return;
    plGlFunctions& gl = *m_gl;
    for (Program& p : m_programs)
        gl.DeleteProgram(p.id);
    for (Shader& s : m_shaders)
        if (s.live)
            gl.DeleteShader(s.name);
    if (m_defaultVs)
        gl.DeleteShader(m_defaultVs);
    if (m_defaultPs)
        gl.DeleteShader(m_defaultPs);
    // A nonzero first name shows that Start reached the buffer creation.
    if (m_ubo[0])
        gl.DeleteBuffers(2, m_ubo);
    m_programs.clear();
    m_failed.clear();
    m_shaders.clear();
    m_defaultVs = m_defaultPs = 0;
    m_ubo[0] = m_ubo[1] = 0;
    m_gl = nullptr;
}

// Resolves a handle to a GL shader. Handle 0, an out-of-range handle, a released slot or a handle
// of the wrong stage all fall back to the device's default for that stage.
GLuint plGlProgramStore::StageName(plGfxHandle h, plGfxShaderStage stage) const
{
    if (h && h < m_shaders.size() && m_shaders[h].live && m_shaders[h].stage == stage)
        return m_shaders[h].name;
    return stage == plGfxShaderStage::Vertex ? m_defaultVs : m_defaultPs;
}

// Returns the cached program for the pair, or links a new one. The pointer refers into m_programs,
// so a later link or release can move it, which is why Prepare keeps an index instead.
plGlProgramStore::Program* plGlProgramStore::Link(plGfxHandle vs, plGfxHandle ps, char* log, uint32_t logSize)
{
    for (Program& p : m_programs)
        if (p.vs == vs && p.ps == ps)
            return &p;
    // A pair that failed is not linked again at every draw.
    for (const auto& f : m_failed)
        if (f.first == vs && f.second == ps)
            return nullptr;
    plGlFunctions& gl = *m_gl;
    Program p = {vs, ps, gl.CreateProgram(), {}, {}, false, 0, 0, 0};
    gl.AttachShader(p.id, StageName(vs, plGfxShaderStage::Vertex));
    gl.AttachShader(p.id, StageName(ps, plGfxShaderStage::Pixel));
    gl.LinkProgram(p.id);
    GLint linked = 0;
    gl.GetProgramiv(p.id, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        char own[512] = {};
        // A local buffer ensures a log can still be printed when the caller passed none.
        if (!log || !logSize)
            log = own, logSize = sizeof(own);
        gl.GetProgramInfoLog(p.id, static_cast<GLsizei>(logSize), nullptr, log);
        gl.DeleteProgram(p.id);
        // A failing default pair (0, 0) is not recorded, so it would be tried again.
        if (vs || ps)
        {
            std::fprintf(stderr, "plGfxGlDevice: shaders %u and %u do not link, drawn with the device's own: %s\n",
                         vs, ps, log);
            m_failed.emplace_back(vs, ps);
        }
        return nullptr;
    }
    // The index is GL_INVALID_INDEX when the body never reads the block and the linker drops it.
    GLuint block = gl.GetUniformBlockIndex(p.id, "plVertexRegisters");
    if (block != GL_INVALID_INDEX)
        gl.UniformBlockBinding(p.id, block, 0);
    block = gl.GetUniformBlockIndex(p.id, "plPixelRegisters");
    if (block != GL_INVALID_INDEX)
        gl.UniformBlockBinding(p.id, block, 1);
    // glUniform1i acts on the current program, so the new program must be in use. m_current
    // records that so Prepare skips a redundant switch.
    gl.UseProgram(p.id);
    char name[8];
    for (int i = 0; i < 20; ++i)
    {
        // Samplers s0 to s15 go to units 0 to 15, and vs0 to vs3 go to units 16 to 19. For
        // example, i = 17 gives "vs1" on unit 17, and the 8-byte buffer fits the longest name.
        std::snprintf(name, sizeof(name), i < 16 ? "s%d" : "vs%d", i < 16 ? i : i - 16);
        GLint at = gl.GetUniformLocation(p.id, name);
        if (at >= 0)
            gl.Uniform1i(at, i);
    }
    // A location of -1 means the uniform is absent or unused, and Prepare skips such locations.
    for (int i = 0; i < kUniformCount; ++i)
        p.uWrap[i] = gl.GetUniformLocation(p.id, kUniformNames[i]);
    p.uLightCount = gl.GetUniformLocation(p.id, "plLightCount");
    p.uLights = gl.GetUniformLocation(p.id, "plLights");
    p.lightSerial = 0;
    m_current = p.id;
    m_programs.push_back(p);
    return &m_programs.back();
}

// Compiles a shader and gives it a handle without linking it. Text with a NUL inside length is
// rejected before compiling. Handles reuse the lowest free slot from 1: with 1, 2 and 3 made and 2
// released, the next Create returns 2.
plGfxHandle plGlProgramStore::Create(plGfxShaderStage stage, const char* source, uint32_t length, char* log,
                                     uint32_t logSize)
{
    if (!m_gl || !source || std::memchr(source, 0, length))
    {
        if (log && logSize)
            std::snprintf(log, logSize, "not a program text");
        return 0;
    }
    GLuint name = Compile(stage, source, length, log, logSize);
    if (!name)
        return 0;
    plGfxHandle h = 0;
    for (size_t i = 1; i < m_shaders.size() && !h; ++i)
        if (!m_shaders[i].live)
            h = static_cast<plGfxHandle>(i);
    if (!h)
    {
        m_shaders.emplace_back();
        h = static_cast<plGfxHandle>(m_shaders.size() - 1);
    }
    m_shaders[h] = {true, stage, name};
    // Linked with its partner at the pair's first draw, not here: a link is the costly half of a program
    // on a software driver, and most shaders made at start-up never meet the device's own partner.
    return h;
}

// Removes every linked program that uses this handle in its stage. The loop walks backwards so
// each erase leaves the indices still to visit unchanged.
void plGlProgramStore::Release(plGfxHandle h)
{
    if (!m_gl || !h || h >= m_shaders.size() || !m_shaders[h].live)
        return;
    plGlFunctions& gl = *m_gl;
    const bool vertex = m_shaders[h].stage == plGfxShaderStage::Vertex;
    for (size_t i = m_programs.size(); i-- > 0;)
        if ((vertex ? m_programs[i].vs : m_programs[i].ps) == h)
        {
            // Clearing this makes Prepare call UseProgram again rather than trust a deleted name.
            if (m_current == m_programs[i].id)
                m_current = 0;
            gl.DeleteProgram(m_programs[i].id);
            m_programs.erase(m_programs.begin() + static_cast<std::ptrdiff_t>(i));
        }
    // The handle is given out again: its failed pairs go with it.
    std::erase_if(m_failed, [&](const std::pair<plGfxHandle, plGfxHandle>& f)
                  { return (vertex ? f.first : f.second) == h; });
    gl.DeleteShader(m_shaders[h].name);
    m_shaders[h] = Shader{};
    // Selections of the released handle fall back to 0, so the next draw uses the default for that
    // stage.
    if (m_vs == h)
        m_vs = 0;
    if (m_ps == h)
        m_ps = 0;
}

// An invalid or wrong-stage handle selects 0, which StageName maps to the device's default.
void plGlProgramStore::SetVertex(plGfxHandle h)
{
    m_vs =
        h < m_shaders.size() && m_shaders[h].live && m_shaders[h].stage == plGfxShaderStage::Vertex ? h : 0;
}

void plGlProgramStore::SetPixel(plGfxHandle h)
{
    m_ps = h < m_shaders.size() && m_shaders[h].live && m_shaders[h].stage == plGfxShaderStage::Pixel ? h : 0;
}

// Readies the selected pair for a draw. It picks the cached program at m_last if the pair matches,
// otherwise it links. If that fails it uses the default pair, which Start has already linked. It
// uploads the changed register ranges, then the lights and wrapper uniforms when they differ from
// what this program last received.
void plGlProgramStore::Prepare(const float* vc, uint32_t vcLo, uint32_t vcHi, const float* pc, uint32_t pcLo,
                               uint32_t pcHi, const Wrap& w)
{
    plGlFunctions& gl = *m_gl;
    Program* p = m_last < m_programs.size() && m_programs[m_last].vs == m_vs && m_programs[m_last].ps == m_ps
                     ? &m_programs[m_last]
                     : Link(m_vs, m_ps, nullptr, 0);
    if (!p)
        p = Link(0, 0, nullptr, 0);
    // p always points into m_programs, so the difference is its index for the next draw's quick
    // check.
    m_last = static_cast<size_t>(p - m_programs.data());
    if (m_current != p->id)
    {
        gl.UseProgram(p->id);
        m_current = p->id;
    }
    // This one-time full upload fills the buffers that Start created empty.
    if (m_uploadAll)
        vcLo = pcLo = 0, vcHi = PL_GFX_VS_REGISTERS, pcHi = PL_GFX_PS_REGISTERS, m_uploadAll = false;
    // The ranges are half-open and counted in vec4s. For example, vcLo = 4 and vcHi = 8 write 64
    // bytes at offset 64, taken from vc[16]. The buffers are shared by all programs, so a program
    // switch does not force an upload.
    if (vcHi > vcLo)
    {
        gl.BindBuffer(GL_UNIFORM_BUFFER, m_ubo[0]);
        gl.BufferSubData(GL_UNIFORM_BUFFER, vcLo * 16, (vcHi - vcLo) * 16, vc + vcLo * 4);
    }
    if (pcHi > pcLo)
    {
        gl.BindBuffer(GL_UNIFORM_BUFFER, m_ubo[1]);
        gl.BufferSubData(GL_UNIFORM_BUFFER, pcLo * 16, (pcHi - pcLo) * 16, pc + pcLo * 4);
    }
    // Lights are plain uniforms and so belong to each program. The serial lets each program catch
    // up once after SetLights.
    if (p->lightSerial != m_lightSerial)
    {
        p->lightSerial = m_lightSerial;
        if (p->uLightCount >= 0)
            gl.Uniform1i(p->uLightCount, m_lightCount);
        if (p->uLights >= 0)
            gl.Uniform4fv(p->uLights, 1 + PL_GL_MAX_LIGHTS * PL_GL_LIGHT_VEC4S, m_lightData);
    }
    // Identical wrapper state, compared byte by byte against this program's last values, needs no
    // uniform calls.
    if (p->wrapSet && std::memcmp(&p->last, &w, sizeof(Wrap)) == 0)
        return;
    p->last = w;
    p->wrapSet = true;
    const GLint* u = p->uWrap;
    if (u[kDepth] >= 0)
        gl.Uniform1i(u[kDepth], w.zeroToOne ? 1 : 0);
    if (u[kVertexAdjust] >= 0)
        gl.Uniform4f(u[kVertexAdjust], w.ySign, w.pixelOffset[0], w.pixelOffset[1], 0.0f);
    if (u[kAlphaFunc] >= 0)
        gl.Uniform1i(u[kAlphaFunc], w.alphaFunc);
    if (u[kAlphaRef] >= 0)
        gl.Uniform1f(u[kAlphaRef], w.alphaRef);
    if (u[kFog] >= 0)
        gl.Uniform1i(u[kFog], w.fog);
    // The fog colour and range are sent only while fog is on, because the wrapper reads them only
    // then.
    if (w.fog && u[kFogColour] >= 0)
    {
        gl.Uniform4f(u[kFogColour], w.fogColour[0], w.fogColour[1], w.fogColour[2], 1.0f);
        gl.Uniform2f(u[kFogRange], w.fogRange[0], w.fogRange[1]);
    }
    if (u[kStage0] >= 0)
        gl.Uniform2i(u[kStage0], w.stage0[0], w.stage0[1]);
}

// Copies the whole light array whatever the count, so data must hold that many floats. Bumping the
// serial makes every program reload the lights at its next Prepare.
void plGlProgramStore::SetLights(const float* data, int count)
{
    std::memcpy(m_lightData, data, sizeof(m_lightData));
    m_lightCount = count;
    ++m_lightSerial;
}
