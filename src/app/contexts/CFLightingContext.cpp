// Lighting contexts: light rings, switching lights with the current context, the ambient transition.
#include "app/contexts/CFLightingContext.h"

#include "actor/qActorLights.h"
#include "app/support/Ease.h"

#include <initializer_list>

// Keeps each context's lights on two circular lists headed by sentinels: one for lights switched
// on in the context, one for lights added but off. The light system is driven only while the
// context is current. Apply makes a context current, deactivating the previous one and switching
// its enabled lights on; Deactivate switches them off but leaves their enabled flags set. Each
// light has a reference count and one owner. Update runs PerFrame on each enabled light and eases
// the ambient colour that Apply hands to the light system.
CFLightingContext* CurrentLightingContext = nullptr;

namespace
{
void Unlink(ContextLight* l)
{
    l->prev->next = l->next;
    l->next->prev = l->prev;
    // Leaving the node linked to itself means a second Unlink leaves both lists unchanged and the
    // node can be relinked.
    l->next = l->prev = l;
}

void LinkAtHead(ContextLight* sentinel, ContextLight* l)
{
    // Inserts right after the sentinel, so the newest light is at the head.
    l->next = sentinel->next;
    l->prev = sentinel;
    sentinel->next->prev = l;
    sentinel->next = l;
}

void Switch(ContextLight* l, int on)
{
    if (l->light)
        qActorEnableLight(l->light, on);
}
} // namespace

ContextLight::~ContextLight()
{
    if (light)
        qActorDestroyLight(light);
    light = nullptr;
}

CFLightingContext::CFLightingContext() : CFRefCounted("CFLightingContext") {}

CFLightingContext::~CFLightingContext()
{
    // Deactivates first, so enabled lights are switched off before each light is removed and the
    // context's reference to it is dropped.
    if (current)
        Deactivate();
    if (CurrentLightingContext == this)
        CurrentLightingContext = nullptr;
    for (ContextLight* sentinel : {&enabledLights, &disabledLights})
        while (sentinel->next != sentinel)
            RemoveLight(sentinel->next);
}

ContextLight* CFLightingContext::CreateLight(ContextLight* light, int32_t lightFlags)
{
    if (!light)
    {
        light = new ContextLight();
        light->light = qActorCreateLight(nullptr, 0);
    }
    // The enabled bit is stripped here; only AddLight and SetLightEnabled set it, and always
    // together with moving the light onto the enabled list.
    light->flags = lightFlags & ~CONTEXT_LIGHT_ENABLED;
    // Only the specular bit of the light's flag word: the others belong to the light system.
    if (light->light)
        qActorSetLightFlags(light->light, (lightFlags & CONTEXT_LIGHT_SPECULAR) ? 4u : 0u, 4u);
    return light;
}

ContextLight* CFLightingContext::AddLight(ContextLight* light, int32_t lightFlags, int32_t noEnable)
{
    // A light already at the head of this context's disabled list is only enabled, and only while
    // the context is current and noEnable is zero. Any other light is relinked below.
    if (light && light->owner == this && disabledLights.next == light)
    {
        if (noEnable || !current)
            return light;
        if (!(light->flags & CONTEXT_LIGHT_ENABLED))
        {
            light->flags |= CONTEXT_LIGHT_ENABLED;
            Unlink(light);
            LinkAtHead(&enabledLights, light);
            Switch(light, 1);
        }
        return light;
    }
    if (light)
    {
        if (light->owner)
            light->owner->RemoveLight(light); // one context at a time; its reference moves here
        // A caller's light gains a reference for this context. A light created here keeps its
        // initial single reference.
        ++light->refCount;
        light->flags = lightFlags & ~CONTEXT_LIGHT_ENABLED;
    }
    else
        light = CreateLight(nullptr, lightFlags);
    light->owner = this;
    Unlink(light);
    LinkAtHead(&disabledLights, light);
    // The enabled flag and list are set even when the context is not current, so a later Apply
    // switches the light on.
    if ((lightFlags & CONTEXT_LIGHT_ENABLED) && !noEnable)
    {
        light->flags |= CONTEXT_LIGHT_ENABLED;
        Unlink(light);
        LinkAtHead(&enabledLights, light);
        if (current)
            Switch(light, 1);
    }
    return light;
}

void CFLightingContext::SetLightEnabled(ContextLight* light, int32_t on)
{
    if (!light)
        return;
    bool isOn = (light->flags & CONTEXT_LIGHT_ENABLED) != 0;
    // Turning off a light that is already off still moves it to the head of the disabled list and,
    // while the context is current, switches it off again.
    if (on && isOn)
        return;
    if (on)
        light->flags |= CONTEXT_LIGHT_ENABLED;
    else
        light->flags &= ~CONTEXT_LIGHT_ENABLED;
    Unlink(light);
    LinkAtHead(on ? &enabledLights : &disabledLights, light);
    if (current)
        Switch(light, on ? 1 : 0);
}

void CFLightingContext::DisableAllLights()
{
    // Each call moves the head light off the enabled list, so the loop ends once that list is
    // empty.
    while (enabledLights.next != &enabledLights)
        SetLightEnabled(enabledLights.next, 0);
}

void CFLightingContext::RemoveLight(ContextLight* light)
{
    if (!light)
        return;
    if (current && (light->flags & CONTEXT_LIGHT_ENABLED))
        Switch(light, 0);
    Unlink(light);
    light->owner = nullptr;
    // Deleting runs the ContextLight destructor, which destroys the light system's record.
    if (--light->refCount <= 0)
        delete light;
}

int32_t CFLightingContext::ReleaseLight(ContextLight* light)
{
    if (!light)
        return 0;
    // Removing an owned light returns 0 whatever references remain. An unowned light reports its
    // count without changing it.
    if (light->owner)
    {
        light->owner->RemoveLight(light);
        return 0;
    }
    return light->refCount;
}

void CFLightingContext::SetAmbient(float r, float g, float b, int32_t curve, float duration)
{
    if (curve == EASE_NONE)
        return;
    const float target[3] = {r, g, b};
    // Unlike the display transitions, any duration at or below zero applies at once.
    if (curve == EASE_AT_ONCE || duration <= 0.0f)
    {
        for (int i = 0; i < 3; ++i)
            ambient[i] = target[i];
        ambientCurve = EASE_NONE;
        return;
    }
    for (int i = 0; i < 3; ++i)
    {
        ambientStart[i] = ambient[i];
        ambientTarget[i] = target[i];
    }
    ambientDuration = duration;
    ambientElapsed = 0.0f;
    ambientCurve = curve;
}

void CFLightingContext::Update(float steps)
{
    // PerFrame runs for enabled lights whether or not the context is current.
    for (ContextLight* l = enabledLights.next; l != &enabledLights; l = l->next)
        l->PerFrame();
    if (ambientCurve == EASE_NONE)
        return;
    ambientElapsed += steps;
    float t = Ease(ambientCurve, ambientDuration > 0.0f ? ambientElapsed / ambientDuration : 1.0f);
    if (t >= 1.0f)
    {
        for (int i = 0; i < 3; ++i)
            ambient[i] = ambientTarget[i];
        ambientCurve = EASE_NONE;
        return;
    }
    for (int i = 0; i < 3; ++i)
        ambient[i] = ambientTarget[i] * t + ambientStart[i] * (1.0f - t);
}

void CFLightingContext::Apply()
{
    // The ambient colour is set on every Apply, truncated to whole values, even while the context
    // is already current; lights are switched only on the first Apply.
    qSetAmbientColour((uint32_t)ambient[0], (uint32_t)ambient[1], (uint32_t)ambient[2]);
    if (current)
        return;
    if (CurrentLightingContext && CurrentLightingContext != this)
        CurrentLightingContext->Deactivate();
    CurrentLightingContext = this;
    current = 1;
    for (ContextLight* l = enabledLights.next; l != &enabledLights; l = l->next)
        Switch(l, 1);
}

void CFLightingContext::Deactivate()
{
    current = 0;
    for (ContextLight* l = enabledLights.next; l != &enabledLights; l = l->next)
        Switch(l, 0);
    if (CurrentLightingContext == this)
        CurrentLightingContext = nullptr;
}
