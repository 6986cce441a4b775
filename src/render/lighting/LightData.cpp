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
    if (!ec->FindParam(hash, &p))
        return false;
    const void* at = p.Element();
    if (!at || p.Size() < size)
        return false;
    std::memcpy(out, at, size);
    return true;
}

template <class T> void LightDataRead(CFEntityClass* ec, uint32_t hash, T* out)
{
    LightDataCopy(ec, hash, out, uint32_t(sizeof(T)));
}
} // namespace

LightData ReadLightData(CFEntityClass* ec)
{
    LightData d;
    if (!ec)
        return d;
    using namespace LightParam;
    LightDataCopy(ec, Colour, d.colour, 4);
    LightDataRead(ec, Intensity, &d.intensity);
    LightDataRead(ec, LightGroup, &d.lightGroup);
    LightDataRead(ec, CoefficientA, &d.coefficientA);
    LightDataRead(ec, LightingMaterial, &d.lightingMaterial);
    LightDataRead(ec, ClipPlanes, &d.clipPlanes);
    LightDataRead(ec, ClipPlaneCount, &d.clipPlaneCount);
    LightDataRead(ec, ConstantAddOn, &d.constantAddOn);
    LightDataRead(ec, ConstantDivisor, &d.constantDivisor);
    LightDataRead(ec, ConstantValue, &d.constantValue);
    LightDataRead(ec, CoefficientB, &d.coefficientB);
    LightDataRead(ec, DecalLight, &d.decalLight);
    LightDataRead(ec, Blend, &d.blend);
    LightDataRead(ec, ProjectedTextureOn, &d.projectedTextureOn);
    LightDataRead(ec, ProjectedTextureValue, &d.projectedTextureValue);
    LightDataRead(ec, CastsShadows, &d.castsShadows);
    LightDataRead(ec, ShadowCameraCount, &d.shadowCameraCount);
    LightDataRead(ec, CascadeSplit, &d.cascadeSplit);
    LightDataRead(ec, ShadowDistance, &d.shadowDistance);
    LightDataRead(ec, CubeFaceSet, &d.cubeFaceSet);
    LightDataRead(ec, ScreenSpace, &d.screenSpace);
    LightDataRead(ec, CellSizeRequest, &d.cellSizeRequest);
    LightDataRead(ec, ShadowFilterKind, &d.shadowFilterKind);
    LightDataRead(ec, FullScreen, &d.fullScreen);
    LightDataRead(ec, ExtentX, &d.extentX);
    LightDataRead(ec, Range, &d.range);
    LightDataRead(ec, ExtentY, &d.extentY);
    LightDataRead(ec, Radius, &d.radius);
    LightDataRead(ec, FalloffPower, &d.falloffPower);
    LightDataRead(ec, VolumeScale, &d.volumeScale);
    LightDataRead(ec, DistanceFalloff, &d.distanceFalloff);
    LightDataRead(ec, OuterConeAngle, &d.outerConeAngle);
    LightDataRead(ec, InnerConeFraction, &d.innerConeFraction);
    LightDataRead(ec, ConeRadiusScale, &d.coneRadiusScale);
    return d;
}
} // namespace tarsktech::lighting
