// Fixed-function lights of the display device: slots 0..999 with an enable bit each, and the ambient colour.
#pragma once

#include <cstdint>

constexpr uint32_t QD_LIGHT_SLOTS = 1000;

enum : uint32_t
{
    QD_LIGHT_POINT = 1,
    QD_LIGHT_SPOT = 2,
    QD_LIGHT_DIRECTIONAL = 3,
};

struct qdDeviceLight
{
    uint32_t type = QD_LIGHT_DIRECTIONAL;
    float diffuse[4] = {1, 1, 1, 0};
    float specular[4] = {};
    float ambient[4] = {};
    float position[3] = {};
    float direction[3] = {0, 0, 1};
    float range = 0.0f;
    float falloff = 0.0f;
    float attenuation[3] = {}; // constant, linear, quadratic
    float theta = 0.0f;        // inner cone angle
    float phi = 0.0f;          // outer cone angle
};

// 0 without a device or for a slot outside 0..999. Main thread.
int qdSetDeviceLight(uint32_t index, const qdDeviceLight& light);
int qdGetDeviceLight(uint32_t index, qdDeviceLight* out);
int qdEnableDeviceLight(uint32_t index, int on);
int qdIsDeviceLightEnabled(uint32_t index);
// The device's ambient colour (0xAARRGGBB), which the stock lit shaders' ambient constant follows.
void qdSetAmbientLight(uint32_t colour);
uint32_t qdGetAmbientLight();
// The most lights the device draws at once (32 when it reports none).
uint32_t qdMaxActiveLights();
