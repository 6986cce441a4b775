// The engine light: its settings from world files and entity classes.
#include "behaviours/CFBehaviourLight.h"

#include <cstring>

#include "kernel/qkNameHash.h"
#include "kernel/qmScalar.h"
#include "kernel/services/qkLog.h"
#include "registry/ReflectedParam.h"
#include "world/BehaviourKinds.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"

namespace
{
// A zero value of types 2 and 3 counts as this.
constexpr float kLeastLightValue = 0.0001f;

uint32_t LightNodeState(CFWorldNode* node)
{
    return node && node->data ? node->StateFlags() : 0u;
}

// The parameter's first element as a 32-bit word, whatever its width.
bool LightParamWord(CFEntityClass* ec, uint32_t index, uint32_t* out)
{
    ReflectedParam p;
    if (!ec->GetParamByIndex(index, &p))
        return false;
    const void* at = p.Element();
    if (!at)
        return false;
    const uint32_t size = p.Size();
    if (size == 1)
        *out = *static_cast<const uint8_t*>(at);
    else if (size == 2)
        *out = *static_cast<const uint16_t*>(at);
    else if (size >= 4)
        *out = *static_cast<const uint32_t*>(at);
    else
        return false;
    return true;
}
} // namespace

CFBehaviourLight::CFBehaviourLight(CFWorldNode* n) : CFBehaviour(n, BK_LIGHT)
{
    AlterValuesInit(colour, 3);
    AlterValueInit(&brightness, 1.0f, 0);
}

int32_t CFBehaviourLight::WorldLightingMode(CFMode_World* world)
{
    return world ? world->manageLights : 0;
}

void CFBehaviourLight::SetColour(uint8_t r, uint8_t g, uint8_t b)
{
    red = r;
    green = g;
    blue = b;
    colour[0].value = r;
    colour[1].value = g;
    colour[2].value = b;
    for (AlterValue& c : colour)
        c.changed = 1;
}

bool CFBehaviourLight::ReadTypeValues(TokenStream* s)
{
    switch (lightType)
    {
    case 1:
        typeOnePair[0] = s->ReadFloat();
        typeOnePair[1] = s->ReadFloat();
        return true;
    case 2:
        extent[0] = s->ReadFloat();
        return true;
    case 3:
        for (float& v : extent)
            v = s->ReadFloat();
        return true;
    default:
        return false;
    }
}

void CFBehaviourLight::SetBounds(bool fromClass)
{
    if (!node || !node->data || (LightNodeState(node) & LIGHT_NODE_FIXED_BOUNDS))
        return;
    float& radius = node->data->radius[node->slot];
    NodeBox* box = node->data->box ? &node->data->box[node->slot] : nullptr;
    auto cube = [box](float r)
    {
        if (!box)
            return;
        box->min = {-r, -r, -r, box->min.w};
        box->max = {r, r, r, box->max.w};
    };
    switch (lightType)
    {
    case 1:
    {
        const float range = typeOnePair[1];
        if (fromClass)
        {
            radius = range > 0.0f ? range : LIGHT_UNBOUNDED_CLASS;
            break;
        }
        const float r = range > 0.0f ? range : LIGHT_UNBOUNDED_LOADED;
        radius = r;
        cube(r);
        break;
    }
    case 2:
    {
        const float f = extent[0] == 0.0f ? kLeastLightValue : extent[0];
        radius = 1.6666666f / f;
        cube(radius);
        break;
    }
    case 3:
    {
        const float f = extent[0] == 0.0f ? kLeastLightValue : extent[0];
        const float r = 2.0f / f;
        const float side = r * qmFastSin(extent[1] * 0.5f);
        radius = r;
        if (box)
        {
            box->min = {-side, -side, 0.0f, box->min.w};
            box->max = {side, side, r, box->max.w};
        }
        break;
    }
    default:
        break;
    }
}

// Steps shared by both sources once flags, colour and type are in: intensity, engine object, shadow
// settings and the phase.
void CFBehaviourLight::FinishSettings()
{
    uint8_t largest = red > green ? red : green;
    largest = blue > largest ? blue : largest;
    const float product = brightness.value * float(largest > 1 ? largest : 1);
    inverseIntensity = product == 0.0f ? 1000.0f : 1.0f / product;

    engineObject = EngineLightObject();
    engineObject.options = (LightNodeState(node) & LIGHT_NODE_OPTION_4) ? 4u : 0u;
    lightObject = &engineObject;
    const int32_t mode = WorldLightingMode(node && node->data ? node->World() : nullptr);
    if (mode > 0)
    {
        engineObject.listed = true;
        engineObject.secondLevel = mode != 1;
    }
    if (lightFlags & LIGHT_FLAG_SHADOW_SETTINGS)
    {
        engineObject.shadowFilter[0] = 4;
        engineObject.shadowFilter[1] = 4;
        engineObject.shadowBias = 0.96f;
    }
    if (!(LightNodeState(node) & LIGHT_NODE_NO_PHASE_1))
        phaseFlags |= PHASE_NO_REPLICATE;
}

void CFBehaviourLight::Load(TokenStream* s)
{
    if (!s)
        return;
    static const uint32_t kSwitchBits[5] = {0x1, 0x2, 0x4, 0x8, 0x10};
    lightFlags = 0;
    for (uint32_t bit : kSwitchBits)
        if (s->ReadInt())
            lightFlags |= bit;
    groupHash = s->ReadHex();
    const uint8_t r = uint8_t(s->ReadInt());
    const uint8_t g = uint8_t(s->ReadInt());
    const uint8_t b = uint8_t(s->ReadInt());
    SetColour(r, g, b);
    lightType = uint32_t(s->ReadInt());
    if (!ReadTypeValues(s))
    {
        qkLog("CFBehaviourLight::Load: node %08x: light type %u refused\n",
              node && node->data ? node->NameHash() : 0u, lightType);
        lightType = 0;
        return;
    }
    SetBounds(false);
    FinishSettings();
    if (s->ReadInt())
    {
        const float a = s->ReadFloat();
        const float c = s->ReadFloat();
        CFBehaviour* projector =
            node && node->data
                ? CreateBehaviour(qkNameHash("CFBehaviourShadowMapProjector"), node, "", nullptr, nullptr)
                : nullptr;
        if (projector)
            node->AddBehaviour(projector);
        else
            qkLog("CFBehaviourLight::Load: no shadow-map projector for (%g, %g)\n", double(a), double(c));
    }
}

void CFBehaviourLight::ApplySettings(const CFLightSettings& d)
{
    lightFlags = (lightFlags & ~LIGHT_FLAGS_FROM_DATA) | (d.flags & LIGHT_FLAGS_FROM_DATA);
    groupHash = d.groupHash;
    SetColour(d.red, d.green, d.blue);
    extraByte = d.extra;
    lightType = d.type;
    switch (lightType)
    {
    case 1:
        typeOnePair[0] = d.values[0];
        typeOnePair[1] = d.values[1];
        break;
    case 2:
        extent[0] = d.values[0];
        break;
    case 3:
        for (int i = 0; i < 3; ++i)
            extent[i] = d.values[i];
        break;
    default:
        break;
    }
    SetBounds(true);
    FinishSettings();
}

void CFBehaviourLight::ApplyParameters(CFEntityClass* ec, void*)
{
    // The deferred lights' classes keep other data; their behaviours read it by name.
    static const uint32_t kDeferredLightClass = qkNameHash("ec_stock_Light");
    if (!ec || ec->classHash == kDeferredLightClass || ec->IsA(kDeferredLightClass))
        return;
    CFLightSettings d;
    uint32_t words[7];
    for (uint32_t i = 0; i < 7; ++i)
        if (!LightParamWord(ec, i, &words[i]))
        {
            qkLog("CFBehaviourLight::ApplyParameters: class %08x has no light settings\n", ec->classHash);
            return;
        }
    d.flags = words[0];
    d.groupHash = words[1];
    d.red = uint8_t(words[2]);
    d.green = uint8_t(words[3]);
    d.blue = uint8_t(words[4]);
    d.extra = uint8_t(words[5]);
    d.type = words[6];
    for (uint32_t i = 0; i < 3; ++i)
    {
        uint32_t bits = 0;
        if (LightParamWord(ec, 7 + i, &bits))
            std::memcpy(&d.values[i], &bits, 4);
    }
    ApplySettings(d);
}

ClassFactoryEntry* RegisterLightBehaviourClass()
{
    return RegisterBehaviourClass("CFBehaviourLight", uint32_t(sizeof(CFBehaviourLight)),
                                  uint32_t(alignof(CFBehaviourLight)), 0,
                                  CreateBehaviourOf<CFBehaviourLight>);
}
