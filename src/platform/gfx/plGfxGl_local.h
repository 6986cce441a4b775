// Private pieces of the OpenGL device: the entry-point table, the built-in program and the state mappings.
#pragma once

#include "platform/gfx/plGfxTypes.h"
#include "platform/plForeignCalls.h"

#include <GL/glcorearb.h>
#include <SDL.h>

#include <cstddef>
#include <utility>
#include <vector>

#define PL_GL_FUNCTIONS(X)                                                                                   \
    X(PFNGLGETSTRINGPROC, GetString)                                                                         \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                                                     \
    X(PFNGLENABLEPROC, Enable)                                                                               \
    X(PFNGLDISABLEPROC, Disable)                                                                             \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                                                         \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                                         \
    X(PFNGLDEPTHRANGEPROC, DepthRange)                                                                       \
    X(PFNGLBLENDFUNCPROC, BlendFunc)                                                                         \
    X(PFNGLCULLFACEPROC, CullFace)                                                                           \
    X(PFNGLFRONTFACEPROC, FrontFace)                                                                         \
    X(PFNGLCOLORMASKIPROC, ColorMaski)                                                                       \
    X(PFNGLCOLORMASKPROC, ColorMask)                                                                         \
    X(PFNGLSTENCILFUNCSEPARATEPROC, StencilFuncSeparate)                                                     \
    X(PFNGLSTENCILOPSEPARATEPROC, StencilOpSeparate)                                                         \
    X(PFNGLSTENCILMASKPROC, StencilMask)                                                                     \
    X(PFNGLVIEWPORTPROC, Viewport)                                                                           \
    X(PFNGLSCISSORPROC, Scissor)                                                                             \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                                                       \
    X(PFNGLCLEARDEPTHPROC, ClearDepth)                                                                       \
    X(PFNGLCLEARSTENCILPROC, ClearStencil)                                                                   \
    X(PFNGLCLEARPROC, Clear)                                                                                 \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                                                       \
    X(PFNGLREADBUFFERPROC, ReadBuffer)                                                                       \
    X(PFNGLFINISHPROC, Finish)                                                                               \
    X(PFNGLFLUSHPROC, Flush)                                                                                 \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                                       \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                                 \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                                       \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                                       \
    X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                                                                 \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                                             \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                                       \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                                             \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                                     \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                                             \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)                                           \
    X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                                                               \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                                       \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex)                                               \
    X(PFNGLCREATESHADERPROC, CreateShader)                                                                   \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                                   \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                                                 \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                                     \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                                           \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                                                   \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                                 \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                                                   \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                                                       \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                                     \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                                   \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                                 \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                                       \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                                       \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv)                                                                       \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                                         \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                                                         \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                                                                         \
    X(PFNGLUNIFORM2IPROC, Uniform2i)                                                                         \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                                             \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                                       \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                                             \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                                             \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                                               \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                                           \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                                                     \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                                           \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                                                     \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                                             \
    X(PFNGLGETSTRINGIPROC, GetStringi)                                                                       \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                                                     \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                                               \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                                                     \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                                 \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                                       \
    X(PFNGLTEXIMAGE3DPROC, TexImage3D)                                                                       \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                                                 \
    X(PFNGLTEXSUBIMAGE3DPROC, TexSubImage3D)                                                                 \
    X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, CompressedTexImage2D)                                                   \
    X(PFNGLCOMPRESSEDTEXIMAGE3DPROC, CompressedTexImage3D)                                                   \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                                                 \
    X(PFNGLTEXPARAMETERIVPROC, TexParameteriv)                                                               \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                                     \
    X(PFNGLGENSAMPLERSPROC, GenSamplers)                                                                     \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                                                               \
    X(PFNGLBINDSAMPLERPROC, BindSampler)                                                                     \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                                                         \
    X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf)                                                         \
    X(PFNGLSAMPLERPARAMETERFVPROC, SamplerParameterfv)                                                       \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, GetUniformBlockIndex)                                                   \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, UniformBlockBinding)                                                     \
    X(PFNGLBINDBUFFERBASEPROC, BindBufferBase)                                                               \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                                         \
    X(PFNGLUNIFORM4FPROC, Uniform4f)                                                                         \
    X(PFNGLDRAWBUFFERSPROC, DrawBuffers)                                                                     \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                                   \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, RenderbufferStorageMultisample)                               \
    X(PFNGLGENQUERIESPROC, GenQueries)                                                                       \
    X(PFNGLDELETEQUERIESPROC, DeleteQueries)                                                                 \
    X(PFNGLBEGINQUERYPROC, BeginQuery)                                                                       \
    X(PFNGLENDQUERYPROC, EndQuery)                                                                           \
    X(PFNGLQUERYCOUNTERPROC, QueryCounter)                                                                   \
    X(PFNGLGETQUERYOBJECTIVPROC, GetQueryObjectiv)                                                           \
    X(PFNGLGETQUERYOBJECTUI64VPROC, GetQueryObjectui64v)                                                     \
    X(PFNGLVERTEXATTRIBDIVISORPROC, VertexAttribDivisor)                                                     \
    X(PFNGLDRAWELEMENTSINSTANCEDBASEVERTEXPROC, DrawElementsInstancedBaseVertex)

// One driver entry point: each call runs inside a foreign-call scope (the driver compiles shaders, and keeps
// what it allocates for them, from inside ordinary calls).
template <typename F> struct plGlEntry;
template <typename R, typename... A> struct plGlEntry<R (*)(A...)>
{
    R (*fn)(A...) = nullptr;
    R operator()(A... args) const
    {
        plForeignCallScope scope;
        return fn(args...);
    }
    bool operator==(std::nullptr_t) const { return fn == nullptr; }
};

struct plGlFunctions
{
#define PL_GL_MEMBER(type, name) plGlEntry<type> name;
    PL_GL_FUNCTIONS(PL_GL_MEMBER)
#undef PL_GL_MEMBER
    plGlEntry<PFNGLCLIPCONTROLPROC> ClipControl;

    bool Load()
    {
        bool ok = true;
#define PL_GL_LOAD(type, name)                                                                               \
    name.fn = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));                                     \
    ok = ok && name.fn != nullptr;
        PL_GL_FUNCTIONS(PL_GL_LOAD)
#undef PL_GL_LOAD
        ClipControl.fn = reinterpret_cast<PFNGLCLIPCONTROLPROC>(SDL_GL_GetProcAddress("glClipControl"));
        return ok;
    }
};

GLenum plGlCompare(uint32_t value);
GLenum plGlBlend(uint32_t value);
GLenum plGlStencilOp(uint32_t value);
GLenum plGlPrimitive(plGfxPrimitive type);

struct plGlAttribFormat
{
    GLint size;
    GLenum type;
    GLboolean normalised;
};

plGlAttribFormat plGlDeclFormat(plGfxDeclType type);
// Attribute location of an element: position 0, normal 1, colours 2-3, texture coordinates 4-15; -1 for none.
int plGlAttribLocation(const plGfxVertexElement& element);
// The device's textures and samplers: GL texture objects with CPU copies of managed levels, one sampler
// object per stage. Sampler states reach GL before a draw, and only those that differ from what GL was last
// given. Main thread, with the device's context current.
class plGlTextureStore
{
  public:
    void Start(plGlFunctions* gl);
    void Stop(); // the context is going: forget every GL object
    bool Supports(plGfxFormat format) const;
    plGfxHandle Create(const plGfxTextureDesc& desc);
    void Release(plGfxHandle texture);
    void* Lock(plGfxHandle texture, uint32_t face, uint32_t level, plGfxLevelLayout* layout);
    plGfxResult Unlock(plGfxHandle texture, uint32_t face, uint32_t level);
    void SetTexture(uint32_t stage, plGfxHandle texture);
    plGfxHandle GetTexture(uint32_t stage) const;
    void SetSampler(uint32_t stage, plGfxSamp state, uint32_t value);
    uint32_t GetSampler(uint32_t stage, plGfxSamp state) const;
    // Gives the stages and sampler states that changed to GL before a draw.
    void BindForDraw();
    // GL's sampler settings are no longer known (a device reset or loss): the next draw writes them all.
    void InvalidateSamplers();
    // The kind of the texture on a stage; false when the stage is empty.
    bool StageKind(uint32_t stage, plGfxTextureKind* kind) const;
    // The GL object behind a texture; false for an unknown handle.
    bool Info(plGfxHandle texture, GLuint* name, GLenum* target, plGfxTextureDesc* desc) const;

  private:
    struct Texture
    {
        bool live = false;
        plGfxTextureDesc desc;
        GLuint name = 0;
        GLenum target = 0;
        std::vector<std::vector<uint8_t>> levels; // face-major CPU copies of managed textures
        uint32_t lockedLevels = 0;
    };
    Texture* Find(plGfxHandle texture);
    const Texture* Find(plGfxHandle texture) const;
    void Upload(Texture& t, uint32_t face, uint32_t level, const void* pixels);
    // Writes the GL parameters of the given sampler states (bits of plGfxSamp) of a stage.
    void WriteSampler(uint32_t stage, uint32_t states);

    plGlFunctions* m_gl = nullptr;
    bool m_s3tc = false, m_anisotropy = false;
    std::vector<Texture> m_textures;
    plGfxHandle m_stage[PL_GFX_MAX_STAGES] = {};
    uint32_t m_dirtyStages = 0;
    GLuint m_samplers[PL_GFX_MAX_STAGES] = {};
    uint32_t m_samp[PL_GFX_MAX_STAGES][PL_GFX_SAMP_COUNT] = {};    // as asked
    uint32_t m_sampSet[PL_GFX_MAX_STAGES][PL_GFX_SAMP_COUNT] = {}; // as last given to GL
    uint32_t m_sampKnown[PL_GFX_MAX_STAGES] = {};                  // bits of the states m_sampSet holds
    uint32_t m_dirtySamplers = 0;                                  // bit per stage with a state to write
};

// The device's programs: compiled stage programs, linked in pairs on first use, with the two register
// files as uniform blocks shared by every program. Main thread, with the device's context current.
constexpr int PL_GL_MAX_LIGHTS = 8;    // what the caps report
constexpr int PL_GL_LIGHT_VEC4S = 7;   // vectors per light in the programs' light array

class plGlProgramStore
{
  public:
    // What the wrapper after the programs needs from the device's states.
    struct Wrap
    {
        bool zeroToOne;
        float ySign;           // -1 when drawing into a texture target
        float pixelOffset[2];  // the half-pixel shift in clip units
        int alphaFunc;         // 0: no alpha test
        float alphaRef;
        int fog;
        float fogColour[3];
        float fogRange[2];
        int stage0[2];         // the device program's stage-0 colour and alpha operations
    };

    bool Start(plGlFunctions* gl);
    void Stop();
    plGfxHandle Create(plGfxShaderStage stage, const char* source, uint32_t length, char* log, uint32_t logSize);
    void Release(plGfxHandle shader);
    void SetVertex(plGfxHandle shader);
    void SetPixel(plGfxHandle shader);
    // Makes the pair's program current, uploads the registers that changed and the wrapper's values.
    void Prepare(const float* vc, uint32_t vcLo, uint32_t vcHi, const float* pc, uint32_t pcLo, uint32_t pcHi,
                 const Wrap& wrap);
    // The lights the programs read: the ambient colour, then count lights of PL_GL_LIGHT_VEC4S vectors each.
    void SetLights(const float* data, int count);

  private:
    struct Shader
    {
        bool live = false;
        plGfxShaderStage stage = plGfxShaderStage::Vertex;
        GLuint name = 0;
    };
    struct Program
    {
        plGfxHandle vs, ps;
        GLuint id;
        GLint uWrap[8];
        Wrap last;
        bool wrapSet;
        GLint uLightCount, uLights;
        uint32_t lightSerial;
    };
    GLuint Compile(plGfxShaderStage stage, const char* body, uint32_t length, char* log, uint32_t logSize);
    Program* Link(plGfxHandle vs, plGfxHandle ps, char* log, uint32_t logSize);
    GLuint StageName(plGfxHandle h, plGfxShaderStage stage) const;

    plGlFunctions* m_gl = nullptr;
    std::vector<Shader> m_shaders;
    std::vector<Program> m_programs;
    std::vector<std::pair<plGfxHandle, plGfxHandle>> m_failed; // pairs that did not link
    GLuint m_defaultVs = 0, m_defaultPs = 0;
    GLuint m_ubo[2] = {};
    plGfxHandle m_vs = 0, m_ps = 0;
    GLuint m_current = 0;
    size_t m_last = SIZE_MAX; // the pair's program of the last draw
    bool m_uploadAll = true;
    float m_lightData[(1 + PL_GL_MAX_LIGHTS * PL_GL_LIGHT_VEC4S) * 4] = {};
    int m_lightCount = 0;
    uint32_t m_lightSerial = 1;
};

// GL's pixel format and type of a device format for reads and uploads; false for compressed formats.
bool plGlPixelFormat(plGfxFormat format, GLenum* internal, GLenum* pixelFormat, GLenum* type);

// The device's surfaces and the framebuffer draws go to: the back buffer, or texture levels and
// renderbuffers attached to one framebuffer of targets. Texture targets are drawn mirrored in y so that
// their row 0 is the top row, as every texture stores it.
class plGlTargetStore
{
  public:
    void Start(plGlFunctions* gl, plGlTextureStore* textures);
    void Stop();
    void SetBackBuffer(GLuint fbo, GLuint colour, GLuint depth, uint32_t width, uint32_t height);
    plGfxHandle TextureSurface(plGfxHandle texture, uint32_t face);
    plGfxHandle Create(uint32_t width, uint32_t height, plGfxFormat format, uint32_t samples, bool depth);
    void Release(plGfxHandle surface);
    plGfxResult SetTarget(uint32_t index, plGfxHandle surface);
    plGfxResult SetDepth(plGfxHandle surface);
    plGfxResult Stretch(plGfxHandle source, plGfxHandle destination, bool linear);
    bool Read(plGfxHandle surface, void* out, uint32_t bytes);
    // Binds the framebuffer of the current targets (when it changed); Rebind after another binding moved it.
    void BindDraw();
    void Rebind()
    {
        m_dirty = true;
        BindDraw();
    }
    bool Mirrored() const { return m_targets[0] != 0; }
    // Whether a binding since the last call put the back buffer's colour or depth beside a render target
    // while the back buffer is the window's (whose surfaces cannot be shared): those draws missed it.
    bool TakeBackShared()
    {
        const bool shared = m_backShared;
        m_backShared = false;
        return shared;
    }
    // Size of the surface on colour slot 0 (the back buffer's without one).
    void TargetSize(uint32_t* width, uint32_t* height) const;

  private:
    struct Surface
    {
        bool live = false;
        plGfxHandle texture = 0;
        uint32_t face = 0;
        GLuint renderbuffer = 0;
        uint32_t width = 0, height = 0, samples = 0;
        plGfxFormat format = plGfxFormat::Unknown;
        bool depth = false;
    };
    const Surface* Find(plGfxHandle h) const;
    void Attach(GLenum framebuffer, GLenum attachment, const Surface* s);

    plGlFunctions* m_gl = nullptr;
    plGlTextureStore* m_textures = nullptr;
    std::vector<Surface> m_surfaces;
    plGfxHandle m_targets[4] = {};
    plGfxHandle m_depth = 0;
    GLuint m_fbo = 0, m_readFbo = 0, m_copyFbo = 0;
    GLuint m_backFbo = 0, m_backColour = 0, m_backDepth = 0;
    uint32_t m_backWidth = 0, m_backHeight = 0;
    bool m_dirty = true;
    bool m_backShared = false;
};

// Keeps the loaded GL driver libraries mapped for the life of the process.
void plGlPinLoadedLibraries();
