// The shadow-map streams: one render viewport per stream, each with one layer "SM Stream %u" sorted by
// state, handed out in order to the shadow cameras of a frame until none is left.
#pragma once

#include <cstdint>

class RenderViewport;
struct AllocDesc;

namespace tarsktech::lighting
{
class ShadowStreams
{
  public:
    // count streams; a stream whose viewport or layer cannot be made is left out (count says how many).
    explicit ShadowStreams(uint32_t count, const AllocDesc* desc = nullptr);
    ~ShadowStreams();
    ShadowStreams(const ShadowStreams&) = delete;
    ShadowStreams& operator=(const ShadowStreams&) = delete;

    // The next free stream's viewport, or null when every stream is taken this frame.
    RenderViewport* Next();
    // Every stream free again (end of the frame).
    void Rewind() { cursor = 0; }
    // The viewports taken this frame, in order.
    uint32_t Used() const { return cursor; }
    RenderViewport* Stream(uint32_t i) const { return i < count ? viewports[i] : nullptr; }

    uint32_t count = 0;

  private:
    RenderViewport** viewports = nullptr;
    uint32_t cursor = 0;
};
} // namespace tarsktech::lighting
