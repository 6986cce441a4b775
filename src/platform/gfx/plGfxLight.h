// Fixed-function lights of the graphics device: the slot record and a table of slots with their enable
// bits, which every backend keeps in the same way.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t PL_GFX_LIGHT_SLOTS = 1000; // slots 0..999

enum class plGfxLightType : uint32_t
{
    Point = 1,
    Spot = 2,
    Directional = 3,
};

struct plGfxLight
{
    plGfxLightType type = plGfxLightType::Directional;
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

// The slots a device keeps: a slot never set reads as the default light, disabled. Slots outside
// 0..PL_GFX_LIGHT_SLOTS-1 are refused.
class plGfxLightTable
{
  public:
    bool Set(uint32_t index, const plGfxLight& light);
    bool Get(uint32_t index, plGfxLight* out) const;
    bool Enable(uint32_t index, bool on);
    bool IsEnabled(uint32_t index) const;
    // Enabled slots in index order, at most max of them.
    uint32_t Enabled(uint32_t* out, uint32_t max) const;
    void Clear();

  private:
    std::vector<plGfxLight> m_lights;
    std::vector<uint8_t> m_enabled;
};
