// Pass arena command-buffer appends.
#include "render/lighting/PassCommandBuffer.h"

#include "render/RenderCommand.h"

namespace tarsktech::lighting
{
namespace
{
uint8_t* TakeRoom(PassCommandBuffer& b, uint32_t size)
{
    // A zero-size record and a record that does not fit both give null and leave position where it
    // was.
    if (size == 0 || b.Room() < size)
        return nullptr;
    uint8_t* at = b.position;
    b.position += size;
    return at;
}

uint32_t ClearSize()
{
    // The call with a null destination and size 0 gives the size; AppendClear writes with the same
    // arguments, so the record fills exactly the room taken.
    return rcWriteClear(nullptr, 0, 0, 0, 0, 0, 0xFF000000u, 1.0f, 0, 63);
}
} // namespace

uint8_t* CommandBuffer::AppendClear(PassCommandBuffer& b)
{
    uint8_t* at = TakeRoom(b, ClearSize());
    if (at)
        rcWriteClear(at, ClearSize(), 0, 0, 0, 0, 0xFF000000u, 1.0f, 0, 63);
    return at;
}

uint8_t* CommandBuffer::AppendSamplerBlock(PassCommandBuffer& b, const TextureHandle* const* textures,
                                           const SamplerSettings* settings, uint32_t first, uint32_t count)
{
    const uint32_t size =
        BuildSamplerBlock(textures, settings, first, count, nullptr, 0, true, 0, SAMPLER_FORCE_FILTER);
    uint8_t* at = TakeRoom(b, size);
    if (at)
        BuildSamplerBlock(textures, settings, first, count, at, size, true, 0, SAMPLER_FORCE_FILTER);
    return at;
}

uint8_t* CommandBuffer::AppendSetPass(PassCommandBuffer& b, uint8_t pass)
{
    const uint32_t size = rcWriteSetPass(nullptr, 0, pass);
    // Without storage the buffer only measures: position advances by the record size and nothing
    // is written, so one pass over the appends totals the bytes needed.
    if (!b.start)
    {
        // Measuring: the position counts bytes from null.
        b.position = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(b.position) + size);
        return nullptr;
    }
    uint8_t* at = TakeRoom(b, size);
    if (at)
        rcWriteSetPass(at, size, pass);
    return at;
}

bool CommandBuffer::AppendResolveAndClear(PassCommandBuffer& b, uint8_t** resolve, uint8_t** clear)
{
    const uint32_t r = rcWriteResolveTarget(nullptr, 0, 1);
    // Room for both records is checked before either is taken, so both are written or neither; for
    // instance, 10 bytes free when the pair needs 12 returns false with both outputs null.
    if (b.Room() < r + ClearSize())
    {
        *resolve = *clear = nullptr;
        return false;
    }
    *resolve = TakeRoom(b, r);
    rcWriteResolveTarget(*resolve, r, 1);
    *clear = AppendClear(b);
    return true;
}
} // namespace tarsktech::lighting
