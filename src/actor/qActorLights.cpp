// Actor-runtime lights: the enabled and disabled lists, device slots, uploads and the ambient colour.
#include "actor/qActorLights.h"

#include "display/qdDisplay.h"
#include "display/qdLight.h"
#include "kernel/services/qkLog.h"

#include <bitset>
#include <cmath>
#include <new>

namespace
{
// Head and tail of a doubly linked list threaded through each light's own next and previous
// fields, so moving a light between lists allocates nothing.
struct LightList
{
    ActorLight* head = nullptr;
    ActorLight* tail = nullptr;
};

// Every created light sits in one of these two lists. g_enabledCount tracks the length of
// g_enabled, so enabling can be refused at the device maximum without walking the list.
LightList g_enabled, g_disabled;
uint32_t g_enabledCount = 0;
ActorLight* g_shadowLight = nullptr;
uint32_t g_ambient[3] = {};

// Adds at the tail, so qActorFirstEnabledLight answers the light that has been enabled the
// longest.
void Append(LightList& list, ActorLight* light)
{
    light->next = nullptr;
    light->previous = list.tail;
    if (list.tail)
        list.tail->next = light;
    else
        list.head = light;
    list.tail = light;
}

// The head and tail checks keep a light at either end correct. Both links are cleared so a later
// Append starts clean.
void Unlink(LightList& list, ActorLight* light)
{
    if (light->previous)
        light->previous->next = light->next;
    else if (list.head == light)
        list.head = light->next;
    if (light->next)
        light->next->previous = light->previous;
    else if (list.tail == light)
        list.tail = light->previous;
    light->next = light->previous = nullptr;
}

// A zero-length input answers a zero vector instead of dividing by zero, and w is 0 because the
// result is a direction. Example: (3, 0, 4) gives (0.6, 0, 0.8, 0).
Vec4 UnitDirection(const Vec4& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (length <= 0.0f)
        return {0, 0, 0, 0};
    return {v.x / length, v.y / length, v.z / length, 0};
}

// Colour indices are masked to 0..255 and looked up in one of the display's two tables. Specular
// comes only from the second table, and only when the primary table is not chosen. Type none, or
// any unknown type, sends nothing.
void Upload(ActorLight* light)
{
    if (light->type == QA_LIGHT_NONE)
        return;
    const bool primary = (light->flags & QA_LF_PRIMARY_TABLE) != 0;
    const float* table = qdDisplay.lightColour[primary ? 0 : 1];
    const float* secondary = qdDisplay.lightColour[1];
    qdDeviceLight d;
    d.diffuse[0] = table[light->red & 0xFF];
    d.diffuse[1] = table[light->green & 0xFF];
    d.diffuse[2] = table[light->blue & 0xFF];
    d.diffuse[3] = 1.0f;
    if ((light->flags & QA_LF_SPECULAR) && !primary)
    {
        d.specular[0] = secondary[light->red & 0xFF];
        d.specular[1] = secondary[light->green & 0xFF];
        d.specular[2] = secondary[light->blue & 0xFF];
        d.specular[3] = 1.0f;
    }
    switch (light->type)
    {
    case QA_LIGHT_DIRECTIONAL:
        d.type = QD_LIGHT_DIRECTIONAL;
        // The stored direction is negated, so the device direction points opposite to the one
        // given to qActorSetDirectionalLight.
        d.direction[0] = -light->second.x;
        d.direction[1] = -light->second.y;
        d.direction[2] = -light->second.z;
        break;
    case QA_LIGHT_POINT:
    case QA_LIGHT_SPOT:
        d.type = light->type == QA_LIGHT_SPOT ? QD_LIGHT_SPOT : QD_LIGHT_POINT;
        d.position[0] = light->position.x;
        d.position[1] = light->position.y;
        d.position[2] = light->position.z;
        // Range is made very large and falloff 1, so only the second attenuation term comes from
        // the light.
        d.range = 1000000.0f;
        d.falloff = 1.0f;
        d.attenuation[1] = light->attenuation;
        if (light->type == QA_LIGHT_SPOT)
        {
            d.direction[0] = light->second.x;
            d.direction[1] = light->second.y;
            d.direction[2] = light->second.z;
            d.phi = light->cone;
        }
        break;
    default:
        return;
    }
    qdSetDeviceLight(light->deviceIndex, d);
}

// A type was set: upload, and whatever colour waited goes with it.
void TypeSet(ActorLight* light, uint32_t type)
{
    light->type = type;
    // Upload sends red, green and blue as stored, so a waiting colour needs no separate step.
    light->flags &= ~QA_LF_COLOUR_PENDING;
    Upload(light);
}
} // namespace

// Device slots are not stored anywhere else: the used set is rebuilt from both lists on each call,
// and the smallest free index is taken. Example: lights on slots 0, 1 and 3 give slot 2.
ActorLight* qActorCreateLight(ActorLight* record, uint32_t flags)
{
    std::bitset<QD_LIGHT_SLOTS> used;
    for (const LightList* list : {&g_enabled, &g_disabled})
        for (const ActorLight* l = list->head; l; l = l->next)
            if (l->deviceIndex < QD_LIGHT_SLOTS)
                used.set(l->deviceIndex);
    uint32_t index = 0;
    while (index < QD_LIGHT_SLOTS && used.test(index))
        ++index;
    if (index >= QD_LIGHT_SLOTS)
    {
        // The device has no slot 1000: refuse rather than hand out a light it never shows.
        qkLog("qActorCreateLight: ERROR - all %u light indices in use\n", QD_LIGHT_SLOTS);
        return nullptr;
    }
    ActorLight* light = record;
    if (!light)
    {
        light = new (std::nothrow) ActorLight();
        if (!light)
            return nullptr;
        flags |= QA_LF_ALLOCATED;
    }
    else
    {
        *light = ActorLight{};
        flags &= ~QA_LF_ALLOCATED;
    }
    // A new light starts disabled with no colour waiting, whatever flags were passed.
    light->flags = flags & ~(QA_LF_ENABLED | QA_LF_COLOUR_PENDING);
    light->deviceIndex = index;
    Append(g_disabled, light);
    return light;
}

void qActorSetDirectionalLight(ActorLight* light, const Vec4& direction)
{
    if (!light)
        return;
    light->position = direction;
    // Example: (0, -2, 0) keeps that in position and stores (0, -1, 0) in second.
    light->second = UnitDirection(direction);
    TypeSet(light, QA_LIGHT_DIRECTIONAL);
}

void qActorSetPointLight(ActorLight* light, const Vec4& position, float attenuation)
{
    if (!light)
        return;
    light->position = position;
    light->attenuation = attenuation;
    // Example: attenuation 4 stores (4, 0.25); attenuation 0 stores (0, 0) rather than dividing by
    // zero.
    light->second = {attenuation, attenuation != 0.0f ? 1.0f / attenuation : 0.0f, 0, 0};
    TypeSet(light, QA_LIGHT_POINT);
}

void qActorSetSpotLight(ActorLight* light, const Vec4& position, const Vec4& target, float attenuation,
                        float cone, float secondAngle)
{
    if (!light)
        return;
    light->position = position;
    light->second = {target.x - position.x, target.y - position.y, target.z - position.z, 0};
    light->spotDirection = UnitDirection(light->second);
    light->attenuation = attenuation;
    light->cone = cone;
    light->cosHalfCone = std::cos(cone * 0.5f);
    light->cosHalfSecond = std::cos(secondAngle * 0.5f);
    TypeSet(light, QA_LIGHT_SPOT);
}

void qActorEnableLight(ActorLight* light, int on)
{
    if (!light)
        return;
    const bool enabled = (light->flags & QA_LF_ENABLED) != 0;
    // Asking for the state the light already has changes nothing, so the count cannot drift.
    if (enabled == (on != 0))
        return;
    if (on)
    {
        // At the maximum, the request is dropped without a log and the light stays disabled.
        if (g_enabledCount >= qdMaxActiveLights())
            return;
        Unlink(g_disabled, light);
        Append(g_enabled, light);
        light->flags |= QA_LF_ENABLED;
        ++g_enabledCount;
    }
    else
    {
        Unlink(g_enabled, light);
        Append(g_disabled, light);
        light->flags &= ~QA_LF_ENABLED;
        --g_enabledCount;
    }
    qdEnableDeviceLight(light->deviceIndex, on ? 1 : 0);
}

void qActorSetLightColour(ActorLight* light, uint32_t red, uint32_t green, uint32_t blue)
{
    if (!light)
        return;
    light->red = red;
    light->green = green;
    light->blue = blue;
    // Before a type is set there is nothing to upload; the flag records the wait, and TypeSet
    // clears it.
    if (light->type == QA_LIGHT_NONE)
        light->flags |= QA_LF_COLOUR_PENDING;
    else
        Upload(light);
}

void qActorSetLightValue(ActorLight* light, float value)
{
    if (light)
        light->value = value;
}

void qActorSetLightFlags(ActorLight* light, uint32_t value, uint32_t mask)
{
    if (!light)
        return;
    // The list flags belong to the module.
    mask &= ~(QA_LF_ENABLED | QA_LF_ALLOCATED);
    // Example: flags 0x5, value 0x20 and mask 0x24 give 0x21: specular goes and the primary table
    // comes.
    light->flags = (light->flags & ~mask) | (value & mask);
    Upload(light);
}

void qActorDestroyLight(ActorLight* light)
{
    if (!light)
        return;
    // Disabling first moves the light to the disabled list and lowers the count, so one unlink
    // from that list covers both states.
    if (light->flags & QA_LF_ENABLED)
        qActorEnableLight(light, 0);
    Unlink(g_disabled, light);
    if (g_shadowLight == light)
        g_shadowLight = nullptr;
    if (light->flags & QA_LF_ALLOCATED)
        delete light;
}

void qActorUploadLights()
{
    // Disabled lights are uploaded but not switched on; enabled ones are uploaded and switched on
    // again.
    for (ActorLight* l = g_disabled.head; l; l = l->next)
        Upload(l);
    for (ActorLight* l = g_enabled.head; l; l = l->next)
    {
        Upload(l);
        qdEnableDeviceLight(l->deviceIndex, 1);
    }
}

uint32_t qActorEnabledLightCount()
{
    return g_enabledCount;
}

ActorLight* qActorFirstEnabledLight()
{
    return g_enabled.head;
}

void qSetAmbientColour(uint32_t red, uint32_t green, uint32_t blue)
{
    g_ambient[0] = red;
    g_ambient[1] = green;
    g_ambient[2] = blue;
    // Doubling maps 0..127 onto 0..254 and clamps anything above 127 to 255. Example: 64, 128, 0
    // gives 0xFF80FF00.
    auto scale = [](uint32_t c) { return c > 127 ? 255u : 2 * c; };
    qdSetAmbientLight(0xFF000000u | scale(red) << 16 | scale(green) << 8 | scale(blue));
}

void qActorSetShadowLight(ActorLight* light)
{
    g_shadowLight = light;
}

ActorLight* qActorShadowLight()
{
    // Without an explicit choice, this follows the first enabled light, or null when none is
    // enabled.
    return g_shadowLight ? g_shadowLight : g_enabled.head;
}

void qActorResetLights()
{
    // Forgets both lists without touching the lights, so records still linked are not freed here.
    g_enabled = {};
    g_disabled = {};
    g_enabledCount = 0;
    g_shadowLight = nullptr;
}

void qActorDestroyAllLights()
{
    // Each destroy removes the list head, so these loops end. Enabled lights pass through the
    // disabled list on the way.
    while (g_enabled.head)
        qActorDestroyLight(g_enabled.head);
    while (g_disabled.head)
        qActorDestroyLight(g_disabled.head);
    qActorResetLights();
}
