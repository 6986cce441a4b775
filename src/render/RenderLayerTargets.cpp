// The commands that act on the device at once: clear, target selection and resolve, viewport and scissor,
// with the layer's caches of the bound target, the viewport and the scissor state.
#include "display/qdDisplayState.h"
#include "display/qdRenderTarget.h"
#include "platform/gfx/plGfxDevice.h"
#include "render/RenderCommand.h"
#include "render/RenderLayer.h"

using namespace rc;

namespace
{
constexpr uint32_t kScissorOn = 0x80000000u;
constexpr uint32_t kTargetMultisampled = QD_RT_MSAA_2 | QD_RT_MSAA_4;
} // namespace

// Bit 0 of the due mask is the test switch and bit 1 the rectangle. Force bits are OR'd with dirty
// bits, so a forced part is sent even when the cache already matches. Both paths still update the
// cache and clear their bits when there is no device.
void RenderLayer::ApplyScissor()
{
    plGfxDevice* d = mirror.device;
    const uint8_t due = scissorDirty | scissorForce;
    if (due & 1)
    {
        const bool on = (scissorPending[3] & kScissorOn) != 0;
        if (d)
            d->SetRenderState(plGfxRs::ScissorTestEnable, on ? 1 : 0);
        // Only the enable bit is copied into the applied word; the applied height in the low 31
        // bits stays until the rectangle itself goes out.
        scissorApplied[3] = (scissorApplied[3] & ~kScissorOn) | (scissorPending[3] & kScissorOn);
        scissorDirty &= static_cast<uint8_t>(~1u);
        scissorForce &= static_cast<uint8_t>(~1u);
    }
    // The rectangle waits while the test is off.
    if ((due & 2) && (scissorApplied[3] & kScissorOn))
    {
        const int32_t x = static_cast<int32_t>(scissorPending[0]),
                      y = static_cast<int32_t>(scissorPending[1]);
        const int32_t w = static_cast<int32_t>(scissorPending[2]);
        // The pending fourth word holds the height in its low 31 bits and the test switch in its
        // top bit, so the switch is masked off here.
        const int32_t h = static_cast<int32_t>(scissorPending[3] & ~kScissorOn);
        if (d)
            d->SetScissorRect({x, y, x + w, y + h});
        for (int i = 0; i < 3; ++i)
            scissorApplied[i] = scissorPending[i];
        scissorApplied[3] = (scissorApplied[3] & kScissorOn) | (scissorPending[3] & ~kScissorOn);
        scissorDirty &= static_cast<uint8_t>(~2u);
        scissorForce &= static_cast<uint8_t>(~2u);
    }
}

void RenderLayer::SetScissorEnable(bool on)
{
    // The switch is recorded in pending state first, and dirty is marked only when it differs from
    // what was applied. ApplyScissor still runs on every call, so any rectangle waiting for the
    // test goes out when the test turns on.
    scissorPending[3] = on ? scissorPending[3] | kScissorOn : scissorPending[3] & ~kScissorOn;
    if ((scissorPending[3] ^ scissorApplied[3]) & kScissorOn)
        scissorDirty |= 1;
    ApplyScissor();
}

void RenderLayer::BindTarget(RenderTarget* t)
{
    plGfxDevice* d = mirror.device;
    if (!t || !d)
        return;
    // The display's back buffer is bound by passing 0 for slot 0 rather than any of its own
    // surfaces.
    if (t == qdDisplay.backBufferTarget)
        d->SetRenderTarget(0, 0);
    else
        for (uint32_t i = 0; i < t->colourSurfaces && i < 4; ++i)
        {
            if (t->flags & kTargetMultisampled)
                d->SetRenderTarget(i, t->multisampled[i]);
            else if (t->textureSurfaces[i][0])
                d->SetRenderTarget(i, t->textureSurfaces[i][0]);
        }
    if (t->depth)
        d->SetDepthStencilSurface(t->depth == qdDisplay.depthRecord ? 0 : t->depth->surface);
}

void RenderLayer::SelectTarget(const RenderTargetSet* cset)
{
    // A set of no targets selects nothing (the selection divides by the count).
    if (!cset || cset->count == 0 || !cset->targets)
        return;
    auto* set = const_cast<RenderTargetSet*>(cset);
    // The slot rotates with the frame counter: with 2 targets, frame 7 picks slot 1. It is stored
    // in the set so the set's owner can read the current slot.
    set->current = static_cast<uint8_t>(qdDisplay.frameCounter % set->count);
    pendingTarget = set->targets[set->current];
    // The device is touched only when the chosen target differs from the last one bound.
    if (pendingTarget != appliedTarget)
    {
        BindTarget(pendingTarget);
        appliedTarget = pendingTarget;
    }
}

// The clear of one rectangle; with flushAndBracket the render states go out first and flag 0x8000 lifts
// the scissor test around the clear.
void RenderLayer::ClearRect(const uint8_t* c, bool flushAndBracket)
{
    plGfxDevice* d = mirror.device;
    const uint32_t flags = rcRead<uint32_t>(c, CL_FLAGS);
    // The flush happens before the flag check, so a bracketed clear with no clear bits still sends
    // the render states.
    if (flushAndBracket)
        qdFlushDeviceStateRenderStates(&mirror, nullptr);
    if (!(flags & (CLEAR_COLOUR | CLEAR_DEPTH | CLEAR_STENCIL)) || !d)
        return;
    // The scissor test is lifted only when it is actually on at the device and the command asks to
    // ignore it; the pending switch is then turned back on and applied again after the clear.
    const bool bracket =
        flushAndBracket && (flags & CLEAR_IGNORE_SCISSOR) && (scissorApplied[3] & kScissorOn);
    if (bracket)
    {
        scissorPending[3] &= ~kScissorOn;
        scissorDirty |= 1;
        ApplyScissor();
    }
    // Command bits 4 and 5 become device bits 1 and 2: flags 0x30 >> 3 & 6 gives 6.
    const uint32_t deviceFlags = ((flags & CLEAR_COLOUR) ? PL_GFX_CLEAR_TARGET : 0u) | ((flags >> 3) & 6u);
    const int32_t x = rcRead<int32_t>(c, CL_X), y = rcRead<int32_t>(c, CL_Y);
    d->ClearRect({x, y, x + rcRead<int32_t>(c, CL_W), y + rcRead<int32_t>(c, CL_H)}, deviceFlags,
                 rcRead<uint32_t>(c, CL_COLOUR), rcRead<float>(c, CL_DEPTH), rcRead<uint32_t>(c, CL_STENCIL));
    if (bracket)
    {
        scissorPending[3] |= kScissorOn;
        scissorDirty |= 1;
        ApplyScissor();
    }
}

uint32_t RenderLayer::ExecuteTargetCommand(const uint8_t* c)
{
    plGfxDevice* d = mirror.device;
    // The answer is the number of command bytes consumed; 0 marks an opcode this method does not
    // handle.
    switch (c[0])
    {
    case RC_CLEAR:
        ClearRect(c, true);
        return CL_BYTES;
    case RC_SELECT_TARGET:
        SelectTarget(rcRead<const RenderTargetSet*>(c, SEL_SET));
        return SEL_BYTES;
    case RC_RESOLVE_TARGET:
    case RC_RESOLVE_SELECT_CLEAR:
        if (appliedTarget)
        {
            // A multisampled target is resolved before anything else. Colour slots 1 to 3 are then
            // unbound, leaving slot 0 bound.
            if (appliedTarget->flags & kTargetMultisampled)
                qdResolveRenderTarget(appliedTarget);
            for (uint32_t i = 1; d && i < appliedTarget->colourSurfaces && i < 4; ++i)
                d->SetRenderTarget(i, 0);
        }
        if (c[0] == RC_RESOLVE_TARGET)
            return RT_BYTES;
        SelectTarget(rcRead<const RenderTargetSet*>(c, RSC_SET));
        // This clear neither flushes render states nor lifts the scissor test.
        ClearRect(c, false);
        return RSC_BYTES;
    case RC_SET_VIEWPORT:
    {
        for (int i = 0; i < 4; ++i)
            pendingViewport[i] = rcRead<int32_t>(c, VP_X + 4 * i);
        // The device viewport is set only on change, but the applied copy is updated even without
        // a device.
        if (std::memcmp(pendingViewport, appliedViewport, sizeof pendingViewport) != 0)
        {
            if (d)
            {
                plGfxViewport v;
                v.x = static_cast<uint32_t>(pendingViewport[0]);
                v.y = static_cast<uint32_t>(pendingViewport[1]);
                v.width = static_cast<uint32_t>(pendingViewport[2]);
                v.height = static_cast<uint32_t>(pendingViewport[3]);
                d->SetViewport(v);
            }
            std::memcpy(appliedViewport, pendingViewport, sizeof appliedViewport);
        }
        // Each normalised rectangle is scaled to the pending viewport. The width is the difference
        // of two truncated edges: x 0.5, w 0.5 on 800 pixels gives left 400, right 800, width 400.
        if (rectCount >= 1 && rects && pixelRects)
        {
            const float w = static_cast<float>(static_cast<uint32_t>(pendingViewport[2]));
            const float h = static_cast<float>(static_cast<uint32_t>(pendingViewport[3]));
            for (uint32_t i = 0; i < rectCount; ++i)
            {
                const float* r = rects[i];
                const int32_t left = static_cast<int32_t>(r[0] * w), top = static_cast<int32_t>(r[1] * h);
                const int32_t right = static_cast<int32_t>((r[0] + r[2]) * w);
                const int32_t bottom = static_cast<int32_t>((r[1] + r[3]) * h);
                pixelRects[i][0] = left;
                pixelRects[i][1] = top;
                pixelRects[i][2] = right - left;
                pixelRects[i][3] = bottom - top;
            }
            // With a single rectangle it becomes the scissor rectangle, keeping the pending test
            // switch in the top bit.
            if (rectCount == 1)
            {
                const uint32_t want[4] = {static_cast<uint32_t>(pixelRects[0][0]),
                                          static_cast<uint32_t>(pixelRects[0][1]),
                                          static_cast<uint32_t>(pixelRects[0][2]),
                                          (scissorPending[3] & kScissorOn) |
                                              (static_cast<uint32_t>(pixelRects[0][3]) & ~kScissorOn)};
                // The first test compares x, y and width (12 bytes); the second compares the
                // height while ignoring the switch bit.
                if (std::memcmp(want, scissorApplied, 12) != 0 ||
                    ((want[3] ^ scissorApplied[3]) & ~kScissorOn) != 0)
                    scissorDirty |= 2;
                std::memcpy(scissorPending, want, sizeof want);
                if (scissorDirty & 2 || scissorForce & 2)
                    ApplyScissor();
            }
        }
        // The frame constants take the applied viewport with its reciprocals, and 0 stands in for
        // the reciprocal of a zero size: a width of 800 gives 0.00125.
        const float vw = static_cast<float>(static_cast<uint32_t>(appliedViewport[2]));
        const float vh = static_cast<float>(static_cast<uint32_t>(appliedViewport[3]));
        frame.viewportSize[0] = vw;
        frame.viewportSize[1] = vh;
        frame.viewportSize[2] = vw != 0.0f ? 1.0f / vw : 0.0f;
        frame.viewportSize[3] = vh != 0.0f ? 1.0f / vh : 0.0f;
        return VP_BYTES;
    }
    default:
        return 0;
    }
}
