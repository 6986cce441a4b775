// Display-backed typed resources: textures (one frame or animated by frames) and render targets.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/resourcesystem/CFResource.h"

struct TextureHandle;
struct RenderTarget;

// Resource flag: the render-target resource owns a new target shaped like the found one.
constexpr uint32_t RESF_OWN_RENDER_TARGET = 0x4000;

class CFTextureResource : public CFResource
{
  public:
    CFTextureResource();
    CFTextureResource(uint32_t package, uint32_t nameHash);
    ~CFTextureResource() override;
    int BindWarehouse(QkPackage* context) override;
    void Unload() override;
    CFResource* Clone(CFResource* target) override;

    // Frames after the first are found by these hashes (the first is the resource's name hash).
    void SetFrames(const uint32_t* hashes, uint32_t count);
    TextureHandle* Texture(uint32_t frame = 0) const
    {
        return frame < m_textures.size() ? m_textures[frame] : nullptr;
    }

    uint16_t m_width = 0, m_height = 0;
    uint8_t m_format = 0, m_frameInfo = 0, m_currentFrame = 0, m_mipLevels = 0; // the texture's info words
    uint32_t m_frameCount = 1;
    std::vector<uint32_t> m_frameHashes;
    std::vector<TextureHandle*> m_textures;

  private:
    TextureHandle* FindFrame(uint32_t hash) const;
};

class CFRenderTargetResource : public CFResource
{
  public:
    CFRenderTargetResource();
    CFRenderTargetResource(uint32_t package, uint32_t nameHash);
    ~CFRenderTargetResource() override;
    int BindWarehouse(QkPackage* context) override;
    void Unload() override;
    CFResource* Clone(CFResource* target) override;

    uint16_t m_width = 0, m_height = 0;
    uint8_t m_colourBits = 0, m_depthBits = 0;
    RenderTarget* m_target = nullptr;

  private:
    void DropOwned();
    bool m_owned = false;
};
