// A deferred light's settings as its entity class gives them, found by parameter name hash; a class
// without a parameter leaves its value at zero.
#pragma once

#include <cstdint>

class CFEntityClass;
struct ResourceRef;

namespace tarsktech::lighting
{
namespace LightParam
{
constexpr uint32_t Colour = 0x30eddda8;
constexpr uint32_t Intensity = 0x6e22906c;
constexpr uint32_t LightGroup = 0x374504c8;
constexpr uint32_t CoefficientA = 0xeba89329;
constexpr uint32_t LightingMaterial = 0x0342893b;
constexpr uint32_t StencilObject = 0xb55a7f9f;
constexpr uint32_t MarkingObject = 0x7c321d13;
constexpr uint32_t ClipPlanes = 0x701d1778;
constexpr uint32_t ClipPlaneCount = 0x814a0b70;
constexpr uint32_t ConstantAddOn = 0xc33b2c3e;
constexpr uint32_t ConstantDivisor = 0x34d69284;
constexpr uint32_t ConstantValue = 0xee259014;
constexpr uint32_t CoefficientB = 0xf4e207f9;
constexpr uint32_t DecalLight = 0xcae2cdf5;
constexpr uint32_t Blend = 0x68830339;
constexpr uint32_t ProjectedTextureOn = 0xbad1aa8b;
constexpr uint32_t ProjectedTextureValue = 0x0ad5d3d8;
constexpr uint32_t ProjectedTexture = 0x506d8245;
constexpr uint32_t CastsShadows = 0x36151116;
constexpr uint32_t ShadowCameraCount = 0x0c358d0f;
constexpr uint32_t CascadeSplit = 0x58d70497;
constexpr uint32_t ShadowDistance = 0x118a4b3d;
constexpr uint32_t CubeFaceSet = 0x26bc819e;
constexpr uint32_t ScreenSpace = 0xe461a53e;
constexpr uint32_t CellSizeRequest = 0x21c09c79;
constexpr uint32_t ShadowFilterKind = 0x260da50a;
constexpr uint32_t Kind0OptionA = 0x168ab332;
constexpr uint32_t Kind0OptionB = 0x63bf60fd;
constexpr uint32_t Kind0FilterTexture = 0x48044527;
constexpr uint32_t Kind0Scale = 0x4996269d;
constexpr uint32_t FilterValue1 = 0x8fc9297d;
constexpr uint32_t FilterValue2 = 0x2137e09a;
constexpr uint32_t FilterValue3 = 0x9c36fd63;
constexpr uint32_t FullScreen = 0xe3af3c68;
constexpr uint32_t ExtentX = 0x30800edc;
constexpr uint32_t Range = 0xfe900dfd;
constexpr uint32_t ExtentY = 0xf7b20624;
constexpr uint32_t Radius = 0x977b3fd7;
constexpr uint32_t FalloffPower = 0xdaea3792;
constexpr uint32_t VolumeScale = 0x4013663d;
constexpr uint32_t DistanceFalloff = 0x97e59a2c;
constexpr uint32_t OuterConeAngle = 0x56bae418;
constexpr uint32_t InnerConeFraction = 0xe2c88237;
constexpr uint32_t ConeRadiusScale = 0xd0e827bd;
} // namespace LightParam

// Offset of the shadow settings in a light's data, and the words of them the filter kinds read.
constexpr uint32_t LIGHT_SHADOW_SETTINGS = 168;
constexpr uint32_t LIGHT_SHADOW_WORDS = 38;
// Kind 0's own settings among the shadow words: its filter mode (0 to 3, a 32-bit value), its softness
// and its 4 x 4 column table (one column of four values per filter mode).
constexpr uint32_t LIGHT_KIND0_MODE = 11;
constexpr uint32_t LIGHT_KIND0_SOFTNESS = 12;
constexpr uint32_t LIGHT_KIND0_TABLE = 13;

struct LightData
{
    uint8_t colour[4] = {0, 0, 0, 0};
    float intensity = 0.0f;
    uint8_t lightGroup = 0;
    float coefficientA = 0.0f;
    uint32_t lightingMaterial = 0;
    const ResourceRef* stencilObject = nullptr; // in the class's block: a model that marks for the volume
    const ResourceRef* markingObject = nullptr; // in the class's block: the volumes' stencil-marking material
    uint8_t clipPlanes = 0, clipPlaneCount = 0;
    uint8_t constantAddOn = 0;
    float constantDivisor = 0.0f, constantValue = 0.0f;
    // Conventional lights.
    float coefficientB = 0.0f;
    uint8_t decalLight = 0;
    uint32_t blend = 0;
    uint8_t projectedTextureOn = 0;
    float projectedTextureValue = 0.0f;
    const ResourceRef* projectedTexture = nullptr; // in the class's block; resolved on activation
    uint8_t castsShadows = 0;
    uint8_t shadowCameraCount = 0;
    float cascadeSplit = 0.0f, shadowDistance = 0.0f;
    uint8_t cubeFaceSet = 0;
    uint8_t screenSpace = 0;
    uint32_t cellSizeRequest = 0;
    uint32_t shadowFilterKind = 0;
    float filterValues[3] = {0.0f, 0.0f, 0.0f}; // read by the shadow filter kinds at draw time
    uint8_t kind0OptionA = 0, kind0OptionB = 0;
    const ResourceRef* kind0FilterTexture = nullptr; // in the class's block; resolved on activation
    uint8_t kind0Scale = 0;
    // The shadow settings as the filter kinds index them: 32-bit words from the casts-shadows flag on.
    // Kinds 2 and 4 read their kernel from words 24 to 30; kind 0 keeps its filter mode, softness and
    // column table in the words the named settings leave free (see LIGHT_KIND0_*).
    float shadowWords[LIGHT_SHADOW_WORDS] = {};
    // Dir.
    uint8_t fullScreen = 0;
    float extentX = 0.0f, range = 0.0f, extentY = 0.0f;
    // Point (radius, falloff power, volume scale) and spot (range, distance falloff, outer angle, inner
    // fraction, volume scale, cone radius scale).
    float radius = 0.0f, falloffPower = 0.0f, volumeScale = 0.0f;
    float distanceFalloff = 0.0f, outerConeAngle = 0.0f, innerConeFraction = 0.0f, coneRadiusScale = 0.0f;
};

// Every parameter the class has; none of them for a null class.
LightData ReadLightData(CFEntityClass* entityClass);
} // namespace tarsktech::lighting
