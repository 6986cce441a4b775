// The engine light: its settings from world files and entity classes.
#include "behaviours/CFBehaviourLight.h"

#include <cstring>

#include <cmath>

#include "actor/qActorLights.h"
#include "app/contexts/CFLightingContext.h"
#include "behaviours/CFBehaviourPortal.h"
#include "behaviours/CFBehaviourRoom.h"
#include "kernel/qkNameHash.h"
#include "kernel/qmMatrix.h"
#include "kernel/services/qkSharedRandom.h"
#include "world/Transform.h"
#include "kernel/qmScalar.h"
#include "kernel/services/qkLog.h"
#include "registry/ReflectedParam.h"
#include "world/BehaviourKinds.h"
#include "world/CFEntityClass.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/TokenStream.h"
#include "world/WorldRooms.h"
#include "behaviours/ActionList.h"
#include <new>

namespace
{
// A zero value of types 2 and 3 counts as this.
constexpr float kLeastLightValue = 0.0001f;

// Reads the node's state bits only when the node has data. A null node, or one without data,
// counts as having no bits set, so every LIGHT_NODE_ test on it fails.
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
    // Widths 1 and 2 are widened with zeros, and widths of 4 or more give only their first four
    // bytes. Widths 0 and 3 fail, and the caller then treats the parameter as missing.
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
    // The three colour channels and the brightness become alterable values, with brightness given
    // 1.0, so that Update can move them later.
    AlterValuesInit(colour, 3);
    AlterValueInit(&brightness, 1.0f, 0);
    // Bits 16..23 of the shared state spread the room scans of many lights over different frames.
    phaseCounter = uint8_t(qkSharedRandom() & 0xFF);
}

CFBehaviourLight::~CFBehaviourLight()
{
    AlterValuesStop(colour, 3);
    AlterValuesStop(&brightness, 1);
    if (contextLight)
    {
        if (contextLight->owner)
            contextLight->owner->RemoveLight(contextLight);
        // The context light is reference counted. It is first taken off its owning lighting
        // context, and it is deleted only when this light held the last reference.
        if (--contextLight->refCount <= 0)
            delete contextLight;
        contextLight = nullptr;
    }
}

namespace
{
Transform* LightTransform(CFWorldNode* n)
{
    // Null unless the node has data and a transform. Callers then fall back to the origin
    // (0,0,0,1).
    return n && n->data && n->data->transform ? n->CommittedTransform() : nullptr;
}

Vec4 LightForward(Transform* t)
{
    // Rotates +Z by the transform's rotation (scale left out) and negates the result. Without a
    // transform the result is (0,0,-1).
    Vec4 z = {0, 0, 1, 0};
    if (t)
    {
        Matrix44 m;
        t->GetMatrixNoScale(m);
        qmMatRotateVector(z, m, Vec4{0, 0, 1, 0});
    }
    return {-z.x, -z.y, -z.z, 0};
}

uint8_t LightChannel(float value, float intensity)
{
    // Scales one channel and clamps it to 0..127. For example, value 200 at intensity 0.5 gives
    // 100, and at intensity 1 it gives 127.
    const float c = value * intensity;
    return c >= 127.0f ? uint8_t(127) : c <= 0.0f ? uint8_t(0) : uint8_t(int32_t(c));
}
} // namespace

ContextLight* CFBehaviourLight::EnsureContextLight()
{
    // The context light is made at most once. If allocation fails the member stays null and the
    // next call tries again. The actor light may also be null, and every use of it checks for
    // that.
    if (!contextLight)
    {
        contextLight = new (std::nothrow) ContextLight();
        if (contextLight)
            contextLight->light = qActorCreateLight(nullptr, 0);
    }
    return contextLight;
}

int32_t CFBehaviourLight::ApplyToContextLight(ContextLight* light, float, float scale)
{
    if (!light)
        return 0;
    // With scale 256 the intensity is just the brightness; with 128 it is halved. The clamped
    // bytes also overwrite red, green and blue.
    const float intensity = brightness.value * scale / 256.0f;
    red = LightChannel(colour[0].value, intensity);
    green = LightChannel(colour[1].value, intensity);
    blue = LightChannel(colour[2].value, intensity);
    Transform* t = LightTransform(node);
    const Vec4 position = t ? t->position : Vec4{0, 0, 0, 1};
    ActorLight* al = light->light;
    // Type 1 gets a direction, type 2 a position and radius extent[0], and type 3 a position, a
    // target one unit along the direction, and all three extents. Any other type sets neither
    // shape nor colour but still returns 1.
    switch (lightType)
    {
    case 1:
    {
        const Vec4 forward = LightForward(t);
        if (al)
            qActorSetDirectionalLight(al, forward);
        // direction keeps the negation of what the directional light is given, which is the
        // rotated +Z axis.
        direction = {-forward.x, -forward.y, -forward.z, 0};
        break;
    }
    case 2:
        if (al)
            qActorSetPointLight(al, position, extent[0]);
        break;
    case 3:
    {
        const Vec4 forward = LightForward(t);
        direction = {-forward.x, -forward.y, -forward.z, 0};
        const Vec4 target = {position.x + direction.x, position.y + direction.y, position.z + direction.z, 1};
        if (al)
            qActorSetSpotLight(al, position, target, extent[0], extent[1], extent[2]);
        break;
    }
    default:
        return 1;
    }
    if (al)
        qActorSetLightColour(al, red, green, blue);
    return 1;
}

int32_t CFBehaviourLight::Affects(const Vec4& point, CFWorldNode* target)
{
    if (target && target->data)
    {
        Transform* lt = LightTransform(node);
        const Vec4 at = lt ? lt->position : Vec4{0, 0, 0, 1};
        const float radius = node && node->data ? node->data->radius[node->slot] : 0.0f;
        const float dx = point.x - at.x, dy = point.y - at.y, dz = point.z - at.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        Transform* tt = LightTransform(target);
        // The target's reach is its radius, widened by its largest scale axis. For example, radius
        // 2 with scale (1,3,2) gives 6.
        float reach = target->data->radius[target->slot];
        if (tt && tt->IsScaled())
        {
            const Vec4& sc = tt->scale;
            const float largest = sc.x > sc.y ? (sc.x > sc.z ? sc.x : sc.z) : (sc.y > sc.z ? sc.y : sc.z);
            reach *= largest;
        }
        // The sphere test compares squared distance with the square of the summed radii, which
        // avoids a square root. With radii 5 and 6, any point more than 11 away is rejected.
        if (d2 > (radius + reach) * (radius + reach))
            return 0;
        // Type 0 lights nothing, but it is only rejected after the sphere test.
        if (lightType == 0)
            return 0;
        if (lightType == 3 && lt)
        {
            // For a spot light the target's centre is taken into the light's space, and extent[1]
            // is the full cone angle. Adding reach/sin(half) to z works like moving the cone's
            // apex back, so a sphere of radius reach that touches the cone still counts. The point
            // is outside when its angle from the axis exceeds half.
            Matrix44 inverse;
            lt->GetInverseMatrix(inverse);
            const Vec4 where = tt ? tt->position : point;
            Vec4 local;
            qmMatTransformPoint(local, inverse, where);
            const float half = extent[1] * 0.5f;
            const float s = std::sin(half);
            if (s > 0.0f)
                local.z += reach / s;
            if (std::atan2(std::sqrt(local.x * local.x + local.y * local.y), local.z) > half)
                return 0;
        }
    }
    return 1;
}

void CFBehaviourLight::ScanRooms()
{
    CFBehaviour* own = node && node->data ? node->GetRoom() : nullptr;
    auto* room = own && own->IsA(CFBehaviourRoom::ClassNameHash()) ? static_cast<CFBehaviourRoom*>(own) : nullptr;
    // Without a room the list is emptied at once, whatever the interval.
    if (!room)
    {
        roomCount = 0;
        return;
    }
    // Interval 0 freezes the list. Above 1, a scan happens only on every scanInterval-th call,
    // counted on phaseCounter, whose random start spreads lights over frames. For example,
    // interval 4 scans on one call in four.
    if (scanInterval == 0)
        return;
    if (scanInterval > 1 && (++phaseCounter % scanInterval) != 0)
        return;
    roomCount = 0;
    // Each portal leads to the room on its other side. That room is listed once, and only if the
    // light reaches the portal node, up to kLightReachedRooms entries.
    for (int32_t i = 0; i < room->portalCount && roomCount < kLightReachedRooms; ++i)
    {
        CFBehaviourPortal* p = room->portals[i];
        if (!p)
            continue;
        CFBehaviour* far = p->NearRoom() == room ? p->FarRoom() : p->NearRoom();
        if (!far)
            continue;
        bool listed = false;
        for (int32_t r = 0; r < roomCount && !listed; ++r)
            listed = reachedRooms[r] == far;
        Transform* pt = LightTransform(p->node);
        if (!listed && Affects(pt ? pt->position : Vec4{0, 0, 0, 1}, p->node))
            reachedRooms[roomCount++] = far;
    }
}

void CFBehaviourLight::Update()
{
    if (alterMask)
    {
        // The four values are updated together as one array. The mask is written back from active,
        // so later frames move only what AlterValuesUpdate left set.
        AlterValue values[4] = {colour[0], colour[1], colour[2], brightness};
        uint32_t active = alterMask;
        AlterValuesUpdate(values, 4, ActionListFrameStep(), &active);
        for (int i = 0; i < 3; ++i)
            colour[i] = values[i];
        brightness = values[3];
        alterMask = active;
        // inverseIntensity is 1 over (the brightest channel, at least 1) times brightness.
        // Channels 200,100,50 at brightness 0.5 give 1/100; a zero product gives 1000 instead of
        // dividing by zero.
        float largest = std::fmax(colour[0].value, std::fmax(colour[1].value, colour[2].value));
        const float product = std::fmax(largest, 1.0f) * brightness.value;
        inverseIntensity = product == 0.0f ? 1000.0f : 1.0f / product;
    }
    Transform* t = LightTransform(node);
    // Only a node whose transform is flagged as moving rescans its rooms.
    if (t && (t->flags & TRANSFORM_MOVING))
        ScanRooms();
}

void CFBehaviourLight::InitialiseStage(CFMode_World* world, int32_t stage)
{
    CFBehaviour::InitialiseStage(world, stage);
    // At stage 2, after the base stage, the light gets its context light at full scale (256) and
    // its first room list.
    if (stage == 2)
    {
        ApplyToContextLight(EnsureContextLight(), 3.4028235e38f, 256.0f);
        ScanRooms();
    }
}

void CFBehaviourLight::OnRemovedFromWorld(CFMode_World* world)
{
    if (world && world->defaultLightList)
    {
        auto* list = static_cast<LightList*>(world->defaultLightList);
        // Only the first matching entry is removed. Later entries shift down one place, so their
        // order is kept.
        for (int32_t i = 0; i < list->count; ++i)
            if (list->entries[i].light == this)
            {
                for (int32_t j = i + 1; j < list->count; ++j)
                    list->entries[j - 1] = list->entries[j];
                --list->count;
                list->shadowEntry = nullptr;
                break;
            }
    }
    // The context light is taken off only when it belongs to this world's lighting context. It is
    // kept so the destructor can release it.
    if (contextLight && world && contextLight->owner == world->lightingContext && contextLight->owner)
        contextLight->owner->RemoveLight(contextLight);
}

int32_t CFBehaviourLight::WorldLightingMode(CFMode_World* world)
{
    return world ? world->manageLights : 0;
}

void CFBehaviourLight::SetColour(uint8_t r, uint8_t g, uint8_t b)
{
    // Sets both the byte colour and the alterable channels, and marks each channel as changed.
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
    // Type 1 reads two floats, type 2 one and type 3 three. No value is read for any other type.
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
    // Does nothing without node data, or when the node's state fixes its bounds.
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
        // A range of 0 or less means unbounded. The class form sets only the radius, to the float
        // maximum. The loaded form uses a large finite radius and a cube of that half-size.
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
        // The type 2 radius is 1.6666666 / extent[0], so 0.5 gives about 3.33. A zero extent
        // becomes 0.0001, giving about 16667 instead of dividing by zero.
        const float f = extent[0] == 0.0f ? kLeastLightValue : extent[0];
        radius = 1.6666666f / f;
        cube(radius);
        break;
    }
    case 3:
    {
        // Type 3 reaches 2 / extent[0] along +z. The box is a square of half-side r times the sine
        // of half the cone angle, over z 0..r. For example, extent 0.5 and angle 1.0 give r 4 and
        // a half-side of about 1.92.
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
    // Uses the byte colour: bytes 200,100,50 at brightness 0.5 give product 100, so
    // inverseIntensity is 0.01.
    uint8_t largest = red > green ? red : green;
    largest = blue > largest ? blue : largest;
    const float product = brightness.value * float(largest > 1 ? largest : 1);
    inverseIntensity = product == 0.0f ? 1000.0f : 1.0f / product;

    // The engine object is rebuilt from defaults on every call, so earlier settings do not linger.
    // lightObject points at this member.
    engineObject = EngineLightObject();
    engineObject.options = (LightNodeState(node) & LIGHT_NODE_OPTION_4) ? 4u : 0u;
    lightObject = &engineObject;
    const int32_t mode = WorldLightingMode(node && node->data ? node->World() : nullptr);
    // Any positive mode lists the light; modes 2 and above also set the second-level flag.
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
    // Five integers are read in order, and each non-zero one sets the next switch bit, 0x1 through
    // 0x10.
    for (uint32_t bit : kSwitchBits)
        if (s->ReadInt())
            lightFlags |= bit;
    groupHash = s->ReadHex();
    // Colour integers keep only their low byte, so 300 becomes 44.
    const uint8_t r = uint8_t(s->ReadInt());
    const uint8_t g = uint8_t(s->ReadInt());
    const uint8_t b = uint8_t(s->ReadInt());
    SetColour(r, g, b);
    lightType = uint32_t(s->ReadInt());
    // A refused type leaves the light as type 0, with no bounds or engine settings applied.
    if (!ReadTypeValues(s))
    {
        qkLog("CFBehaviourLight::Load: node %08x: light type %u refused\n",
              node && node->data ? node->NameHash() : 0u, lightType);
        lightType = 0;
        return;
    }
    SetBounds(false);
    FinishSettings();
    // The two floats are read whether or not a projector can be made, so the stream moves past
    // them. Otherwise they only appear in the log line.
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
    // Only the five data bits are replaced; bits above 0x1F are kept. For example, 0x21 with data
    // 0x06 becomes 0x26.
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
    // The class hash is computed once. The check covers the stock light class and any class
    // derived from it.
    if (!ec || ec->classHash == kDeferredLightClass || ec->IsA(kDeferredLightClass))
        return;
    CFLightSettings d;
    uint32_t words[7];
    // All seven leading words are required; if one is missing, the light is left unchanged.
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
    // Values 7 to 9 are optional. Each word found is copied bit for bit into a float rather than
    // converted, and missing values stay 0.
    for (uint32_t i = 0; i < 3; ++i)
    {
        uint32_t bits = 0;
        if (LightParamWord(ec, 7 + i, &bits))
            std::memcpy(&d.values[i], &bits, 4);
    }
    ApplySettings(d);
}

void LightTakeSelectionMask(CFBehaviour* light, uint16_t value)
{
    // The type check keeps the cast away from other behaviours. The 16-bit value fills the low
    // half of the mask, and the high half becomes 0.
    if (light && light->IsA(CFBehaviourLight::ClassNameHash()))
        static_cast<CFBehaviourLight*>(light)->selectionMask = value;
}

ClassFactoryEntry* RegisterLightBehaviourClass()
{
    return RegisterBehaviourClass("CFBehaviourLight", uint32_t(sizeof(CFBehaviourLight)),
                                  uint32_t(alignof(CFBehaviourLight)), 0,
                                  CreateBehaviourOf<CFBehaviourLight>);
}
