// Actor-runtime lights mirrored into the display device's light slots, and the ambient colour. Main thread.
#pragma once

#include "kernel/qmTypes.h"

#include <cstdint>

// Light types.
enum : uint32_t
{
    QA_LIGHT_NONE = 0,
    QA_LIGHT_DIRECTIONAL = 1,
    QA_LIGHT_POINT = 2,
    QA_LIGHT_SPOT = 3,
};

// Light flags.
enum : uint32_t
{
    QA_LF_ENABLED = 0x1,
    QA_LF_ALLOCATED = 0x2, // freed on destroy
    QA_LF_SPECULAR = 0x4,
    QA_LF_COLOUR_PENDING = 0x8, // a colour change waits for a type
    QA_LF_PRIMARY_TABLE = 0x20,
};

struct ActorLight
{
    uint32_t type = QA_LIGHT_NONE;
    ActorLight* next = nullptr; // in the enabled or the disabled list
    ActorLight* previous = nullptr;
    float value = 0.5f; // stored only
    uint32_t flags = 0;
    uint32_t red = 127, green = 127, blue = 127; // colour indices
    uint32_t deviceIndex = 0;                    // 0..999
    Vec4 position{};                             // position, or the direction as given
    Vec4 second{}; // directional: normalised direction; point: attenuation, 1/attenuation; spot: target -
                   // position
    Vec4 spotDirection{}; // normalised
    float attenuation = 0.0f;
    float cone = 0.0f;
    float cosHalfCone = 0.0f, cosHalfSecond = 0.0f;
};

// A light of type 0 in the disabled list with the smallest free device index. record null: the module
// allocates it (flag 0x2). Null when allocation fails or all 1000 device indices are in use (logged).
ActorLight* qActorCreateLight(ActorLight* record, uint32_t flags);
void qActorSetDirectionalLight(ActorLight* light, const Vec4& direction);
void qActorSetPointLight(ActorLight* light, const Vec4& position, float attenuation);
void qActorSetSpotLight(ActorLight* light, const Vec4& position, const Vec4& target, float attenuation,
                        float cone, float secondAngle);
// Enabling beyond the device's maximum of active lights is ignored.
void qActorEnableLight(ActorLight* light, int on);
void qActorSetLightColour(ActorLight* light, uint32_t red, uint32_t green, uint32_t blue);
void qActorSetLightValue(ActorLight* light, float value);
void qActorSetLightFlags(ActorLight* light, uint32_t value, uint32_t mask);
// Disables, unlinks and (flag 0x2) frees.
void qActorDestroyLight(ActorLight* light);
void qActorUploadLights();
uint32_t qActorEnabledLightCount();
ActorLight* qActorFirstEnabledLight();

// Components 0..127; each becomes 2c (255 above 127) in the device's ambient colour.
void qSetAmbientColour(uint32_t red, uint32_t green, uint32_t blue);

// The light of the shadow volumes (null: the first enabled light).
void qActorSetShadowLight(ActorLight* light);
ActorLight* qActorShadowLight();

// Module start and shut-down of the lights (qActorModuleInit / qActorModuleShutdown call them).
void qActorResetLights();
void qActorDestroyAllLights();
