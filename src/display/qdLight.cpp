// Fixed-function lights of the display device.
#include "display/qdLight.h"

#include "display/qdDisplay.h"
#include "display/qdShader.h"
#include "platform/gfx/plGfxDevice.h"

#include <cstring>

namespace
{
// The display's record and the device's hold the same fields; only the type's form differs.
static_assert(sizeof(qdDeviceLight) == sizeof(plGfxLight), "display and device light records differ");
// The copy works in both directions because it names the same fields on each side. The type field
// is converted by the callers, since it is an enum on the device side and uint32_t here.
template <typename To, typename From> void CopyLightFields(To& d, const From& l)
{
    std::memcpy(d.diffuse, l.diffuse, sizeof(d.diffuse));
    std::memcpy(d.specular, l.specular, sizeof(d.specular));
    std::memcpy(d.ambient, l.ambient, sizeof(d.ambient));
    std::memcpy(d.position, l.position, sizeof(d.position));
    std::memcpy(d.direction, l.direction, sizeof(d.direction));
    d.range = l.range;
    d.falloff = l.falloff;
    std::memcpy(d.attenuation, l.attenuation, sizeof(d.attenuation));
    d.theta = l.theta;
    d.phi = l.phi;
}

plGfxLight ToDevice(const qdDeviceLight& l)
{
    plGfxLight d;
    d.type = static_cast<plGfxLightType>(l.type);
    CopyLightFields(d, l);
    return d;
}
} // namespace

int qdSetDeviceLight(uint32_t index, const qdDeviceLight& light)
{
    plGfxDevice* device = qdGetDevice();
    // Set and enable check the slot against QD_LIGHT_SLOTS before calling the device. The get
    // calls leave the index to the device.
    return device && index < QD_LIGHT_SLOTS && device->SetLight(index, ToDevice(light)) ? 1 : 0;
}

int qdGetDeviceLight(uint32_t index, qdDeviceLight* out)
{
    plGfxDevice* device = qdGetDevice();
    plGfxLight d;
    // out is written only after the device answers, so a failed query leaves it as it was.
    if (!device || !out || !device->GetLight(index, &d))
        return 0;
    out->type = static_cast<uint32_t>(d.type);
    CopyLightFields(*out, d);
    return 1;
}

int qdEnableDeviceLight(uint32_t index, int on)
{
    plGfxDevice* device = qdGetDevice();
    return device && index < QD_LIGHT_SLOTS && device->LightEnable(index, on != 0) ? 1 : 0;
}

int qdIsDeviceLightEnabled(uint32_t index)
{
    plGfxDevice* device = qdGetDevice();
    return device && device->GetLightEnable(index) ? 1 : 0;
}

// The device ambient is set first. The shader ambient then gets each channel halved, so 255
// becomes 127, which is full strength there: 0xFF804020 gives 127, 64 and 16. The alpha byte does
// not reach the shaders.
void qdSetAmbientLight(uint32_t colour)
{
    if (plGfxDevice* device = qdGetDevice())
        device->SetRenderState(plGfxRs::Ambient, colour);
    // The stock lit shaders read the same ambient (127 is full strength there).
    qdSetAmbientColour(int32_t((colour >> 16) & 0xFF) / 2, int32_t((colour >> 8) & 0xFF) / 2,
                       int32_t(colour & 0xFF) / 2);
}

uint32_t qdGetAmbientLight()
{
    plGfxDevice* device = qdGetDevice();
    return device ? device->GetRenderState(plGfxRs::Ambient) : 0;
}

uint32_t qdMaxActiveLights()
{
    // A device count of zero reads as 32.
    return qdDisplay.maxActiveLights ? qdDisplay.maxActiveLights : 32;
}
