// Texture sheets: frame rectangles of an animated particle texture.
#include "effects/TextureSheet.h"

#include <cstring>

#include "kernel/services/qkLog.h"

TextureSheet::TextureSheet()
{
    Setup(1, 1, 1, 1, 0, 30.0f, 1);
}

TextureSheet::~TextureSheet()
{
    SetCapacity(0);
}

uint32_t TextureSheet::SetCapacity(uint32_t wanted)
{
    if (wanted == capacity)
        return capacity;
    FrameRect* fresh = wanted ? new FrameRect[wanted] : nullptr;
    // Shrinking drops rectangles past the new capacity: 10 stored with capacity 6 keeps the first
    // 6.
    const uint32_t keep = count < wanted ? count : wanted;
    if (fresh && keep)
        memcpy(fresh, rects, keep * sizeof(FrameRect));
    delete[] rects;
    rects = fresh;
    capacity = wanted;
    count = keep;
    return capacity;
}

void TextureSheet::Append(const FrameRect& r)
{
    if (count == capacity)
        SetCapacity(capacity ? capacity + (capacity + 1) / 2 : 1);
    rects[count++] = r;
}

void TextureSheet::Clear()
{
    count = 0;
    sheetFlags &= uint8_t(~SHEET_VALID);
}

void TextureSheet::Setup(uint32_t width, uint32_t height, int32_t cols, int32_t rowCount, int32_t loop,
                         float fps, int32_t subImages)
{
    // A frame count that does not fit its byte would be 0, and every draw "mod frameCount" would divide by it.
    if (cols < 1 || rowCount < 1 || cols * rowCount > 255)
    {
        qkLog("TextureSheet::Setup: a sheet of %d by %d frames is refused, drawn as one frame\n", cols, rowCount);
        cols = rowCount = 1;
    }
    columns = uint8_t(cols);
    rows = uint8_t(rowCount);
    frameCount = uint8_t(cols * rowCount);
    // Capacity is reserved before the rebuild so the appends below never reallocate.
    count = 0;
    if (capacity < frameCount)
        SetCapacity(frameCount);
    // Frame i*cols+j is column j of row i: in a 4 by 2 sheet, frame 5 spans u 0.25 to 0.5 and v
    // 0.5 to 1.
    for (int32_t i = 0; i < rowCount; ++i)
        for (int32_t j = 0; j < cols; ++j)
            Append(FrameRect{float(j) / float(cols), float(i) / float(rowCount), float(j + 1) / float(cols),
                             float(i + 1) / float(rowCount)});
    // Width over height is an integer division: 512 by 256 in 4 columns and 2 rows gives 2 * 2 / 4
    // = 1.
    const uint32_t quotient = height ? width / height : 0;
    aspect = float(quotient) * float(rowCount) / float(cols);
    if (loop == 1)
        sheetFlags |= SHEET_LOOP;
    else
        sheetFlags &= uint8_t(~SHEET_LOOP);
    sheetFlags |= SHEET_VALID;
    framesPerSecond = fps;
    subImageCount = subImages < 1 ? 1 : subImages;
}

FrameRect TextureSheet::GetFrame(uint32_t frame) const
{
    // A cleared sheet, or an index at or past count, answers the whole texture.
    if ((sheetFlags & SHEET_VALID) && frame < count)
        return rects[frame];
    return FrameRect{0.0f, 0.0f, 1.0f, 1.0f};
}

FrameRect TextureSheet::GetFrameForLife(uint32_t startFrame, uint32_t group, float lifeAtBirth, float life) const
{
    const int32_t groups = subImageCount < 1 ? 1 : subImageCount;
    const int32_t per = int32_t(frameCount) / groups;
    // Groups of at most one frame do not animate.
    if (per <= 1 || !(sheetFlags & SHEET_VALID))
        return FrameRect{0.0f, 0.0f, 1.0f, 1.0f};
    int32_t index;
    if (sheetFlags & SHEET_LOOP)
    {
        // Elapsed life times fps wraps within the group: 16 frames, 2 sub-images, group 1, start
        // 3, 30 fps and 0.5 s elapsed give 8 + (3 + 15) % 8 = 10.
        if (framesPerSecond > 0.0f)
            index = per * int32_t(group) + (int32_t(startFrame) + int32_t(framesPerSecond * (lifeAtBirth - life))) % per;
        else
            index = int32_t(startFrame);
    }
    else
    {
        // The share of life spent picks the frame: 0.25 left of 1.0 gives 0.75, frame 6 of a group
        // of 8; a zero birth life counts as fully spent.
        const float share = lifeAtBirth != 0.0f ? 1.0f - life / lifeAtBirth : 1.0f;
        index = per * int32_t(group) + (int32_t(startFrame) + int32_t(share * float(per))) % per;
    }
    // Negative or out-of-range indices answer the whole texture.
    if (index < 0 || uint32_t(index) >= count)
        return FrameRect{0.0f, 0.0f, 1.0f, 1.0f};
    return rects[index];
}
