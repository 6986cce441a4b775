// Reading a light's settings from its entity class.
#include "render/lighting/LightData.h"

#include <cstring>

#include "registry/ReflectedParam.h"
#include "world/CFEntityClass.h"

namespace tarsktech::lighting
{
namespace
{
// Copies up to `size` bytes of the parameter's first element; false when the class lacks it or the
// element is narrower.
bool LightDataCopy(CFEntityClass* ec, uint32_t hash, void* out, uint32_t size)
{
    ReflectedParam p;
    // A class without the parameter leaves out untouched.
    if (!ec->FindParam(hash, &p))
        return false;
    const void* at = p.Element();
    // A wider element copies only its first size bytes; a narrower one copies nothing.
    if (!at || p.Size() < size)
        return false;
    std::memcpy(out, at, size);
    return true;
}

template <class T> void LightDataRead(CFEntityClass* ec, uint32_t hash, T* out)
{
    // The result is dropped, so a missing or narrower parameter leaves the field at its default of
    // zero; the field's type fixes how many bytes are read.
    LightDataCopy(ec, hash, out, uint32_t(sizeof(T)));
}
} // namespace

LightData ReadLightData(CFEntityClass* ec)
{
    LightData d;
    if (!ec)
        return d;
    // Passing the array to LightDataRead would deduce uint8_t and copy one byte, so the four
    // colour bytes are copied directly.
    LightDataCopy(ec, LightParam::Colour, d.colour, 4);
    // Each read stands alone, so the order of these reads does not change the result.
    LightDataRead(ec, LightParam::Intensity, &d.intensity);
    LightDataRead(ec, LightParam::LightGroup, &d.lightGroup);
    LightDataRead(ec, LightParam::CoefficientA, &d.coefficientA);
    LightDataRead(ec, LightParam::LightingMaterial, &d.lightingMaterial);
    LightDataRead(ec, LightParam::ClipPlanes, &d.clipPlanes);
    LightDataRead(ec, LightParam::ClipPlaneCount, &d.clipPlaneCount);
    LightDataRead(ec, LightParam::ConstantAddOn, &d.constantAddOn);
    LightDataRead(ec, LightParam::ConstantDivisor, &d.constantDivisor);
    LightDataRead(ec, LightParam::ConstantValue, &d.constantValue);
    LightDataRead(ec, LightParam::CoefficientB, &d.coefficientB);
    LightDataRead(ec, LightParam::DecalLight, &d.decalLight);
    LightDataRead(ec, LightParam::Blend, &d.blend);
    LightDataRead(ec, LightParam::ProjectedTextureOn, &d.projectedTextureOn);
    LightDataRead(ec, LightParam::ProjectedTextureValue, &d.projectedTextureValue);
    LightDataRead(ec, LightParam::CastsShadows, &d.castsShadows);
    LightDataRead(ec, LightParam::ShadowCameraCount, &d.shadowCameraCount);
    LightDataRead(ec, LightParam::CascadeSplit, &d.cascadeSplit);
    LightDataRead(ec, LightParam::ShadowDistance, &d.shadowDistance);
    LightDataRead(ec, LightParam::CubeFaceSet, &d.cubeFaceSet);
    LightDataRead(ec, LightParam::ScreenSpace, &d.screenSpace);
    LightDataRead(ec, LightParam::CellSizeRequest, &d.cellSizeRequest);
    LightDataRead(ec, LightParam::ShadowFilterKind, &d.shadowFilterKind);
    LightDataRead(ec, LightParam::Kind0OptionA, &d.kind0OptionA);
    LightDataRead(ec, LightParam::Kind0OptionB, &d.kind0OptionB);
    LightDataRead(ec, LightParam::Kind0Scale, &d.kind0Scale);
    // One ReflectedParam is reused for all four references; each successful FindParam refills it
    // before GetResourceReference reads slot 0.
    ReflectedParam texture;
    // A reference stays null when the class lacks its parameter; the pointer is stored unresolved.
    if (ec->FindParam(LightParam::Kind0FilterTexture, &texture))
        d.kind0FilterTexture = texture.GetResourceReference(0);
    if (ec->FindParam(LightParam::ProjectedTexture, &texture))
        d.projectedTexture = texture.GetResourceReference(0);
    if (ec->FindParam(LightParam::StencilObject, &texture))
        d.stencilObject = texture.GetResourceReference(0);
    if (ec->FindParam(LightParam::MarkingObject, &texture))
        d.markingObject = texture.GetResourceReference(0);
    // A class whose block ends before the shadow settings keeps zero words.
    if (ec->dataSize >= LIGHT_SHADOW_SETTINGS + sizeof d.shadowWords)
        std::memcpy(d.shadowWords, ec->ParamData() + LIGHT_SHADOW_SETTINGS, sizeof d.shadowWords);
    LightDataRead(ec, LightParam::FilterValue1, &d.filterValues[0]);
    LightDataRead(ec, LightParam::FilterValue2, &d.filterValues[1]);
    LightDataRead(ec, LightParam::FilterValue3, &d.filterValues[2]);
    LightDataRead(ec, LightParam::FullScreen, &d.fullScreen);
    LightDataRead(ec, LightParam::ExtentX, &d.extentX);
    LightDataRead(ec, LightParam::Range, &d.range);
    LightDataRead(ec, LightParam::ExtentY, &d.extentY);
    LightDataRead(ec, LightParam::Radius, &d.radius);
    LightDataRead(ec, LightParam::FalloffPower, &d.falloffPower);
    LightDataRead(ec, LightParam::VolumeScale, &d.volumeScale);
    LightDataRead(ec, LightParam::DistanceFalloff, &d.distanceFalloff);
    LightDataRead(ec, LightParam::OuterConeAngle, &d.outerConeAngle);
    LightDataRead(ec, LightParam::InnerConeFraction, &d.innerConeFraction);
    LightDataRead(ec, LightParam::ConeRadiusScale, &d.coneRadiusScale);
    return d;
}
} // namespace tarsktech::lighting
