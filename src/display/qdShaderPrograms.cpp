// The 42 built-in shader pairs: their constant lists and registers, and their GLSL programs.
#include "display/qdShader.h"
#include "kernel/qkNameHash.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// One constant of a built-in program as the table lists it. Its register is not stored here;
// qdBuildBuiltinShaderConstants assigns registers in list order.
struct ConstantDef
{
    const char* name;
    uint16_t id;
    // Indexes the five per-stage category counters in qdBuildBuiltinShaderConstants, so it must
    // stay below 5.
    uint8_t category;
    // A constant takes elements * registersPerElement consecutive registers. For example, cUVs
    // takes 16 * 1 and cInstancingInfo takes 1 * 7.
    uint16_t elements, registersPerElement;
};

// Light constants of one register each, shared by the lit programs 23 to 26 and 37. light() in
// kLighting reads each of them through its #define name.
const ConstantDef kLights[] = {
    {"cAmbientLight", 17, 4, 1, 1},
    {"cLightCounts", 13, 4, 1, 1},
    {"cDirLightDirs", 48, 4, 1, 1},
    {"cDirLightColsAndShadows", 49, 4, 1, 1},
    {"cPointLightPosAndAttens", 50, 4, 1, 1},
    {"cPointLightColsAndShadows", 51, 4, 1, 1},
    {"cSpotLightPosAndAttens", 52, 4, 1, 1},
    {"cSpotLightDirsAndAngles", 53, 4, 1, 1},
    {"cSpotLightColsAndFalloffs", 54, 4, 1, 1},
    {"cSpotLightShadows", 55, 4, 1, 1},
};

// Describes one built-in; its position in the table is the built-in number.
struct BuiltinDef
{
    // Filled for every index from the formats list and returned by qdBuiltinStockFormat.
    int32_t format;
    // Set programs get the cBoneMatrix block at register 8, which pushes their own vertex
    // constants to start at register 188.
    bool palette;
    std::vector<ConstantDef> vertex, pixel;
    bool lights;
};

// Builds QD_BUILTIN_SHADERS entries. An entry not named below gets no table constants, so it ends
// up with only cWVP and cObjectMatrix.
std::vector<BuiltinDef> MakeTable()
{
    const ConstantDef project = {"cProject", 26, 1, 1, 4}, objectToView = {"cObjectToView", 26, 4, 1, 4};
    const ConstantDef proj = {"cProj", 26, 1, 1, 4}, lightData = {"cLightData", 2, 4, 1, 1},
                      extrude = {"cExtrude", 1, 4, 1, 1};
    const ConstantDef start = {"cStartColour", 5, 4, 1, 1}, end = {"cEndColour", 5, 4, 1, 1};
    const ConstantDef fadeOut = {"cParticleFadeOut", 0, 4, 1, 1}, fadeIn = {"cParticleFadeIn", 0, 4, 1, 1};
    const ConstantDef pointSize = {"cPointSize", 0, 4, 1, 1};
    std::vector<BuiltinDef> t(QD_BUILTIN_SHADERS);
    // One format per built-in, in index order; the list must hold exactly QD_BUILTIN_SHADERS
    // values.
    const int32_t formats[QD_BUILTIN_SHADERS] = {
        0,   1,   3, 5, 7, 0,   2, 40, 40, 26,  0,   9,   10,  11,  12, 13, 127, 127, 127, 127, 127,
        127, 127, 0, 3, 9, 127, 0, 0,  0,  127, 127, 127, 127, 127, 0,  3,  3,   0,   0,   0,   127};
    for (uint32_t i = 0; i < QD_BUILTIN_SHADERS; ++i)
        t[i].format = formats[i];
    // These programs call bone() in their vertex body, which reads registers from 8 upward, so
    // they need the palette block placed there.
    for (uint32_t i : {11u, 12u, 13u, 14u, 18u, 20u, 22u, 25u, 33u})
        t[i].palette = true;
    t[10].pixel = {{"col", 5, 1, 1, 1}};
    t[15].vertex = {project, objectToView, pointSize};
    t[16].vertex = {project,
                    objectToView,
                    start,
                    end,
                    {"cTextureFramesParams", 3, 4, 1, 1},
                    {"cHalfScreenWidth", 0, 4, 1, 1},
                    fadeOut,
                    fadeIn,
                    {"cSizeDelta", 0, 4, 1, 1},
                    {"cRenderScale", 0, 4, 1, 1},
                    {"cMinCameraDistance", 0, 4, 1, 1},
                    {"cMaxSizeOnScreen", 0, 4, 1, 1},
                    {"cLODDistances", 3, 4, 1, 1},
                    {"cFadeVelocity", 0, 4, 1, 1}};
    t[16].pixel = {{"cGroundFadeParams", 3, 1, 1, 1}};
    // Shadow-volume programs. Without a palette, cProj lands at registers 8 to 11, cLightData at
    // 12 and cExtrude at 13. With a palette (18, 20, 22) they land at 188 to 191, 192 and 193.
    for (uint32_t i : {17u, 18u, 19u, 20u, 21u, 22u})
        t[i].vertex = {proj, lightData, extrude};
    for (uint32_t i : {23u, 24u, 25u, 26u, 37u})
    {
        // assign replaces anything already set, so the ten light registers always come first in
        // these programs.
        t[i].vertex.assign(std::begin(kLights), std::end(kLights));
        t[i].lights = true;
    }
    // Appended after the ten light registers, so for 26 the seven-register block starts at 8 + 10
    // = 18.
    t[26].vertex.push_back({"cInstancingInfo", 45, 4, 1, 7});
    t[27].pixel = {{"cNear", 0, 1, 1, 1},
                   {"cFar", 0, 1, 1, 1},
                   {"cZNumerator", 0, 1, 1, 1},
                   {"cZDenominator", 0, 1, 1, 1}};
    // Registers follow this order: cObjectViewProject 8 to 11, cStartColour 12, cEndColour 13,
    // cRight 14, cUp 15, cForward 16, cPointSize 17, the fades 18 and 19, the frame constants 20
    // to 22, then cUVs 23 to 38.
    t[30].vertex = {{"cObjectViewProject", 26, 1, 1, 4},
                    start,
                    end,
                    {"cRight", 2, 4, 1, 1},
                    {"cUp", 2, 4, 1, 1},
                    {"cForward", 2, 4, 1, 1},
                    pointSize,
                    fadeOut,
                    fadeIn,
                    {"cTextureFrames", 0, 4, 1, 1},
                    {"cTextureFPS", 0, 4, 1, 1},
                    {"cFixedFrameRate", 3, 4, 1, 1},
                    {"cUVs", 27, 4, 16, 1}};
    t[31].vertex = {project, objectToView, pointSize, fadeOut, fadeIn, start, end};
    t[32].vertex = {{"cBias", 0, 4, 1, 1}};
    t[33].vertex = {{"cBias", 0, 4, 1, 1}};
    t[34].vertex = {{"transformMatrix", 26, 4, 1, 4}};
    t[38].vertex = {{"cBlackColour", 5, 1, 1, 1}, {"cWhiteColour", 5, 1, 1, 1}};
    t[40].pixel = {{"cSlice", 0, 1, 1, 1}};
    return t;
}

// Made on first use, freed with the generated sources (main thread).
std::vector<BuiltinDef>* g_table = nullptr;

// Builds the table on first call. qdReleaseBuiltinShaderSources deletes it, and the next call then
// builds a new one, so references must not be kept across a release.
const std::vector<BuiltinDef>& Table()
{
    if (!g_table)
        g_table = new std::vector<BuiltinDef>(MakeTable());
    return *g_table;
}

// The name is cut to fit c.name and keeps a terminating zero, because c starts zeroed and strncpy
// copies at most size - 1 bytes. The hash is taken from the full name, not the cut copy.
ShaderConstant Make(const char* name, uint16_t flags, uint16_t id, uint16_t reg, uint16_t elements,
                    uint16_t rpe)
{
    ShaderConstant c = {};
    std::strncpy(c.name, name, sizeof(c.name) - 1);
    c.nameHash = qkNameHash(name);
    c.flags = flags;
    c.id = id;
    c.firstRegister = reg;
    c.elementCount = elements;
    c.registersPerElement = rpe;
    return c;
}

// ---- programs ----

const char* const kVertexCommon = R"(
vec4 mul4(vec4 p, int r) { return vec4(dot(p, vc[r]), dot(p, vc[r + 1]), dot(p, vc[r + 2]), dot(p, vc[r + 3])); }
vec3 mul3(vec3 n, int r) { return vec3(dot(n, vc[r].xyz), dot(n, vc[r + 1].xyz), dot(n, vc[r + 2].xyz)); }
vec3 bone(vec4 p, float index)
{
    int i = clamp(int(index), 0, 177);
    return vec3(dot(p, vc[8 + i]), dot(p, vc[9 + i]), dot(p, vc[10 + i]));
}
vec4 skin(vec4 p, vec4 indices, vec4 weights)
{
    vec3 s = weights.x * bone(p, indices.x) + weights.y * bone(p, indices.y) + weights.z * bone(p, indices.z);
    return vec4(s, p.w);
}
)";

// Writes one assignment line per texture set; n = 2 gives lines for sets 0 and 1, and n = 0 gives
// an empty string.
std::string PassTexcoords(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "    vTexCoord[" + std::to_string(i) + "] = aTexCoord" + std::to_string(i) + ";\n";
    return s;
}

// Per-vertex lighting of 23, 24, 37 and 25; `p` and `n` are set by the caller.
const char* const kLighting = R"(
vec3 light(vec3 P, vec3 N)
{
    vec3 D = clamp(max(dot(N, vc[cDirLightDirs].xyz), 0.0) * vc[cDirLightColsAndShadows].rgb, 0.0, 1.0);
    vec3 L = normalize(vc[cPointLightPosAndAttens].xyz - P);
    vec3 Q = clamp(max(dot(N, L), 0.0) * vc[cPointLightColsAndShadows].rgb, 0.0, 1.0);
    L = normalize(vc[cSpotLightPosAndAttens].xyz - P);
    float cone = clamp((dot(-vc[cSpotLightDirsAndAngles].xyz, L) - vc[cSpotLightDirsAndAngles].w) *
                       vc[cSpotLightColsAndFalloffs].w, 0.0, 1.0);
    vec3 S = clamp(max(dot(N, L), 0.0) * cone * vc[cSpotLightColsAndFalloffs].rgb, 0.0, 1.0);
    vec4 counts = vc[cLightCounts];
    vec3 l = vc[cAmbientLight].rgb;
    if (counts.x != 0.0) l += D;
    if (counts.y != 0.0) l += Q;
    if (counts.z != 0.0) l += S;
    l = clamp(l, 0.0, 1.0);
    return counts.w != 0.0 ? l : vc[cAmbientLight].rgb;
}
)";

// Returns only helpers and main(). The caller puts the #define lines and kVertexCommon in front,
// which is how names such as cWVP, vc and mul4 resolve. An index with no case gives an empty
// string.
std::string VertexBody(uint32_t index)
{
    switch (index)
    {
    case 0:
    case 1:
    case 5:
    case 9:
    case 10:
    case 27:
    case 28:
    case 29:
    case 35:
    case 40:
        // Transforms the position by cWVP and passes the colour and one texture set on.
        return "void main()\n{\n    gl_Position = mul4(aPosition, cWVP);\n    vColour0 = aColour0;\n" +
               PassTexcoords(1) + "}\n";
    case 2:
    case 36:
    case 3:
    case 4:
    {
        // Texture set count: 3 for built-in 3, 4 for built-in 4, and 2 for 2 and 36.
        int n = index == 3 ? 3 : index == 4 ? 4 : 2;
        return "void main()\n{\n    gl_Position = mul4(aPosition, cWVP);\n    vColour0 = aColour0;\n" +
               PassTexcoords(n) + "}\n";
    }
    case 6:
        // The position is used directly as clip space, with no matrix applied.
        return "void main()\n{\n    gl_Position = vec4(aPosition.xyz, 1.0);\n" + PassTexcoords(1) + "}\n";
    case 7:
    case 8:
        return "void main()\n{\n    gl_Position = vec4(aPosition.xyz, 1.0);\n    vColour0 = aColour0;\n}\n";
    case 11:
    case 12:
    case 13:
    case 14:
    {
        // Built-ins 11 to 14 pass 1 to 4 texture sets, and the two attributes right after those
        // hold bone indices and weights. For 11, n = 1: skin reads aTexCoord1 and aTexCoord2, and
        // only vTexCoord[0] is passed on.
        int n = static_cast<int>(index) - 10;
        return "void main()\n{\n    vec4 p = skin(vec4(aPosition.xyz, 1.0), aTexCoord" + std::to_string(n) +
               ", aTexCoord" + std::to_string(n + 1) +
               ");\n    gl_Position = mul4(p, cWVP);\n    vColour0 = aColour0;\n" + PassTexcoords(n) + "}\n";
    }
    case 15:
        // Point size is cPointSize times cProject.x divided by view depth, so a point twice as far
        // away is half as large.
        return R"(void main()
{
    vec3 V = mul4(vec4(aPosition.xyz, 1.0), cObjectToView).xyz;
    gl_Position = mul4(vec4(V, 1.0), cProject);
    vPointSize = vc[cPointSize].x * vc[cProject].x / V.z;
    vColour0 = aColour0;
}
)";
    case 16:
        // Lifetime fraction is f = (T - r) / T; for example, T = 2 and r = 0.5 give f = 0.75, a
        // colour of 0.25 start plus 0.75 end. If the projected size p exceeds cMaxSizeOnScreen, s
        // shrinks by the same ratio. Below one pixel, alpha scales by p * p. Slow particles fade
        // by speed over cFadeVelocity, and alpha ramps near both ends of r. When r is outside 0 to
        // T or s <= 0, the colour is zeroed and clip.x is set to 5000.
        return R"(void main()
{
    vec2 q = aPosition.xy;
    float a = aTexCoord3.x * 3.142 / 180.0;
    vec2 c = vec2(q.x * cos(a) + q.y * sin(a), q.y * cos(a) - q.x * sin(a));
    vec3 X = aTexCoord1.xyz;
    float T = aTexCoord4.x, r = aTexCoord2.w, v = length(aTexCoord2.xyz);
    float f = (T - r) / T;
    vec4 colour = vc[cStartColour] * (1.0 - f) + vc[cEndColour] * f;
    float s = (aTexCoord1.w + vc[cSizeDelta].x * f) * vc[cRenderScale].x;
    vec4 V = mul4(vec4(X, 1.0), cObjectToView);
    float z = V.z < vc[cMinCameraDistance].x ? -1000.0 : V.z;
    float p = vc[cProject].x * vc[cHalfScreenWidth].x * s / z;
    if (p > vc[cMaxSizeOnScreen].x)
    {
        s = s * vc[cMaxSizeOnScreen].x / p;
        p = vc[cMaxSizeOnScreen].x;
    }
    vec4 clip = mul4(vec4(V.x + c.x * s, V.y + c.y * s, z, 1.0), cProject);
    vTexCoord[2] = vec4(X + c.x * s * vc[cObjectToView].xyz + c.y * s * vc[cObjectToView + 1].xyz, 1.0);
    float k = p < 1.0 ? p * p : 1.0;
    if (abs(v) < vc[cFadeVelocity].x)
        k = k * abs(v) / vc[cFadeVelocity].x;
    if (r < vc[cParticleFadeOut].x)
        colour.a *= k * r / (vc[cParticleFadeOut].x + 0.01);
    else if (T - r < vc[cParticleFadeIn].x)
        colour.a *= k * (T - r) / (vc[cParticleFadeIn].x + 0.01);
    else
        colour.a *= k;
    if (r < 0.0 || r > T || s <= 0.0)
    {
        colour = vec4(0.0);
        clip.x = 5000.0;
    }
    gl_Position = clip;
    vTexCoord[0] = aTexCoord0;
    vTexCoord[1] = colour;
    vColour0 = colour;
}
)";
    case 17:
    case 21:
    case 19:
    {
        // Built-in 19 takes the direction from a point light position in cLightData; 17 and 21 use
        // cLightData as a fixed direction. A vertex whose normal faces along L moves by
        // cExtrude.x, and any other vertex moves by cExtrude.y.
        std::string l = index == 19 ? "normalize(P.xyz - vc[cLightData].xyz)" : "vc[cLightData].xyz";
        return "void main()\n{\n    vec4 P = mul4(aPosition, cObjectMatrix);\n    vec3 N = mul3(aNormal.xyz, "
               "cObjectMatrix);\n"
               "    vec3 L = " +
               l +
               ";\n"
               "    vec3 E = P.xyz + L * (dot(N, L) > 0.0 ? vc[cExtrude].x : vc[cExtrude].y);\n"
               "    gl_Position = mul4(vec4(E, P.w), cProj);\n    vColour0 = vec4(1.0);\n}\n";
    }
    case 18:
    case 20:
    case 22:
    {
        std::string l = index == 20 ? "normalize(P.xyz - vc[cLightData].xyz)" : "vc[cLightData].xyz";
        // Each vertex carries its triangle's three corners, each skinned by two weighted bones.
        // packedOffsets holds both bone indices as first + 256 * second, so 515 gives bones 3 and
        // 2. The face normal picks the extrude amount; built-in 18 tests the opposite sign from 20
        // and 22.
        std::string test = index == 18 ? "dot(n, L) < 0.0" : "dot(n, L) > 0.0";
        return R"(vec3 corner(vec3 p, float packedOffsets, vec2 w)
{
    float first = floor(mod(packedOffsets, 256.0));
    float second = floor((packedOffsets - first) / 256.0);
    vec4 q = vec4(p, 1.0);
    return w.x * bone(q, first) + w.y * bone(q, second);
}
void main()
{
    vec3 P0 = corner(aPosition.xyz, aTexCoord0.z, aTexCoord0.xy);
    vec3 P1 = corner(aTexCoord1.xyz, aTexCoord1.w, aTexCoord3.xy);
    vec3 P2 = corner(aTexCoord2.xyz, aTexCoord2.w, aTexCoord3.zw);
    vec3 n = mul3(cross(P1 - P0, P2 - P0), cObjectMatrix);
    vec4 P = mul4(vec4(P0, 1.0), cObjectMatrix);
    vec3 L = )" +
               l + R"(;
    vec3 E = P.xyz + L * ()" +
               test + R"( ? vc[cExtrude].x : vc[cExtrude].y);
    gl_Position = mul4(vec4(E, P.w), cProj);
    vColour0 = vec4(1.0);
}
)";
    }
    case 23:
    case 24:
    case 37:
        // kLighting goes first so that light() is declared before main() uses it. The vertex
        // colour's rgb is scaled by the light sum. Built-in 23 passes one texture set; 24 and 37
        // pass two.
        return std::string(kLighting) +
               "void main()\n{\n    gl_Position = mul4(aPosition, cWVP);\n"
               "    vec3 P = mul4(aPosition, cObjectMatrix).xyz;\n    vec3 N = normalize(mul3(aNormal.xyz, "
               "cObjectMatrix));\n"
               "    vColour0 = vec4(aColour0.rgb * light(P, N), aColour0.a);\n" +
               PassTexcoords(index == 23 ? 1 : 2) + "}\n";
    case 25:
        // The normal is skinned with w = 0 so bone translations do not move it, and it is
        // normalised before and after the object matrix.
        return std::string(kLighting) + R"(void main()
{
    vec4 p = skin(vec4(aPosition.xyz, 1.0), aTexCoord1, aTexCoord2);
    vec3 n = aTexCoord2.x * bone(vec4(aNormal.xyz, 0.0), aTexCoord1.x) + aTexCoord2.y * bone(vec4(aNormal.xyz, 0.0), aTexCoord1.y) +
             aTexCoord2.z * bone(vec4(aNormal.xyz, 0.0), aTexCoord1.z);
    vec3 N = normalize(mul3(normalize(n), cObjectMatrix));
    gl_Position = mul4(p, cWVP);
    vec3 P = mul4(p, cObjectMatrix).xyz;
    vColour0 = vec4(aColour0.rgb * light(P, N), aColour0.a);
    vTexCoord[0] = aTexCoord0;
}
)";
    case 26:
        // Turns the normal by the first three rows of cObjectMatrix, but lights the untransformed
        // aPosition.
        return std::string(kLighting) + R"(void main()
{
    gl_Position = mul4(vec4(aPosition.xyz, 1.0), cWVP);
    vec3 n = aNormal.xyz;
    vec3 N = normalize(n.x * vc[cObjectMatrix].xyz + n.y * vc[cObjectMatrix + 1].xyz + n.z * vc[cObjectMatrix + 2].xyz);
    vColour0 = vec4(aColour0.rgb * light(aPosition.xyz, N), aColour0.a);
    vTexCoord[0] = aTexCoord0;
}
)";
    case 30:
        // aTexCoord4.x picks corner 0 to 3, which turns the corner angle by equal steps and picks
        // the corner's uv. With cFixedFrameRate zero, the frame follows the lifetime fraction; for
        // example, frames = 4, T = 2, r = 0.5 and offset 0 give trunc(mod(0.75 * 4, 4)) = 3.
        // Otherwise the frame follows elapsed time times cTextureFPS, or uses aTexCoord3.w when
        // the FPS is <= 0. The result is clamped to the 16 cUVs rectangles.
        return R"(void main()
{
    float s = aTexCoord1.x, r = aTexCoord2.x, T = aTexCoord2.y;
    float k = aTexCoord4.x;
    float t = aTexCoord1.z - 0.78525 + k * 1.5707963;
    vec3 corner = aPosition.xyz + s * (cos(t) * vc[cRight].xyz + sin(t) * vc[cUp].xyz);
    vec4 clip = mul4(vec4(corner, 1.0), cObjectViewProject);
    if (r <= 0.0)
        clip = vec4(4000.0, 0.0, 0.0, 0.0);
    vec4 colour = vc[cStartColour] * r / T + vc[cEndColour] * (1.0 - r / T);
    if (r < vc[cParticleFadeOut].x)
        colour.a *= r / vc[cParticleFadeOut].x;
    else if (T - r < vc[cParticleFadeIn].x)
        colour.a *= (T - r) / vc[cParticleFadeIn].x;
    int ki = int(k);
    vec2 uv = ki == 0 ? vec2(1.0, 1.0) : ki == 1 ? vec2(1.0, 0.0) : ki == 2 ? vec2(0.0, 0.0) : vec2(0.0, 1.0);
    float frames = vc[cTextureFrames].x;
    float nL = trunc(mod((1.0 - r / T) * frames + aTexCoord3.z, frames));
    float nR = trunc(mod((T - r) * vc[cTextureFPS].x + aTexCoord3.z, frames));
    float frame = vc[cFixedFrameRate].x != 0.0 ? (vc[cTextureFPS].x <= 0.0 ? aTexCoord3.w : nR) : nL;
    if (frames > 1.0)
    {
        vec4 rect = vc[cUVs + clamp(int(frame), 0, 15)];
        uv = mix(rect.xy, rect.zw, uv);
    }
    gl_Position = clip;
    vColour0 = colour;
    vTexCoord[0] = vec4(uv, 0.0, 1.0);
}
)";
    case 31:
        // Size and colour work as in 15 and 30. When r <= 0, the point gets a fixed far position
        // and zero size.
        return R"(void main()
{
    float s = aTexCoord1.x, r = aTexCoord2.x, T = aTexCoord2.y;
    vec3 V = mul4(vec4(aPosition.xyz, 1.0), cObjectToView).xyz;
    gl_Position = mul4(vec4(V, 1.0), cProject);
    vPointSize = s * vc[cPointSize].x * vc[cProject].x / V.z;
    if (r <= 0.0)
    {
        gl_Position = vec4(10000.0, 0.0, 0.0, 0.0);
        vPointSize = 0.0;
    }
    vec4 colour = vc[cStartColour] * r / T + vc[cEndColour] * (1.0 - r / T);
    if (r < vc[cParticleFadeOut].x)
        colour.a *= r / vc[cParticleFadeOut].x;
    else if (T - r < vc[cParticleFadeIn].x)
        colour.a *= (T - r) / vc[cParticleFadeIn].x;
    vColour0 = colour;
}
)";
    case 32:
        // Passes clip z plus cBias as a texture coordinate; pixel programs 32 and 33 write it out
        // as grey.
        return "void main()\n{\n    gl_Position = mul4(aPosition, cWVP);\n    vTexCoord[0] = "
               "vec4(gl_Position.z + vc[cBias].x, 0.0, 0.0, 1.0);\n}\n";
    case 33:
        return "void main()\n{\n    vec4 p = skin(vec4(aPosition.xyz, 1.0), aTexCoord1, aTexCoord2);\n"
               "    gl_Position = mul4(p, cWVP);\n    vTexCoord[0] = vec4(gl_Position.z + vc[cBias].x, 0.0, "
               "0.0, 1.0);\n}\n";
    case 34:
        return "void main()\n{\n    gl_Position = mul4(aPosition, cWVP);\n    vTexCoord[0] = "
               "vec4(mul3(aNormal.xyz, transformMatrix), 1.0);\n}\n";
    case 38:
        // Blends from cBlackColour to cWhiteColour per channel, using the vertex colour as the
        // weight, and clamps the result to 0 to 1.
        return "void main()\n{\n    gl_Position = mul4(aPosition, cWVP);\n"
               "    vColour0 = clamp((1.0 - aColour0) * vc[cBlackColour] + aColour0 * vc[cWhiteColour], 0.0, "
               "1.0);\n" +
               PassTexcoords(1) + "}\n";
    case 39:
        return "void main()\n{\n    gl_Position = mul4(aPosition, cWVP);\n    vColour0 = aColour0;\n}\n";
    case 41:
        return "void main()\n{\n    gl_Position = mul4(vec4(aPosition.xyz, 1.0), cWVP);\n}\n";
    default:
        return {};
    }
}

// Each program declares its own samplers. Pixel constants are read as pc[name] through the #define
// lines that qdBuiltinPixelSource puts in front.
std::string PixelBody(uint32_t index)
{
    switch (index)
    {
    case 0:
    case 1:
    case 5:
    case 9:
    case 11:
    case 23:
    case 25:
    case 26:
    case 30:
    case 38:
        // Texture 0 times the vertex colour.
        return "uniform sampler2D s0;\nvoid main() { oColour = texture(s0, vTexCoord[0].xy) * vColour0; }\n";
    case 15:
    case 31:
        return "uniform sampler2D s0;\nvoid main() { oColour = texture(s0, gl_PointCoord) * vColour0; }\n";
    case 2:
    case 12:
    case 24:
        return "uniform sampler2D s0;\nuniform sampler2D s1;\nvoid main()\n{\n"
               "    oColour = vColour0 * texture(s0, vTexCoord[0].xy) * texture(s1, vTexCoord[1].xy);\n}\n";
    case 3:
    case 13:
        return "uniform sampler2D s0;\nuniform sampler2D s1;\nuniform sampler2D s2;\nvoid main()\n{\n"
               "    oColour = vColour0 * texture(s0, vTexCoord[0].xy) * texture(s1, vTexCoord[1].xy) * "
               "texture(s2, vTexCoord[2].xy);\n}\n";
    case 4:
    case 14:
        return "uniform sampler2D s0;\nuniform sampler2D s1;\nuniform sampler2D s2;\nuniform sampler2D "
               "s3;\nvoid main()\n{\n"
               "    oColour = vColour0 * texture(s0, vTexCoord[0].xy) * texture(s1, vTexCoord[1].xy) *\n"
               "              texture(s2, vTexCoord[2].xy) * texture(s3, vTexCoord[3].xy);\n}\n";
    case 6:
        return "uniform sampler2D s0;\nvoid main() { oColour = texture(s0, vTexCoord[0].xy); }\n";
    case 7:
    case 8:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 39:
        return "void main() { oColour = vColour0; }\n";
    case 10:
        // col is pixel register 0, from t[10].pixel.
        return "void main() { oColour = pc[col]; }\n";
    case 16:
        // y is the position that vertex program 16 writes to vTexCoord[2]. Below g.y the alpha is
        // 0; between g.y and g.x it is scaled by (y - g.y) * g.w.
        return R"(uniform sampler2D s0;
void main()
{
    vec4 c = texture(s0, vTexCoord[0].xy) * vTexCoord[1];
    float y = vTexCoord[2].y;
    vec4 g = pc[cGroundFadeParams];
    if (y < g.y)
        c.a = 0.0;
    else if (y < g.x)
        c.a *= (y - g.y) * g.w;
    oColour = c;
}
)";
    case 27:
        // Rounds each channel to 0 to 255 first, then combines them as r/256 + g/65536 +
        // b/16777216, so (128, 0, 0) gives 0.5. Depth is cZNumerator / (d - cZDenominator), shown
        // as grey z / cFar with the vertex alpha.
        return R"(uniform sampler2D s0;
void main()
{
    vec3 b = floor(texture(s0, vTexCoord[0].xy).rgb * 255.0 + 0.5);
    float d = b.r / 256.0 + b.g / 65536.0 + b.b / 16777216.0;
    float z = pc[cZNumerator].x / (d - pc[cZDenominator].x);
    oColour = vec4(vec3(z / pc[cFar].x), vColour0.a);
}
)";
    case 28:
        return "uniform sampler2D s0;\nvoid main() { float a = texture(s0, vTexCoord[0].xy).a; oColour = "
               "vec4(a, a, a, vColour0.a); }\n";
    case 29:
        return "uniform sampler2D s0;\nvoid main() { float a = texture(s0, vTexCoord[0].xy).a; oColour = "
               "vec4(a, a, a, 1.0); }\n";
    case 32:
    case 33:
        return "void main() { oColour = vec4(vTexCoord[0].x); }\n";
    case 34:
        return "uniform samplerCube s0;\nvoid main() { oColour = texture(s0, vTexCoord[0].xyz); }\n";
    case 35:
        // Three single-channel textures are sampled at the same coordinate and combined into RGB
        // with fixed weights; alpha is 1.
        return R"(uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
void main()
{
    float Y = texture(s0, vTexCoord[0].xy).r, U = texture(s1, vTexCoord[0].xy).r, V = texture(s2, vTexCoord[0].xy).r;
    oColour = vec4(1.16438353 * Y + 1.79274106 * V - 0.972945094,
                   1.16438353 * Y - 0.213220984 * U - 0.532881677 * V + 0.301454931,
                   1.16438353 * Y + 2.11240172 * U - 1.13340223, 1.0);
}
)";
    case 36:
    case 37:
        // The second texture's rgb is doubled, so a texel of 0.5 leaves the first texture and the
        // vertex colour unchanged.
        return "uniform sampler2D s0;\nuniform sampler2D s1;\nvoid main()\n{\n    vec4 t1 = texture(s1, "
               "vTexCoord[1].xy);\n"
               "    oColour = texture(s0, vTexCoord[0].xy) * vColour0 * vec4(2.0 * t1.rgb, t1.a);\n}\n";
    case 40:
        // Samples the 3D texture at depth cSlice.
        return "uniform sampler3D s0;\nvoid main() { oColour = texture(s0, vec3(vTexCoord[0].xy, "
               "pc[cSlice].x)); }\n";
    case 41:
        return "void main() { oColour = vec4(1.0); }\n";
    default:
        return {};
    }
}

// Register names of a built-in as numbers, so the programs address the registers the tables give.
std::string Defines(const ShaderConstant* constants, uint32_t count)
{
    std::string s;
    char line[96];
    for (uint32_t i = 0; i < count; ++i)
    {
        // For cWVP at register 0 this writes "#define cWVP 0", so vc[cWVP] in a program reads
        // vc[0].
        std::snprintf(line, sizeof(line), "#define %s %u\n", constants[i].name, constants[i].firstRegister);
        s += line;
    }
    return s;
}

// Cached sources, [0] for vertex and [1] for pixel. An empty string marks a source not built yet.
std::string g_sources[2][QD_BUILTIN_SHADERS];
} // namespace

void qdBuildBuiltinShaderConstants(uint32_t index, ShaderConstant* vertex, uint32_t* vertexCount,
                                   ShaderConstant* pixel, uint32_t* pixelCount, uint16_t vertexCategories[5],
                                   uint16_t pixelCategories[5])
{
    // Vertex layout: cWVP at registers 0 to 3 and cObjectMatrix at 4 to 7, both counted in
    // category 0. Table constants follow from 8, or from 188 after the palette, each starting
    // where the last ended. Pixel constants count from 0. Arrays must hold
    // QD_SHADER_MAX_CONSTANTS; table constants beyond that are dropped. An out-of-range index
    // yields zero counts, and null output pointers are skipped.
    uint32_t nv = 0, np = 0;
    uint16_t vc[5] = {}, pcat[5] = {};
    if (index < QD_BUILTIN_SHADERS)
    {
        const BuiltinDef& d = Table()[index];
        vertex[nv++] = Make("cWVP", 0x81, 7, 0, 1, 4);
        vertex[nv++] = Make("cObjectMatrix", 0x81, 8, 4, 1, 4);
        vc[0] = 2;
        uint16_t next = 8;
        if (d.palette)
        {
            vertex[nv++] = Make("cBoneMatrix", 0x81, 56, 8, 60, 3);
            ++vc[0];
            next = 188;
        }
        for (const ConstantDef& c : d.vertex)
            if (nv < QD_SHADER_MAX_CONSTANTS)
            {
                vertex[nv++] = Make(c.name, QD_SCF_VERTEX, c.id, next, c.elements, c.registersPerElement);
                // For example, for built-in 15: cProject 8 to 11, cObjectToView 12 to 15,
                // cPointSize 16.
                next = static_cast<uint16_t>(next + c.elements * c.registersPerElement);
                ++vc[c.category];
            }
        uint16_t reg = 0;
        for (const ConstantDef& c : d.pixel)
            if (np < QD_SHADER_MAX_CONSTANTS)
            {
                pixel[np++] = Make(c.name, QD_SCF_PIXEL, c.id, reg, c.elements, c.registersPerElement);
                reg = static_cast<uint16_t>(reg + c.elements * c.registersPerElement);
                ++pcat[c.category];
            }
    }
    if (vertexCount)
        *vertexCount = nv;
    if (pixelCount)
        *pixelCount = np;
    for (int i = 0; i < 5; ++i)
    {
        if (vertexCategories)
            vertexCategories[i] = vc[i];
        if (pixelCategories)
            pixelCategories[i] = pcat[i];
    }
}

int32_t qdBuiltinStockFormat(uint32_t index)
{
    // Returns -1 for an index outside the table.
    return index < QD_BUILTIN_SHADERS ? Table()[index].format : -1;
}

const char* qdBuiltinVertexSource(uint32_t index)
{
    if (index >= QD_BUILTIN_SHADERS)
        return nullptr;
    std::string& s = g_sources[0][index];
    if (s.empty())
    {
        ShaderConstant v[QD_SHADER_MAX_CONSTANTS], p[QD_SHADER_MAX_CONSTANTS];
        uint32_t nv = 0, np = 0;
        // Rebuilds the constants only to learn the registers for the #define lines; the category
        // counts are not needed here.
        qdBuildBuiltinShaderConstants(index, v, &nv, p, &np, nullptr, nullptr);
        s = Defines(v, nv) + kVertexCommon + VertexBody(index);
    }
    // The pointer stays valid until qdReleaseBuiltinShaderSources frees this string; a later call
    // then builds it again.
    return s.c_str();
}

const char* qdBuiltinPixelSource(uint32_t index)
{
    if (index >= QD_BUILTIN_SHADERS)
        return nullptr;
    std::string& s = g_sources[1][index];
    if (s.empty())
    {
        ShaderConstant v[QD_SHADER_MAX_CONSTANTS], p[QD_SHADER_MAX_CONSTANTS];
        uint32_t nv = 0, np = 0;
        qdBuildBuiltinShaderConstants(index, v, &nv, p, &np, nullptr, nullptr);
        // Pixel sources get only the pixel #define lines, without the common vertex helpers.
        s = Defines(p, np) + PixelBody(index);
    }
    return s.c_str();
}

void qdReleaseBuiltinShaderSources()
{
    for (auto& stage : g_sources)
        for (std::string& source : stage)
            std::string().swap(source); // gives the storage back, not only the length
    // The table goes too, so the next Table() call rebuilds it.
    delete g_table;
    g_table = nullptr;
}
