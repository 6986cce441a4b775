// korvo runs a lit world of deferred lights over a grey wall: a red point light to the left, a shadowed spot
// light to the right shining over a box onto the wall, and an ambient colour the light accumulation starts
// from. Read back from "Light Accumulation" a few frames in: red under the point light, the ambient colour
// far from both lights, the spot's colour where it reaches the wall and the ambient colour alone in the
// box's shadow, which the spot finds in its shadow map: the box is a lit prop whose class says it casts, so
// its caster record is what the shadow map draws. The same world with screen-space shadows draws the
// spot's term into its channel of "Shadow Buffer 0" first, dark in the box's shadow, and lights the wall
// through it. Once the bulb's action list has set its colour to green and moved it, the wall under it is
// green. The props' material fills the geometry pre-pass: read back from its target, the wall's normal and
// depth where the wall stands and the box's nearer depth where the box stands.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "KorvoScreenRead.h"
#include "KorvoWorldRun.h"
#include "app/contexts/CFCamera.h"
#include "display/qdRenderTarget.h"
#include "display/qdShader.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix.h"
#include "registry/ActionRegistry.h"
#include "registry/EntityClassRegistry.h"
#include "registry/ParamKinds.h"
#include "render/lighting/LightConstantBlocks.h"
#include "render/lighting/LightingRenderTarget.h"
#include "render/lighting/LightObjects.h"
#include "render/lighting/LitProp.h"
#include "render/lighting/LitWorldMode.h"
#include "render/lighting/ShadowBuffers.h"
#include "support/ColourQuadActor.h"
#include "support/DisplaySkip.h"
#include "support/LightingSettingsRecord.h"
#include "support/WorldFileBuilder.h"
#include "world/CFWorldNode.h"
#include "world/types/EngineTypeRows.h"
#include "writers/MaterialImage.h"
#include "writers/RefDataImage.h"
#include "writers/ShaderImage.h"

namespace lit = tarsktech::lighting;

namespace
{
constexpr uint8_t kLlAmbient[3] = {0x20, 0x30, 0x40};
constexpr float kLlWallZ = 600.0f;
// The point light before the wall's left half; its sphere meets the wall in a disc about (x, y).
constexpr float kLlPoint[3] = {-250.0f, 0.0f, 560.0f};
constexpr float kLlPointRadius = 120.0f;
// The spot light before the wall's right half, shining along +z; the box stands between it and the wall.
constexpr float kLlSpot[3] = {250.0f, 0.0f, 300.0f};
constexpr float kLlBox[3] = {250.0f, 0.0f, 450.0f};
constexpr float kLlBoxHalf = 25.0f;
// The render bucket of the lit props' caster records.
constexpr uint32_t kLlCasterBucket = 0;

// Half a second after the world starts the bulb's list turns it green and moves it a little: a light takes
// its class values again only when its node moves.
constexpr int32_t kLlGreenAfterMs = 500;
constexpr uint8_t kLlGreen[4] = {0, 255, 0, 255};
constexpr uint32_t kLlSetLightColourLayout = 0x127F42C8u;
constexpr uint32_t kLlMoveNodeLayout = 0x9BD4E59Eu;

const uint32_t kLlPointMaterial = qkNameHash("ll point light");
const uint32_t kLlSpotMaterial = qkNameHash("ll spot light");
const uint32_t kLlLightVs = qkNameHash("ll light vs");
const uint32_t kLlFlatPs = qkNameHash("ll flat ps");
const uint32_t kLlTermPs = qkNameHash("ll term ps");
const uint32_t kLlShadowedPs = qkNameHash("ll shadowed ps");
const uint32_t kLlMaskedPs = qkNameHash("ll masked ps");
const uint32_t kLlPropMaterial = qkNameHash("ll prop");
const uint32_t kLlPropVs = qkNameHash("ll prop vs");
const uint32_t kLlPropPs = qkNameHash("ll prop ps");

// The light volumes carry their transform in the first four vertex registers.
const char* const kLlLightVsText =
    "void main() { gl_Position = vec4(dot(vc[0], aPosition), dot(vc[1], aPosition), "
    "dot(vc[2], aPosition), dot(vc[3], aPosition)); }";
// The light's colour wherever its volume reaches a surface: the light block's second row.
const char* const kLlFlatPsText = "void main() { oColour = vec4(pc[1].rgb, 1.0); }";
// The spot's screen-space passes with its camera placed, the channel row after its block and its shadow
// receiver's rows: its whole term in its channel of the shadow buffer (entry 5), and its colour through its
// channel of the buffer (entry 9).
constexpr uint16_t kLlChannelRegister = lit::LIGHT_SPOT_ROWS + lit::SHADOW_RECEIVER_ROWS;
// korvo's window, which the shadowed passes find the wall's point by.
constexpr uint32_t kLlWidth = 640, kLlHeight = 480;
// The shadowed spot's passes: the wall point under the pixel (the camera stands at the origin, so the wall
// is at its view depth) taken by the first camera's receiver rows into its cell of the atlas, lit where no
// caster drew nearer to the light than the point. The shadowed draw lights by it; the term puts it in its
// channel.
std::string LlShadowedPs(const char* colour)
{
    char text[1600];
    std::snprintf(
        text, sizeof text,
        "uniform sampler2D s2;\n"
        "float litByMap()\n{\n"
        "    vec4 clip = vec4(gl_FragCoord.xy / vec2(%u.0, %u.0) * 2.0 - 1.0, 0.5, 1.0);\n"
        "    vec4 v = vec4(dot(pc[4], clip), dot(pc[5], clip), dot(pc[6], clip), dot(pc[7], clip));\n"
        "    vec3 ray = v.xyz / v.w;\n"
        "    vec4 p = vec4(ray * (%.1f / ray.z), 1.0);\n"
        "    vec4 s = vec4(dot(pc[8], p), dot(pc[9], p), dot(pc[10], p), dot(pc[11], p));\n"
        "    vec2 at = vec2(s.x / s.w * 0.5 + 0.5, 0.5 - s.y / s.w * 0.5);\n"
        "    float nearest = texture(s2, pc[12].xy + at * pc[12].z).r;\n"
        "    return s.z / s.w <= nearest ? 1.0 : 0.0;\n}\n"
        "void main() { oColour = %s; }\n",
        kLlWidth, kLlHeight, double(kLlWallZ), colour);
    return text;
}
const char* const kLlMaskedPsText =
    "uniform sampler2D s6;\nvoid main()\n{\n"
    "    vec4 mask = texture(s6, gl_FragCoord.xy / vec2(textureSize(s6, 0)));\n"
    "    oColour = vec4(pc[1].rgb * dot(mask, pc[15]), 1.0);\n}\n";
// The props' material, which fills the pre-pass: the vertex normal, x and y biased into 0..1, in the first
// surface and the depth in the second.
const char* const kLlPropVsText =
    "void main() { gl_Position = vec4(dot(aPosition, vc[0]), dot(aPosition, vc[1]), dot(aPosition, vc[2]), "
    "dot(aPosition, vc[3])); vColour0 = vec4(aNormal.xyz, 1.0); }";
const char* const kLlPropPsText = "void main() { oColour = vec4(vColour0.xy * 0.5 + 0.5, 0.0, 1.0); "
                                  "oColour1 = vec4(gl_FragCoord.z, 0.0, 0.0, 1.0); }";
// The normal both props face the camera with, (0, 0, -1), as the pre-pass keeps it.
constexpr uint32_t kLlFacingNormal = 0x808000u;
// A square prop of the props' material facing the camera.
std::vector<uint8_t> LlPropImage(float half)
{
    ActorImageBuilder b;
    AddColourQuad(b, 0xFF808080u, half, 0.0f, true, 0, 0, 0, kLlPropMaterial);
    return b.Build();
}

MaterialDesc LlPropDesc()
{
    MaterialDesc d;
    d.vertexShader = kLlPropVs;
    d.pixelShader = kLlPropPs;
    return d;
}

// A shader image whose constants are found by their keys: {key, first register, rows}.
struct LlConstant
{
    uint32_t key;
    uint16_t first, rows;
};
std::vector<uint8_t> LlShader(const char* text, const std::vector<LlConstant>& constants)
{
    std::vector<ShaderConstantDesc> descs;
    for (const LlConstant& c : constants)
        descs.push_back({"c" + std::to_string(c.key), 0, 0, c.first, c.rows, 1});
    std::vector<uint8_t> image = ShaderImage(text, descs);
    for (size_t i = 0; i < constants.size(); ++i)
        std::memcpy(&image[128 + 48 * i + 32], &constants[i].key, 4);
    return image;
}

// A light material of 16 passes, each the flat colour. A draw's pass selector entry names a program of the
// binding, which keeps three a pass (one per pass type): entries 0 to 2 run pass 0, entry 5 pass 1, entry 9
// pass 3. A plain light draws entry 0; the shadowed spot entry 1 with its one camera placed (pass 0, which
// lights by the shadow map, and alike when nothing is placed: the stock white map casts no shadow), its term
// into the shadow buffer entry 5 and its draw through the buffer entry 9.
std::vector<uint8_t> LlLightMaterial(bool spot)
{
    MaterialDesc flat;
    flat.vertexShader = kLlLightVs;
    flat.pixelShader = kLlFlatPs;
    std::vector<MaterialDesc> passes(16, flat);
    if (spot)
    {
        passes[0].pixelShader = kLlShadowedPs;
        passes[1].pixelShader = kLlTermPs;
        passes[3].pixelShader = kLlMaskedPs;
    }
    return MaterialImage({{0, passes}});
}

// The row of an engine class, or -1.
int LlEngineRow(const char* name)
{
    for (uint32_t row = 0; row < kEngineTypeCount; ++row)
        if (std::strcmp(kEngineTypeRows[row].name, name) == 0)
            return int(row);
    return -1;
}

// Every stored parameter of the class, its ancestors' first.
void LlFields(int row, std::vector<const EngineTypeField*>* out)
{
    if (row < 0)
        return;
    LlFields(kEngineTypeRows[row].parent, out);
    for (uint32_t i = 0; i < kEngineTypeRows[row].fieldCount; ++i)
        out->push_back(&kEngineTypeFields[kEngineTypeRows[row].firstField + i]);
}

// A parameter given its own value: float bits for floats, bytes R, G, B, A from the low end for colours.
struct LlSetting
{
    const char* name;
    uint32_t bits;
};

uint32_t LlFloat(float f)
{
    uint32_t b = 0;
    std::memcpy(&b, &f, 4);
    return b;
}

void LlWriteValue(TokenWriter& w, const EngineTypeField& f, uint32_t bits)
{
    switch (f.kind)
    {
    case PK_FLOAT:
    {
        float v = 0.0f;
        std::memcpy(&v, &bits, 4);
        w.Float(v);
        break;
    }
    case PK_BYTE:
    case PK_UINT8:
        w.Int(int32_t(bits & 0xFF));
        break;
    case PK_INT32:
    case PK_ENUM:
        w.Int(int32_t(bits));
        break;
    case PK_UINT32:
    case PK_NAME_HASH:
        w.Hex(bits);
        break;
    case PK_COLOUR:
        w.Int(int32_t(bits & 0xFF)).Int(int32_t(bits >> 8 & 0xFF)).Int(int32_t(bits >> 16 & 0xFF));
        w.Int(int32_t(bits >> 24));
        break;
    case PK_NODE:
        w.Hex(0).Int(0);
        break;
    case PK_RESOURCE:
        w.Hex(0).Int(int32_t(f.defaultBits)); // none named, the package word
        break;
    default:
        ADD_FAILURE() << f.name << " is of kind " << int(f.kind) << ", which this writer does not write";
    }
}

void LlWriteValues(TokenWriter& w, const std::vector<const EngineTypeField*>& fields,
                   const std::vector<LlSetting>& given)
{
    for (const EngineTypeField* f : fields)
    {
        uint32_t bits = f->defaultBits;
        for (const LlSetting& s : given)
            if (std::strcmp(s.name, f->name) == 0)
                bits = s.bits;
        LlWriteValue(w, *f, bits);
    }
}

// An own instance of the engine class with its values, and the reference data they are read through.
TokenWrite LlClassRecord(KorvoWorldRun& run, const char* cls, std::vector<LlSetting> given)
{
    const int row = LlEngineRow(cls);
    EXPECT_GE(row, 0) << cls;
    std::vector<const EngineTypeField*> fields;
    LlFields(row, &fields);
    std::vector<RefDataParam> params;
    for (const EngineTypeField* f : fields)
        params.push_back({EngineTypeFieldKey(*f), f->kind,
                          uint8_t(f->kind == PK_STRING && f->count ? f->count : 1), f->bit});
    const uint32_t layout = row >= 0 ? kEngineTypeRows[row].layoutHash : 0;
    run.AddReference(RefDataHash(cls, layout), "REFD", RefDataImage(cls, params));
    const char* runtime = row >= 0 ? kEngineTypeRows[row].runtimeClass : "";
    return [cls, runtime, layout, fields, given](TokenWriter& w)
    {
        TokenWriter values(TokenWriter::Binary);
        LlWriteValues(values, fields, given);
        w.EntityClassRecord(cls, 1, runtime, layout, int32_t(values.Tokens()));
        LlWriteValues(w, fields, given);
    };
}

// The engine light's own record: shadow settings on, then the kind's values (2 point, 3 spot).
void LlLightRecord(TokenWriter& w, int kind)
{
    w.Int(0).Int(0).Int(1).Int(0).Int(0);
    w.Hex(0x1234).Int(255).Int(0).Int(0).Int(kind);
    if (kind == 2)
        w.Float(0.0f);
    else
        w.Float(0.5f).Float(1.0f).Float(0.0f);
    w.Int(0); // no projector
}

// A room with no portals, zones or lists: the lit mode finds what it draws in its rooms' trees.
void LlRoomRecord(TokenWriter& w)
{
    for (int i = 0; i < 8; ++i)
        w.Int(0);
    w.Float(0).Float(0).Float(0).Int(0).Int(0);
    for (int i = 0; i < 4; ++i)
        w.Int(0);
    w.Int(2).Int(0).Hex(0).Int(0).Int(0);
    w.Int(0).Int(0);
    w.Hex(0).Int(0);
}

void LlProp(WorldFileBuilder& world, const char* name, const float at[3], TokenWrite cls = nullptr)
{
    WorldNodeDataDesc prop;
    prop.drawable = 1;
    prop.entityClass = std::move(cls);
    for (int i = 0; i < 3; ++i)
        prop.position[i] = at[i];
    const std::string mesh = name;
    prop.behaviourData = [mesh](TokenWriter& w) { WriteLitPropRecord(w, mesh.c_str()); };
    world.TypedNode("prop", name, prop, 0);
}

bool LlWriteWorld(KorvoWorldRun& run, const std::string& name, bool screenSpace)
{
    lit::WorldLightingSettings s;
    s.lightingOn = 1, s.mainClearGiven = 1;
    s.deferred[0] = s.deferred[1] = 1;
    s.shadowMapsWanted = 1, s.shadowTargetOption = 1, s.shadowMapSize = 512, s.shadowStreams = 1;
    s.streamBufferK = 64, s.streamRecordK = 4;
    s.screenShadows = screenSpace ? 1 : 0, s.screenShadowBuffers = 1; // no blur material: unblurred
    std::memcpy(s.accumulationClear, kLlAmbient, 3);
    // The shadow maps draw the casters' bucket alone: the lit props that cast register their caster records
    // there, and the props themselves (bucket 5) stay out of the atlas.
    lighting_record::FillSelectedPasses(s);
    s.passTable[lit::PASS_SHADOW_MAPS][0][0] = 1u << kLlCasterBucket;
    WorldSectorDesc sector;
    sector.items22to29[0] = 1;
    WorldFileBuilder world;
    world.Header(221, 2, 64, -1, 800.0f, 600.0f, lighting_record::Record(s)).Settings({}).SectorHead(sector);
    world.Int(5).Int(1);
    WorldNodeDataDesc room;
    room.drawable = 1;
    room.position[0] = room.position[1] = room.position[2] = 0.0f;
    room.behaviourData = LlRoomRecord;
    world.TypedNode("room", "hall", room, 1);
    world.Int(4);
    const float wall[3] = {0.0f, 0.0f, kLlWallZ};
    LlProp(world, "llwall", wall);
    LlProp(world, "llbox", kLlBox, LlClassRecord(run, lit::kLitPropClass, {{"m_flags", lit::kCastsShadows}}));

    WorldNodeDataDesc bulb;
    for (int i = 0; i < 3; ++i)
        bulb.position[i] = kLlPoint[i];
    bulb.entityClass = LlClassRecord(run, "ec_stock_Point_Light",
                                     {{"m_colour", 0xFF0000FFu},
                                      {"m_intensity", LlFloat(1.0f)},
                                      {"m_lightingMaterial", kLlPointMaterial},
                                      {"m_radius", LlFloat(kLlPointRadius)},
                                      {"m_falloffPower", LlFloat(1.0f)},
                                      {"m_volumeScale", LlFloat(1.0f)}});
    bulb.behaviourData = [](TokenWriter& w) { LlLightRecord(w, 2); };
    bulb.drawable = 1; // a node made without it is held still: a move would not reach its light
    bulb.actions = 2;
    bulb.extraFlags = 0x100000; // runs its action list
    bulb.actionList = [](TokenWriter& w)
    {
        w.Int(0).ActionRecord(qkNameHash("faFeRenderSetLightColour"), kStockActionGroup, -1, 0,
                              kLlGreenAfterMs, 0, 0, 1, 0, 7, kLlSetLightColourLayout);
        w.Hex(qkNameHash("bulb")).Int(0);
        for (uint8_t c : kLlGreen)
            w.Int(c);
        w.ActionRecord(qkNameHash("faMoveNode"), kStockActionGroup, 0, 0, 0, 0, 0, 1, 0, 8,
                       kLlMoveNodeLayout);
        w.Hex(qkNameHash("bulb")).Int(0).Float(1.0f).Float(0.0f).Float(0.0f).Int(0).Int(0);
    };
    world.TypedNode("dynamic_light", "bulb", bulb, 0);

    WorldNodeDataDesc torch;
    for (int i = 0; i < 3; ++i)
        torch.position[i] = kLlSpot[i];
    torch.entityClass = LlClassRecord(run, "ec_stock_Spot_Light",
                                      {{"m_colour", 0xFFFFFFFFu},
                                       {"m_intensity", LlFloat(1.0f)},
                                       {"m_lightingMaterial", kLlSpotMaterial},
                                       {"m_castsShadows", 1},
                                       {"m_shadowCameraCount", 1},
                                       {"m_shadowDistance", LlFloat(1000.0f)},
                                       {"m_shadowFilterKind", 3}, // no filter: the cell has no border
                                       {"m_range", LlFloat(400.0f)},
                                       {"m_distanceFalloff", LlFloat(1.0f)},
                                       {"m_outerConeAngle", LlFloat(60.0f)},
                                       {"m_innerConeFraction", LlFloat(0.5f)},
                                       {"m_volumeScale", LlFloat(1.0f)},
                                       {"m_coneRadiusScale", LlFloat(1.0f)},
                                       {"m_screenSpaceShadows", 1}});
    torch.behaviourData = [](TokenWriter& w) { LlLightRecord(w, 3); };
    world.TypedNode("dynamic_light", "torch", torch, 0);
    world.End();

    // The wall fills the view; the box is a square facing the view and the spot.
    const std::vector<LlConstant> spotConstants = {
        {lit::LIGHT_CONSTANT_BLOCK, 0, lit::LIGHT_SPOT_ROWS},
        {lit::SHADOW_MATRICES_KEY, lit::LIGHT_SPOT_ROWS, lit::SHADOW_RECEIVER_ROWS},
        {lit::LIGHT_CONSTANT_CHANNEL, kLlChannelRegister, 1}};
    run.AddToSector(kLlLightVs, "VSHR", ShaderImage(kLlLightVsText, {}))
        .AddToSector(kLlFlatPs, "PSHR",
                     LlShader(kLlFlatPsText, {{lit::LIGHT_CONSTANT_BLOCK, 0, lit::LIGHT_POINT_ROWS}}))
        .AddToSector(kLlShadowedPs, "PSHR",
                     LlShader(LlShadowedPs("vec4(pc[1].rgb * litByMap(), 1.0)").c_str(), spotConstants))
        .AddToSector(kLlTermPs, "PSHR", LlShader(LlShadowedPs("pc[15] * litByMap()").c_str(), spotConstants))
        .AddToSector(kLlMaskedPs, "PSHR", LlShader(kLlMaskedPsText, spotConstants))
        .AddToSector(kLlPointMaterial, "MTRL", LlLightMaterial(false))
        .AddToSector(kLlSpotMaterial, "MTRL", LlLightMaterial(true))
        .AddToSector(kLlPropVs, "VSHR",
                     ShaderImage(kLlPropVsText, {{"cWVP", QD_SCF_VERTEX | QD_SCF_IMPLICIT, 7, 0, 1, 4}}))
        .AddToSector(kLlPropPs, "PSHR", ShaderImage(kLlPropPsText, {}))
        .AddToSector(kLlPropMaterial, "MTRL", MaterialImage({{0, {LlPropDesc()}}}))
        .AddToSector(qkNameHash("llwall"), "ACTR", LlPropImage(1500.0f))
        .AddToSector(qkNameHash("llbox"), "ACTR", LlPropImage(kLlBoxHalf))
        .AddReference(RefDataHash(lit::kLightingSettingsClass, lit::kLightingSettingsLayout), "REFD",
                      RefDataImage(lit::kLightingSettingsClass, lighting_record::RefDataParams()));
    return run.Write(name, world.Binary());
}

// The places read on the wall, as world points.
enum LlPlace
{
    kLlUnderPoint,
    kLlFarAway,
    kLlSpotLit,
    kLlInShadow,
    kLlPlaceCount
};
const float kLlPlaces[kLlPlaceCount][3] = {
    {kLlPoint[0], kLlPoint[1], kLlWallZ},        // under the point light
    {0.0f, 260.0f, kLlWallZ},                    // above the middle, out of both lights' reach
    {kLlSpot[0] + 130.0f, kLlSpot[1], kLlWallZ}, // in the spot's cone, right of the box
    // In the box's shadow (its square, twice the box's size, about the spot's axis), left of where the box
    // hides the wall from the camera.
    {kLlSpot[0] - kLlBoxHalf, kLlSpot[1], kLlWallZ},
};

// The places read on the pre-pass surfaces: the wall, and the box's middle, nearer the camera.
enum LlPrePassPlace
{
    kLlPrePassWall,
    kLlPrePassBox,
    kLlPrePassPlaceCount
};
const float kLlPrePassPlaces[kLlPrePassPlaceCount][3] = {
    {0.0f, 260.0f, kLlWallZ},
    {kLlBox[0], kLlBox[1], kLlBox[2]},
};

struct LlLook
{
    const char* world = "";
    int framesRunning = 0;
    bool read = false;
    uint32_t colours[kLlPlaceCount] = {}; // 0xRRGGBB
    bool readLater = false;
    uint32_t later[kLlPlaceCount] = {}; // once the bulb's list ran
    bool bufferRead = false;
    uint32_t buffer[kLlPlaceCount] = {};   // "Shadow Buffer 0", when there is one
    uint16_t flags = 0;                    // the lit mode's pass flags
    int boxCasters = -1, wallCasters = -1; // the props' caster records
    bool prePassRead = false;
    uint32_t normals[kLlPrePassPlaceCount] = {};  // the pre-pass surface 0
    uint32_t depths[kLlPrePassPlaceCount] = {};   // its surface 1: float bits
    float placeDepths[kLlPrePassPlaceCount] = {}; // the places' own depths
};

// The caster records of the named lit prop, or -1 without one.
int LlCasterCount(CFMode_World* world, const char* name)
{
    CFWorldNode* node = world->FindNode(qkNameHash(name), nullptr, nullptr, 0);
    auto* prop = node ? dynamic_cast<lit::LitProp*>(node->Behaviours().GetAt(0)) : nullptr;
    return prop ? int(prop->casterRecords.Count()) : -1;
}

// The pixel of a world point in a width x height target seen through the camera, top row first, and its
// depth as the pre-pass keeps it.
bool LlProject(CFCamera* camera, const float p[3], uint16_t width, uint16_t height, int out[2],
               float* depth = nullptr)
{
    Matrix44 vp;
    camera->GetViewProjectionMatrix(&vp);
    float clip[4];
    for (int c = 0; c < 4; ++c)
        clip[c] = p[0] * vp.m[0][c] + p[1] * vp.m[1][c] + p[2] * vp.m[2][c] + vp.m[3][c];
    if (clip[3] <= 0.0f)
        return false;
    if (depth)
        *depth = clip[2] / clip[3];
    out[0] = int((clip[0] / clip[3] * 0.5f + 0.5f) * float(width));
    out[1] = int((0.5f - clip[1] / clip[3] * 0.5f) * float(height));
    return out[0] >= 0 && out[1] >= 0 && out[0] < width && out[1] < height;
}

// One surface of the target at each of the places, the 32 bits as stored.
template <size_t N>
bool LlReadSurface(lit::LitWorldMode* mode, RenderTargetObject* target, uint32_t surface,
                   const float (&places)[N][3], uint32_t (&values)[N])
{
    RenderTarget* t = target ? target->colourTarget : nullptr;
    if (!t || !mode->camera)
        return false;
    uint16_t w = 0, h = 0;
    uint32_t pitch = 0;
    uint8_t bits = 0;
    const auto* rows =
        static_cast<const uint8_t*>(qdLockRenderTarget(t, &w, &h, &pitch, &bits, nullptr, 0, surface, 0));
    bool ok = rows && bits == 32;
    for (size_t i = 0; ok && i < N; ++i)
    {
        int at[2];
        ok = LlProject(mode->camera, places[i], w, h, at);
        values[i] = 0;
        if (ok)
            std::memcpy(&values[i], rows + size_t(at[1]) * pitch + size_t(at[0]) * 4u, 4);
    }
    qdUnlockRenderTarget(t, 0, 0, surface);
    return ok;
}

// The target's colour at each place.
bool LlReadTarget(lit::LitWorldMode* mode, RenderTargetObject* target, uint32_t colours[kLlPlaceCount])
{
    uint32_t values[kLlPlaceCount] = {};
    const bool ok = LlReadSurface(mode, target, 0, kLlPlaces, values);
    for (int i = 0; i < kLlPlaceCount; ++i)
        colours[i] = values[i] & 0xFFFFFFu;
    return ok;
}

bool LlWatch(KorvoInProcessRun* run, int frame, DisplayManager* display)
{
    auto* look = static_cast<LlLook*>(run->user);
    ModeStack* stack = GetApplicationModeStack();
    CFMode_World* world = stack ? FindWorldToClose(stack, nullptr, look->world) : nullptr;
    if (!world || world->loadState != 4)
        return frame > 2000;
    auto* mode = dynamic_cast<lit::LitWorldMode*>(world);
    if (!mode)
    {
        run->Fail("the world is not drawn by the lit mode");
        return true;
    }
    ++look->framesRunning;
    // The packages load and bind over the first frames; the bulb's list runs half a second in (30 frames).
    if (look->framesRunning == 10)
    {
        ApplicationFrameStep(display);
        look->flags = mode->litFlags;
        look->boxCasters = LlCasterCount(mode, "llbox");
        look->wallCasters = LlCasterCount(mode, "llwall");
        if (mode->shadowBuffers && mode->shadowBuffers->count)
            look->bufferRead = LlReadTarget(mode, mode->shadowBuffers->buffers[0].target, look->buffer);
        look->prePassRead = LlReadSurface(mode, mode->preMainTarget, 0, kLlPrePassPlaces, look->normals) &&
                            LlReadSurface(mode, mode->preMainTarget, 1, kLlPrePassPlaces, look->depths);
        for (int i = 0; i < kLlPrePassPlaceCount; ++i)
        {
            int at[2];
            LlProject(mode->camera, kLlPrePassPlaces[i], kLlWidth, kLlHeight, at, &look->placeDepths[i]);
        }
        look->read = LlReadTarget(mode, mode->lightAccumulationTarget, look->colours);
        return !look->read;
    }
    if (look->framesRunning < 10 + kLlGreenAfterMs * 60 / 1000 + 30)
        return false;
    ApplicationFrameStep(display);
    look->readLater = LlReadTarget(mode, mode->lightAccumulationTarget, look->later);
    return true;
}

float LlFloatOf(uint32_t bits)
{
    float f = 0.0f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint32_t LlRgb(const uint8_t c[3])
{
    return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
}
} // namespace

TEST(KorvoLitLights, ThePointLightIsRedTheSpotLightsTheWallAndTheRestIsAmbient)
{
    if (!getenv("SDL_VIDEODRIVER"))
        SKIP_WITHOUT_DISPLAY("no SDL_VIDEODRIVER set for a display");
    for (bool screenSpace : {false, true})
    {
        SCOPED_TRACE(screenSpace ? "screen-space shadows" : "shadow maps");
        KorvoWorldRun files("korvo-litlights");
        ASSERT_TRUE(files.Made());
        ASSERT_TRUE(LlWriteWorld(files, "litlights", screenSpace));
        LlLook look;
        look.world = "litlights";
        KorvoInProcessRun run;
        run.frame = LlWatch;
        run.user = &look;
        run.clockScale = 1.0f;
        run.fixedStep = true;
        run.window = {"fullscreen=0", "xres=" + std::to_string(kLlWidth),
                      "yres=" + std::to_string(kLlHeight)};
        ASSERT_TRUE(RunKorvoInProcess(
            &run, {"world=litlights", "worldclass=tarsktech::lighting::LitWorldMode"}, {files.Dir()}));
        EXPECT_EQ(run.failure, "");
        ASSERT_TRUE(look.read) << "no light accumulation read back";
        const uint32_t screenFlag = screenSpace ? uint32_t(lit::LIT_SCREEN_SHADOWS) : 0u;
        EXPECT_EQ(look.flags, lit::LIT_DEFERRED | lit::LIT_SHADOW_MAPS | screenFlag)
            << std::hex << look.flags;
        const uint32_t ambient = LlRgb(kLlAmbient);
        EXPECT_EQ(look.colours[kLlFarAway], ambient) << std::hex << look.colours[kLlFarAway];
        EXPECT_EQ(look.colours[kLlUnderPoint], 0xFF0000u | (ambient & 0xFFFF))
            << std::hex << look.colours[kLlUnderPoint];
        EXPECT_EQ(look.colours[kLlSpotLit], 0xFFFFFFu) << std::hex << look.colours[kLlSpotLit];
        // The box casts through its one caster record; the wall gives no class and casts nothing.
        EXPECT_EQ(look.boxCasters, 1);
        EXPECT_EQ(look.wallCasters, 0);
        // The box keeps the spot off the wall behind it: the ambient colour alone.
        EXPECT_EQ(look.colours[kLlInShadow], ambient) << std::hex << look.colours[kLlInShadow];
        // The bulb's list turned it green.
        ASSERT_TRUE(look.readLater) << "no light accumulation read back after the bulb's list";
        EXPECT_EQ(look.later[kLlUnderPoint], 0x00FF00u | (ambient & 0xFF00FF))
            << std::hex << look.later[kLlUnderPoint];
        // The pre-pass holds the props' normal and depth where each stands: the wall everywhere but where the
        // box, nearer, hides it. The wall fills the view, so no pixel keeps the clear values.
        ASSERT_TRUE(look.prePassRead) << "no pre-pass read back";
        for (int i = 0; i < kLlPrePassPlaceCount; ++i)
        {
            SCOPED_TRACE(i == kLlPrePassBox ? "on the box" : "on the wall");
            EXPECT_EQ(look.normals[i] & 0xFFFFFFu, kLlFacingNormal) << std::hex << look.normals[i];
            EXPECT_NEAR(LlFloatOf(look.depths[i]), look.placeDepths[i], 1.0f / 1024.0f);
        }
        EXPECT_LT(LlFloatOf(look.depths[kLlPrePassBox]) + 0.01f, LlFloatOf(look.depths[kLlPrePassWall]));
        EXPECT_EQ(look.bufferRead, screenSpace);
        if (screenSpace)
        {
            // The spot's term in channel 0 (red) where it reaches the wall, nothing where it does not.
            EXPECT_EQ(look.buffer[kLlSpotLit] >> 16 & 0xFF, 0xFFu) << std::hex << look.buffer[kLlSpotLit];
            EXPECT_EQ(look.buffer[kLlFarAway] >> 16 & 0xFF, 0u) << std::hex << look.buffer[kLlFarAway];
            EXPECT_EQ(look.buffer[kLlInShadow] >> 16 & 0xFF, 0u) << std::hex << look.buffer[kLlInShadow];
        }
    }
}
