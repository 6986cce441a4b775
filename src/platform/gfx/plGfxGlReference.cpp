// Direct OpenGL reference draws for the display benchmark.
#include "platform/gfx/plGfxGlReference.h"

#include <GL/glcorearb.h>
#include <SDL.h>

namespace
{
// Holds the GL entry points and the objects shared by Begin, Draw and End and by the text
// variants. There is one instance, so only one reference setup can exist at a time.
struct Reference
{
    PFNGLGENVERTEXARRAYSPROC GenVertexArrays;
    PFNGLBINDVERTEXARRAYPROC BindVertexArray;
    PFNGLDELETEVERTEXARRAYSPROC DeleteVertexArrays;
    PFNGLGENBUFFERSPROC GenBuffers;
    PFNGLBINDBUFFERPROC BindBuffer;
    PFNGLBUFFERDATAPROC BufferData;
    PFNGLDELETEBUFFERSPROC DeleteBuffers;
    PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer;
    PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray;
    PFNGLCREATESHADERPROC CreateShader;
    PFNGLSHADERSOURCEPROC ShaderSource;
    PFNGLCOMPILESHADERPROC CompileShader;
    PFNGLCREATEPROGRAMPROC CreateProgram;
    PFNGLATTACHSHADERPROC AttachShader;
    PFNGLLINKPROGRAMPROC LinkProgram;
    PFNGLDELETESHADERPROC DeleteShader;
    PFNGLDELETEPROGRAMPROC DeleteProgram;
    PFNGLUSEPROGRAMPROC UseProgram;
    PFNGLGETINTEGERVPROC GetIntegerv;
    PFNGLENABLEPROC Enable;
    PFNGLDISABLEPROC Disable;
    PFNGLDRAWELEMENTSPROC DrawElements;
    PFNGLFINISHPROC Finish;
    PFNGLDRAWARRAYSPROC DrawArrays;
    // Begin creates these. A program of 0 means there is nothing to free, and End checks for that.
    GLuint vao = 0, vbo = 0, ibo = 0, program = 0;
    // The device's own program and vertex array, captured by Begin before it replaces them and put
    // back by End.
    GLint oldProgram = 0, oldVao = 0;
} g;

// Resolves one entry point through SDL for the current context and returns false when the name is
// unknown. Each call in Begin's && chain runs only while every earlier one succeeded, so the chain
// stops at the first missing function.
template <typename T> bool Load(T& f, const char* name)
{
    f = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
    return f != nullptr;
}
} // namespace

bool plGfxGlReferenceBegin()
{
    // Entry points and objects belong to a context, so nothing can be loaded or created without a
    // current one.
    if (!SDL_GL_GetCurrentContext())
        return false;
    bool ok = Load(g.GenVertexArrays, "glGenVertexArrays") && Load(g.BindVertexArray, "glBindVertexArray") &&
              Load(g.DeleteVertexArrays, "glDeleteVertexArrays") && Load(g.GenBuffers, "glGenBuffers") &&
              Load(g.BindBuffer, "glBindBuffer") && Load(g.BufferData, "glBufferData") &&
              Load(g.DeleteBuffers, "glDeleteBuffers") &&
              Load(g.VertexAttribPointer, "glVertexAttribPointer") &&
              Load(g.EnableVertexAttribArray, "glEnableVertexAttribArray") &&
              Load(g.CreateShader, "glCreateShader") && Load(g.ShaderSource, "glShaderSource") &&
              Load(g.CompileShader, "glCompileShader") && Load(g.CreateProgram, "glCreateProgram") &&
              Load(g.AttachShader, "glAttachShader") && Load(g.LinkProgram, "glLinkProgram") &&
              Load(g.DeleteShader, "glDeleteShader") && Load(g.DeleteProgram, "glDeleteProgram") &&
              Load(g.UseProgram, "glUseProgram") && Load(g.GetIntegerv, "glGetIntegerv") &&
              Load(g.Enable, "glEnable") && Load(g.Disable, "glDisable") &&
              Load(g.DrawElements, "glDrawElements") && Load(g.Finish, "glFinish") &&
              Load(g.DrawArrays, "glDrawArrays");
    if (!ok)
        return false;
    // Read before the UseProgram and BindVertexArray below change these bindings.
    g.GetIntegerv(GL_CURRENT_PROGRAM, &g.oldProgram);
    g.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &g.oldVao);
    // Positions are divided by 128, so the ±10 quad lands at about ±0.078 in clip space, a small
    // centred square. Locations 0 and 2 are the ones plGlAttribLocation gives to position and to
    // the first colour.
    const char* vs =
        "#version 330 core\nlayout(location=0) in vec3 p; layout(location=2) in vec4 c; out vec4 v;\n"
        "void main(){ gl_Position = vec4(p / 128.0, 1.0); v = c; }\n";
    const char* fs = "#version 330 core\nin vec4 v; out vec4 o; void main(){ o = v; }\n";
    GLuint s[2] = {g.CreateShader(GL_VERTEX_SHADER), g.CreateShader(GL_FRAGMENT_SHADER)};
    g.ShaderSource(s[0], 1, &vs, nullptr);
    g.ShaderSource(s[1], 1, &fs, nullptr);
    g.CompileShader(s[0]);
    g.CompileShader(s[1]);
    g.program = g.CreateProgram();
    g.AttachShader(g.program, s[0]);
    g.AttachShader(g.program, s[1]);
    g.LinkProgram(g.program);
    g.DeleteShader(s[0]);
    g.DeleteShader(s[1]);
    // Each vertex is 16 bytes: 12 for the floats and 4 for the colour. This matches the sizeof(V)
    // stride and the colour offset of 12 used below.
    struct V
    {
        float x, y, z;
        uint32_t colour;
    } quad[4] = {{-10, -10, 0, 0xFF00FF00u},
                 {10, -10, 0, 0xFF00FF00u},
                 {-10, 10, 0, 0xFF00FF00u},
                 {10, 10, 0, 0xFF00FF00u}};
    // Two triangles, 0-1-2 and 2-1-3, cover the quad, and both wind counter-clockwise.
    uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    g.GenVertexArrays(1, &g.vao);
    // The vertex array is bound before the buffers so that the element buffer binding and both
    // attribute pointers are recorded in it.
    g.BindVertexArray(g.vao);
    g.GenBuffers(1, &g.vbo);
    g.GenBuffers(1, &g.ibo);
    g.BindBuffer(GL_ARRAY_BUFFER, g.vbo);
    g.BufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
    g.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    g.BufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(idx), idx, GL_STATIC_DRAW);
    g.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(V), nullptr);
    // GL_BGRA as the size reads the four bytes in memory as B, G, R, A, normalised to 0..1. On a
    // little-endian machine 0xFF00FF00 therefore reaches the shader as opaque green.
    g.VertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V),
                          reinterpret_cast<const void*>(12));
    g.EnableVertexAttribArray(0);
    g.EnableVertexAttribArray(2);
    // The program stays in use, so Draw only has to issue draws.
    g.UseProgram(g.program);
    return true;
}

void plGfxGlReferenceDraw(uint32_t count)
{
    // With a count of 0 only the Finish runs. For a count of 3 the sequence is disable, draw,
    // enable, draw, disable, draw, so blend state changes before every draw.
    for (uint32_t i = 0; i < count; ++i)
    {
        if (i & 1)
            g.Enable(GL_BLEND);
        else
            g.Disable(GL_BLEND);
        g.DrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    }
    // Blocks until the GPU has executed every issued draw, so Draw returns only after the work is
    // done.
    g.Finish();
}

void plGfxGlReferenceEnd()
{
    // Makes End do nothing when no program exists, as on a second call, since the program is
    // zeroed below.
    if (!g.program)
        return;
    g.DeleteBuffers(1, &g.vbo);
    g.DeleteBuffers(1, &g.ibo);
    g.DeleteVertexArrays(1, &g.vao);
    g.DeleteProgram(g.program);
    g.program = 0;
    // Puts back the bindings captured by Begin.
    g.UseProgram(static_cast<GLuint>(g.oldProgram));
    g.BindVertexArray(static_cast<GLuint>(g.oldVao));
}

// Reuses the vertex array and buffers built by Begin. The index buffer stays attached to the
// vertex array, but DrawArrays ignores it.
bool plGfxGlReferenceTextBegin()
{
    if (!plGfxGlReferenceBegin())
        return false;
    // The quad program gives way to a textured one over the same objects.
    g.DeleteProgram(g.program);
    // Location 4 is the one plGlAttribLocation gives texture coordinate 0. The sampler s0 is never
    // set, so it keeps GL's default of 0, which is unit 0.
    const char* vs = "#version 330 core\nlayout(location=0) in vec3 p; layout(location=2) in vec4 c;\n"
                     "layout(location=4) in vec2 t; out vec4 v; out vec2 uv;\n"
                     "void main(){ gl_Position = vec4(p / 128.0, 1.0); v = c; uv = t; }\n";
    const char* fs = "#version 330 core\nin vec4 v; in vec2 uv; uniform sampler2D s0; out vec4 o;\n"
                     "void main(){ o = texture(s0, uv) * v; }\n";
    GLuint s[2] = {g.CreateShader(GL_VERTEX_SHADER), g.CreateShader(GL_FRAGMENT_SHADER)};
    g.ShaderSource(s[0], 1, &vs, nullptr);
    g.ShaderSource(s[1], 1, &fs, nullptr);
    g.CompileShader(s[0]);
    g.CompileShader(s[1]);
    g.program = g.CreateProgram();
    g.AttachShader(g.program, s[0]);
    g.AttachShader(g.program, s[1]);
    g.LinkProgram(g.program);
    g.DeleteShader(s[0]);
    g.DeleteShader(s[1]);
    // The vertex buffer is rebound because each attribute pointer captures the current array
    // buffer. With a stride of 24, position takes bytes 0–11, colour 12–15 and uv 16–23.
    g.BindBuffer(GL_ARRAY_BUFFER, g.vbo);
    g.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    g.VertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<const void*>(12));
    g.VertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(16));
    // Attributes 0 and 2 are already enabled in the vertex array by Begin.
    g.EnableVertexAttribArray(4);
    g.UseProgram(g.program);
    return true;
}

void plGfxGlReferenceTextDraw(const void* vertices, uint32_t vertexCount)
{
    // Relies on the vertex buffer still being bound from TextBegin, and respecifies its whole
    // storage for each string. The count is widened before multiplying by 24 so that large counts
    // don't wrap in 32 bits. A count of 0 gives an empty buffer and draws nothing.
    g.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexCount) * 24, vertices, GL_STREAM_DRAW);
    // With GL_TRIANGLES, vertices beyond the last multiple of 3 are ignored.
    g.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertexCount));
}

void plGfxGlReferenceTextEnd()
{
    // Text uses the same objects, so the same cleanup applies.
    plGfxGlReferenceEnd();
}
