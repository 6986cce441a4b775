// The renderer's owner of one display render target, its optional depth buffer and the target set that
// commands and passes find it through.
#pragma once

#include <cstdint>

struct AllocDesc;
struct DepthRecord;
struct RenderTarget;
struct RenderTargetSet;
struct TextureHandle;

class RenderTargetObject
{
  public:
    RenderTargetObject() = default;
    // Colour only: a 32-bit target, one slot.
    RenderTargetObject(uint16_t width, uint16_t height, const AllocDesc* desc);
    // Colour and an owned 24-bit depth buffer, one slot.
    RenderTargetObject(uint16_t width, uint16_t height, const AllocDesc* desc, bool withDepth);
    virtual ~RenderTargetObject();
    RenderTargetObject(const RenderTargetObject&) = delete;
    RenderTargetObject& operator=(const RenderTargetObject&) = delete;

    void CreateColourTarget(uint16_t width, uint16_t height, uint8_t colourBits, uint8_t depthBits,
                            uint32_t flags, uint8_t surfaceCount, const AllocDesc* desc);
    void CreateColourTargetWithFormats(uint16_t width, uint16_t height, uint8_t colourBits, uint8_t depthBits,
                                       uint32_t flags, const uint32_t* surfaceFlags, uint8_t surfaceCount,
                                       const char* name, const AllocDesc* desc);
    void CreateDepthBuffer(uint16_t width, uint16_t height, uint8_t depthBits, uint32_t flags,
                           const AllocDesc* desc);
    void MakeTargetSet(const AllocDesc* desc, uint8_t slotCount, uint8_t slot);
    void ShareDepthWith(const RenderTargetSet* other);
    TextureHandle* GetColourTexture(uint32_t index) const;
    TextureHandle* GetDepthTexture() const;

    RenderTarget* colourTarget = nullptr;
    DepthRecord* depthBuffer = nullptr;
    uint32_t ownsDepth = 0;
    RenderTargetSet* targetSet = nullptr;

  private:
    RenderTarget* CurrentTarget() const;
};
