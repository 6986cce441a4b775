// A texture cut into animation frames: one rectangle per frame, row by row from the top.
#pragma once

#include <cstdint>

struct FrameRect
{
    float uMin, vMin, uMax, vMax;
};

enum : uint8_t
{
    SHEET_LOOP = 0x01,
    SHEET_VALID = 0x02,
};

class TextureSheet
{
  public:
    TextureSheet();                // Setup(1, 1, 1, 1, 0, 30, 1)
    ~TextureSheet();               // frees the rectangles
    TextureSheet(const TextureSheet&) = delete;
    TextureSheet& operator=(const TextureSheet&) = delete;

    // columns x rows of 256 or more would truncate frameCount to 0: such a sheet is refused with a log
    // line and cut 1 by 1. A subImageCount below 1 counts as 1.
    void Setup(uint32_t width, uint32_t height, int32_t columns, int32_t rows, int32_t loop,
               float framesPerSecond, int32_t subImageCount);
    // Exactly capacity entries, min(count, capacity) kept; 0 frees the storage. Answers the capacity.
    uint32_t SetCapacity(uint32_t capacity);
    // Empties the rectangles (the storage stays) and clears SHEET_VALID.
    void Clear();
    FrameRect GetFrame(uint32_t frame) const;
    // The frame of a particle's life within its group of frameCount / subImageCount frames.
    FrameRect GetFrameForLife(uint32_t startFrame, uint32_t group, float lifeAtBirth, float life) const;
    // False when GetFrameForLife answers the whole texture for every particle.
    bool AnimatesOverLife() const
    {
        const int32_t groups = subImageCount < 1 ? 1 : subImageCount;
        return (sheetFlags & SHEET_VALID) && int32_t(frameCount) / groups > 1;
    }

    uint32_t Count() const { return count; }
    uint32_t Capacity() const { return capacity; }
    const FrameRect* Rects() const { return rects; }

    float aspect = 1.0f;
    float framesPerSecond = 30.0f;
    int32_t subImageCount = 1;
    uint8_t columns = 1, rows = 1, frameCount = 1;
    uint8_t sheetFlags = 0;

  private:
    void Append(const FrameRect& r);

    FrameRect* rects = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
};
