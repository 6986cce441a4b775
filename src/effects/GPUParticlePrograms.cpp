// GLSL programs of the GPU particle passes. Every pass reads the four state surfaces on stages 0 to 3
// (position and seeded w; velocity and life; rotation, spin and two randoms; seeded life, index, u, v)
// and writes all four, surface 0 through oColour and the others through locations 1 to 3.
#include "effects/GPUParticlePrograms.h"

#include <cstring>
#include <string>

#include "display/qdShader.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"

namespace
{
const char* const kHead = R"(
uniform sampler2D s0;
uniform sampler2D s1;
uniform sampler2D s2;
uniform sampler2D s3;
layout(location = 1) out vec4 oState1;
layout(location = 2) out vec4 oState2;
layout(location = 3) out vec4 oState3;
vec4 P; vec4 V; vec4 R; vec4 S;
void ReadState()
{
    vec2 uv = vTexCoord[0].xy;
    P = texture(s0, uv); V = texture(s1, uv); R = texture(s2, uv); S = texture(s3, uv);
}
void WriteState()
{
    oColour = P; oState1 = V; oState2 = R; oState3 = S;
}
)";

// Registers: the pass's constants from pc[0].
const char* const kGravity = R"(
void main()
{
    ReadState();
    float dt = pc[0].x;
    V.xyz += pc[1].xyz * dt;
    P.xyz += V.xyz * dt;
    WriteState();
}
)";

const char* const kAir = R"(
void main()
{
    ReadState();
    float dt = pc[0].x;
    V.xyz *= pow(clamp(1.0 - pc[1].x, 0.0, 1.0), dt * 30.0);
    WriteState();
}
)";

// cCustomParams pc[0], cDeltaTSeconds pc[1], cSpawnBox pc[2]; the kept seeded positions on stage 4.
const char* const kSpawn = R"(
uniform sampler2D s4;
float Hash(float n) { return fract(sin(n) * 43758.5453); }
void main()
{
    ReadState();
    float dt = pc[1].x;
    V.w -= dt;
    if (V.w <= 0.0)
    {
        vec4 kept = texture(s4, S.zw);
        if (kept.w != 0.0)
            P.xyz = kept.xyz;
        else
            P.xyz = (vec3(Hash(S.y), Hash(S.y + 17.0), Hash(S.y + 31.0)) - 0.5) * pc[2].xyz;
        V = vec4(0.0, 0.0, 0.0, S.x);
    }
    WriteState();
}
)";

// cInvTexSize pc[0], cRestitution pc[1], cRepelFactor pc[2]: the right-hand neighbour pushes apart.
const char* const kRepel = R"(
void main()
{
    ReadState();
    vec2 next = vTexCoord[0].xy + vec2(pc[0].x, 0.0);
    vec3 other = texture(s0, next).xyz;
    vec3 d = P.xyz - other;
    float l = length(d);
    float reach = P.w;
    if (l > 0.0001 && l < reach)
        V.xyz += d / l * (reach - l) * pc[2].x;
    WriteState();
}
)";

// cInvTexDim pc[0], cRestitution pc[1], cRepelFactor pc[2], the five counts pc[3] to pc[7]; the
// collision records on stage 4 (spheres two texels each, then boxes, planes).
const char* const kCollision = R"(
uniform sampler2D s4;
vec4 Record(int i)
{
    int w = int(1.0 / pc[0].x + 0.5);
    return texelFetch(s4, ivec2(i % w, i / w), 0);
}
void main()
{
    ReadState();
    int spheres = int(pc[3].x), aaboxes = int(pc[4].x), planes = int(pc[5].x), boxes = int(pc[6].x);
    int at = 0;
    for (int i = 0; i < spheres; ++i, at += 2)
    {
        vec4 c = Record(at);
        vec3 d = P.xyz - c.xyz;
        float l = length(d);
        if (l < c.w && l > 0.0001)
        {
            vec3 n = d / l;
            P.xyz = c.xyz + n * c.w;
            float vn = dot(V.xyz, n);
            if (vn < 0.0)
                V.xyz -= n * vn * (1.0 + pc[1].x);
        }
    }
    at += aaboxes * 2 + boxes * 3;
    for (int i = 0; i < planes; ++i, ++at)
    {
        vec4 p = Record(at);
        float h = dot(P.xyz, p.xyz) - p.w;
        if (h < 0.0)
        {
            P.xyz -= p.xyz * h;
            float vn = dot(V.xyz, p.xyz);
            if (vn < 0.0)
                V.xyz -= p.xyz * vn * (1.0 + pc[1].x);
        }
    }
    WriteState();
}
)";

// The sequence passes of the stock classes carry the state over unchanged.
const char* const kSequence = R"(
void main()
{
    ReadState();
    WriteState();
}
)";

struct Program
{
    uint32_t nameHash;
    const char* body;
    const char* constants[8];
    ShaderRecord* record;
    bool failed;
};

Program g_programs[] = {
    {0xC02CB959u, kGravity, {"cDeltaTSeconds", "cGravity"}, nullptr, false},
    {0xCBBA7983u, kAir, {"cDeltaTSeconds", "cAirResistanceFraction"}, nullptr, false},
    {0xB0220559u, kSpawn, {"cCustomParams", "cDeltaTSeconds", "cSpawnBox"}, nullptr, false},
    {0x486FAB01u, kSpawn, {"cCustomParams", "cDeltaTSeconds", "cSpawnBox"}, nullptr, false},
    {0x128138BAu, kRepel, {"cInvTexSize", "cRestitution", "cRepelFactor"}, nullptr, false},
    {0x3CB3906Au,
     kCollision,
     {"cInvTexDim", "cRestitution", "cRepelFactor", "cNoofSpheres", "cNoofAABoxes", "cNoofPlanes",
      "cNoofBoxes", "cNoofTriangles"},
     nullptr,
     false},
    {0x58FC913Fu, kSequence, {"cInvTexSize"}, nullptr, false},
    {0x5FCC06E1u, kSequence, {"cInvTexSize"}, nullptr, false},
    {0x5C3D8C88u, kSequence, {"cInvTexSize"}, nullptr, false},
    {0x5B0D1B56u, kSequence, {"cInvTexSize"}, nullptr, false},
};

int32_t g_users = 0;

ShaderRecord* Build(Program& p)
{
    ShaderConstant table[8] = {};
    uint32_t n = 0;
    for (const char* name : p.constants)
    {
        if (!name)
            break;
        ShaderConstant& c = table[n];
        std::strncpy(c.name, name, sizeof(c.name) - 1);
        c.nameHash = qkNameHash(name);
        c.flags = QD_SCF_PIXEL;
        c.firstRegister = uint16_t(n);
        c.elementCount = c.registersPerElement = 1;
        ++n;
    }
    std::string source = std::string(kHead) + p.body;
    return qdCreatePixelShaderRecord(source.c_str(), uint32_t(source.size()), "GPUParticlePass", table, n);
}
} // namespace

ShaderRecord* GPUParticleProgram(uint32_t nameHash)
{
    for (Program& p : g_programs)
    {
        if (p.nameHash != nameHash)
            continue;
        if (!p.record && !p.failed)
        {
            p.record = Build(p);
            if (!p.record)
            {
                p.failed = true;
                qkLog("GPUParticleSystem: the pass program %08x did not build, its pass is skipped\n",
                      nameHash);
            }
        }
        return p.record;
    }
    return nullptr;
}

void GPUParticleProgramsAddUser()
{
    ++g_users;
}

void GPUParticleProgramsReleaseUser()
{
    if (g_users > 0 && --g_users > 0)
        return;
    for (Program& p : g_programs)
    {
        if (p.record)
            qdReleasePixelShader(p.record);
        p.record = nullptr;
        p.failed = false;
    }
}
