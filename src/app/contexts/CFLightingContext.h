// A mode's lighting context: its lights (enabled and added-but-off) and the ambient colour.
#pragma once

#include "app/CFRefCounted.h"

#include <cstdint>

// Declares the lighting context and the light record it keeps. A ContextLight wraps one
// light-system record, which its destructor destroys. It also holds a reference count, list links
// that point at itself when unlinked, the owning context, and flags whose enabled bit matches the
// list it is on. CFLightingContext holds two sentinel lights as list heads, the ambient colour
// with its eased transition, and a current flag that Apply sets and Deactivate clears.
struct ActorLight;
class CFLightingContext;

enum : int32_t
{
    CONTEXT_LIGHT_SPECULAR = 0x2,
    CONTEXT_LIGHT_ENABLED = 0x4,
};

struct ContextLight
{
    virtual ~ContextLight();
    virtual void PerFrame() {}

    ActorLight* light = nullptr; // the light system's record
    int32_t refCount = 1;
    ContextLight* next = this;
    ContextLight* prev = this;
    CFLightingContext* owner = nullptr;
    int32_t flags = 0;
};

class CFLightingContext : public CFRefCounted
{
  public:
    CFLightingContext();
    ~CFLightingContext() override;

    void Update(float steps);
    void Apply();
    void Deactivate();
    ContextLight* CreateLight(ContextLight* light, int32_t lightFlags);
    ContextLight* AddLight(ContextLight* light, int32_t lightFlags, int32_t noEnable);
    void SetLightEnabled(ContextLight* light, int32_t on);
    void DisableAllLights();
    void RemoveLight(ContextLight* light);
    int32_t ReleaseLight(ContextLight* light);
    void SetAmbient(float r, float g, float b, int32_t curve, float duration);

    int32_t current = 0;
    ContextLight enabledLights; // ring sentinels
    ContextLight disabledLights;
    float ambientTarget[3] = {};
    float ambientStart[3] = {};
    float ambientDuration = 0.0f;
    float ambientElapsed = 0.0f;
    int32_t ambientCurve = 0;
    float ambient[3] = {100.0f, 100.0f, 100.0f};
};

extern CFLightingContext* CurrentLightingContext;
