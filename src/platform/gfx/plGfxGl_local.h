// Private pieces of the OpenGL device: the entry-point table, the built-in program and the state mappings.
#pragma once

#include "platform/gfx/plGfxTypes.h"

#include <GL/glcorearb.h>
#include <SDL.h>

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
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                                             \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                                       \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                                             \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                                             \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                                               \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                                           \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                                                     \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                                           \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)                                                     \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)

struct plGlFunctions
{
#define PL_GL_MEMBER(type, name) type name = nullptr;
    PL_GL_FUNCTIONS(PL_GL_MEMBER)
#undef PL_GL_MEMBER
    PFNGLCLIPCONTROLPROC ClipControl = nullptr;

    bool Load()
    {
        bool ok = true;
#define PL_GL_LOAD(type, name)                                                                               \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));                                        \
    ok = ok && name != nullptr;
        PL_GL_FUNCTIONS(PL_GL_LOAD)
#undef PL_GL_LOAD
        ClipControl = reinterpret_cast<PFNGLCLIPCONTROLPROC>(SDL_GL_GetProcAddress("glClipControl"));
        return ok;
    }
};

// The built-in program: vertex registers 0..3 hold the draw matrix; the fragment prelude is compiled
// in four variants, with and without the alpha test (ALPHA_TEST) and fog (FOG), after a version line.
extern const char* const plGlVertexShader;
extern const char* const plGlFragmentShader;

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
// Keeps the loaded GL driver libraries mapped for the life of the process.
void plGlPinLoadedLibraries();
