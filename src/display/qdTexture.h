// Textures: the engine's pixel formats, texture records with their animation frames and mip levels,
// creation, filling from package images, locks, the white texture and the upload-slot service.
#pragma once

#include "kernel/services/qkResourceTable.h"
#include "platform/gfx/plGfxTypes.h"

#include <cstdint>
#include <vector>

struct AllocDesc;
struct TextureHandle;

using qdTextureBindCallback = int (*)(TextureHandle* texture, uint32_t stage, uint32_t user);
using qdTextureUnbindCallback = void (*)(TextureHandle* texture, uint32_t stage, uint32_t user);

// Texture flags.
constexpr uint16_t QD_TEX_POINT_CLAMP = 0x0001; // creation flag 0x10
constexpr uint16_t QD_TEX_CUBE = 0x0002;
constexpr uint16_t QD_TEX_FLAG_04 = 0x0004;
constexpr uint16_t QD_TEX_FLAG_20 = 0x0008;
constexpr uint16_t QD_TEX_FLAG_08 = 0x0080;
constexpr uint16_t QD_TEX_VOLUME = 0x0100;
constexpr uint16_t QD_TEX_RENDERER = 0x0800;
constexpr uint16_t QD_TEX_CREATED_WITH_FLAGS = 0x1000;

// Creation flags of qdCreateTexture.
constexpr uint32_t QD_TEXCREATE_CLEAR = 0x01;
constexpr uint32_t QD_TEXCREATE_04 = 0x04;
constexpr uint32_t QD_TEXCREATE_08 = 0x08;
constexpr uint32_t QD_TEXCREATE_POINT_CLAMP = 0x10;
constexpr uint32_t QD_TEXCREATE_20 = 0x20;

// Ownership of the record's memory (what the resource header's flags said).
constexpr uint8_t QD_TEXOWN_SHARED_SOURCE = 0x02; // a data record that is released with its users
constexpr uint8_t QD_TEXOWN_NOT_FREED = 0x20;     // the record is part of another object (a font)
constexpr uint8_t QD_TEXOWN_FONT_RELEASE = 0x40;
constexpr uint8_t QD_TEXOWN_TARGET = 0x80; // a render target's texture: the target makes its device texture

// A texture. The kernel part is the resource header; the device textures (one per frame, or one cube
// texture) belong to the record. Main thread only.
struct TextureHandle : QkResourceRecord
{
    uint8_t referenceCount = 1;
    uint8_t ownership = 0;
    TextureHandle* dataRecord = this; // whose device textures are used
    plGfxHandle currentDevice = 0;
    plGfxHandle* frames = nullptr; // frameCount slots behind the record
    uint8_t format = 0;
    uint16_t width = 0, height = 0;
    uint16_t textureFlags = 0;
    void* ownedBlock = nullptr;
    uint8_t currentFrame = 0;
    uint8_t mipLevels = 0;
    uint8_t frameCount = 1;
    const uint32_t* frameDurations = nullptr;
    uint32_t totalDuration = 0;
    uint8_t dirty = 0;
    uint16_t depth = 1;
    qdTextureBindCallback bindCallback = nullptr;
    uint32_t bindUser = 0;
    qdTextureUnbindCallback unbindCallback = nullptr;
    uint32_t unbindUser = 0;
    uint8_t defaultAddress = 0;
    uint8_t defaultFilter = 0;
    uint8_t defaultSampling = 0;
    uint32_t defaultAnisotropy = 0;
    float defaultLodBias = 0.0f;
    // Every texture is on one list, walked at device loss.
    TextureHandle* prevTexture = nullptr;
    TextureHandle* nextTexture = nullptr;
    // Size of the device textures (half-size textures are smaller than the record says) and the
    // levels kept while the device is closed.
    uint16_t deviceWidth = 0, deviceHeight = 0;
    std::vector<std::vector<uint8_t>>* keptLevels = nullptr;
    // Every texel of every level and frame has alpha 1: decided when the image loads, cleared by a lock.
    bool opaque = false;
};

// Formats.
int qdGetFormatInfo(uint32_t format, uint8_t* bitsPerPixel, uint32_t* smallestLevel);
plGfxFormat qdEngineFormatToDevice(uint32_t format);
uint32_t qdDeviceFormatToEngine(plGfxFormat format);
// Size of mip level `level` of a texture of that size and format, and its offset from level 0 of its frame.
// 0 for a format without level geometry.
uint32_t qdTextureGetLevelSize(uint32_t format, uint32_t width, uint32_t height, uint32_t depth,
                               uint32_t level, uint32_t* offset, uint32_t* rowBytes);

TextureHandle* qdCreateTexture(const char* name, uint16_t width, uint16_t height, uint8_t mipLevels,
                               uint8_t frameCount, uint32_t creationFlags, uint8_t format,
                               const AllocDesc* desc);
TextureHandle* qdCreateTextureDefault(const char* name, uint16_t width, uint16_t height, uint8_t mipLevels,
                                      uint8_t frameCount, uint32_t creationFlags, uint8_t format,
                                      const AllocDesc* desc);
TextureHandle* qdTextureSetDefaultSampling(TextureHandle* texture, uint8_t mipLevels, uint32_t kind);
void qdGetTextureInfo(const TextureHandle* texture, uint16_t* width, uint16_t* height, uint8_t* format,
                      uint8_t* frameCount, uint8_t* currentFrame, uint8_t* mipLevels);
TextureHandle* qdGetWhiteTexture();
// Whether the pixels the texture draws with (its data record's) are all opaque.
bool qdTextureIsOpaque(const TextureHandle* texture);
const plGfxHandle* qdGetWhiteDeviceTexture();

// Locks hand out the level's pixels with the level geometry's row bytes; null when refused.
void* qdTextureLock(TextureHandle* texture, uint32_t frame, uint16_t* width, uint16_t* height,
                    uint32_t* rowBytes, uint8_t* format, uint32_t level);
void qdTextureUnlock(TextureHandle* texture, uint32_t frame, uint32_t writeFlags, uint32_t level);
void* qdTextureLockLevel(TextureHandle* texture, uint32_t frame, uint32_t face, uint16_t* width,
                         uint16_t* height, uint16_t* depth, uint32_t* rowBytes, uint8_t* format,
                         uint32_t level);

int qdTextureSetFrame(TextureHandle* texture, int32_t frame, int force);
int qdTextureFrameAtTime(const TextureHandle* texture, int32_t time);
int qdTextureSetTime(TextureHandle* texture, int32_t time);
void qdTextureSelectFrame(TextureHandle* texture, uint32_t frame);
TextureHandle* qdTextureSetSource(TextureHandle* texture, TextureHandle* source);
// The release handler of type 0: 1 always; frees the record unless another object owns it.
int qdReleaseTexture(TextureHandle* texture);

// A texture decoded from its package image (size bytes); null, with one log line naming nameHash, when the
// image is refused (damaged, pixel data shorter than declared, larger than QD_MAX_BUFFER_BYTES) or its
// device textures cannot be made. The image is not kept.
TextureHandle* qdFixupTexture(const uint8_t* image, uint32_t size, uint32_t nameHash = 0);
// The texture inside a font image (its offset at 56 of the font record); null when there is none or it
// is refused. The texture is not freed by its own release: the font owns it.
TextureHandle* qdFixupFontTexture(const uint8_t* fontImage, uint32_t size, uint32_t nameHash = 0);
int qdReleaseFontTexture(TextureHandle* texture);

// A record for a render target's colour or depth texture: one frame, one level, no device texture yet.
TextureHandle* qdCreateTargetTextureRecord(const char* name, uint8_t format, uint16_t width, uint16_t height,
                                           uint16_t textureFlags);

// The display's stock texture, made with the device and released with it.
void qdCreateWhiteTexture();
void qdReleaseWhiteTexture();
// Closing the device keeps every managed level in memory; the next device gets them back.
void qdReleaseTextureDevices();
void qdRecreateTextureDevices();
// Device-loss walks over every texture.
void qdSuspendTextures();
void qdResumeTextures();
// Type 0 fix-up and release handlers (installed by the display start-up).
void qdRegisterTextureHandlers();
void qdUnregisterTextureHandlers();
uint32_t qdTextureCount();

// The display's kernel module (key 0x800), whose per-frame callback is the upload-slot service.
void qdRegisterDisplayModule();
void qdUnregisterDisplayModule();
// The display module's per-frame service of the three texture upload slots.
void qdPngModuleUpdate();
uint32_t qdPngModuleActiveCount();
