// Post-processing pipelines: fix-up, the pass runner, the callback-only form and the stock filter callbacks.
#include "display/qdPostProcess.h"

#include "display/qdDisplayState.h"
#include "display/qdImmediate.h"
#include "display/qdMaterial.h"
#include "display/qdRenderState.h"
#include "display/qdRenderTarget.h"
#include "display/qdScreenImage.h"
#include "display/qdTexture.h"
#include "display/qdTextureStage.h"
#include "display/qdTransform.h"
#include "display/qdViewport.h"
#include "kernel/qkByteOrder.h"
#include "kernel/qkNameHash.h"
#include "kernel/qkTimer.h"
#include "kernel/services/qkLog.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstring>
#include <new>

// Per-pipeline worker state, made by qdStartPostProcWorker and deleted by qdStopPostProcWorker.
// One mutex guards stop and bit 0x04 of the pipeline's pipeFlags, which marks a requested run.
// wake rouses the thread and done tells waiters that a run has finished.
struct PostProcWorker
{
    std::mutex lock;
    std::condition_variable wake, done;
    // Read only inside the wait predicate under lock, and set only by qdStopPostProcWorker, so the
    // thread leaves its loop between runs and never inside one.
    bool stop = false;
    std::thread thread;
};

namespace
{
// Replaced together by qdSetPostProcessCallbacks. g_setup runs for each hook-flagged pass at
// fix-up and g_release for each at release. g_hook runs in place of a hook pass's callback, and a
// null g_hook makes such a pass report 1.
qdPassHook g_setup = nullptr, g_release = nullptr, g_hook = nullptr;
// The pipeline qdRunPostProcPipe runs when given null; qdReleasePostProcPipe clears it when that
// pipeline is the one released.
PostProcPipe* g_active = nullptr;
// Per thread, so callbacks running on the worker and on the main thread each see their own pass
// through qdCurrentPostProcPass.
thread_local PostProcPass* g_currentPass = nullptr; // the pass whose callback runs on this thread
// Filled by qdInitSsaoDefaults and returned by qdSsaoDefaults; g_state.ssao starts as the same
// values but may be changed afterwards.
float g_ssaoDefaults[12] = {};
PostProcessingState g_state;
// One full turn as a float, used to wrap rotation angles and to normalise the Gaussian weights.
constexpr float kTwoPi = 6.2831855f;

// The run's engine states and their values.
constexpr uint32_t kStates[7] = {QD_RS_DEPTH_WRITE, QD_RS_COLOUR_WRITE, QD_RS_LIGHTING, QD_RS_BLEND,
                                 QD_RS_BLEND_MODE,  QD_RS_DEPTH_TEST,   QD_RS_CULL};
// kValues[i] belongs to kStates[i]. A full run pushes these pairs, re-sets them before each pass
// unless QD_PASS_KEEP_STATES, and pops them in reverse order.
constexpr uint32_t kValues[7] = {0, 1, 0, 0, 4, 1, 0};

// Records the pass as current for the length of its callback. A hook-flagged pass goes to g_hook
// and any other pass to its own callback, and a pass with neither counts as 1. A result of 0 makes
// both runners stop their pass loop.
int CallPass(PostProcPipe* pipe, PostProcPass* pass)
{
    g_currentPass = pass;
    int r = 1;
    if (pass->flags & QD_PASS_HOOK)
        r = g_hook ? g_hook(pipe, pass) : 1;
    else if (pass->callback)
        r = pass->callback(pass);
    g_currentPass = nullptr;
    return r;
}

// Steps each ring with more than one slot to its next index, wrapping: count 3 at index 2 goes to
// 0. Rings of count 0 or 1 are skipped, which also avoids a modulo by zero. Called once at the end
// of each run, including runs stopped early.
void AdvanceRings(PostProcPipe* pipe)
{
    for (PostProcRing& r : pipe->rings)
        if (r.count > 1)
            r.index = (r.index + 1) % r.count;
}

// A processor pass: the callback per texel of the source, written into the destination of the same size.
void RunProcessorPass(PostProcPass* pass)
{
    TextureHandle* src = pass->processorSource;
    TextureHandle* dst = pass->processorDestination;
    if (!src || !dst || !pass->texelCallback)
        return;
    uint16_t sw = 0, sh = 0, dw = 0, dh = 0;
    uint32_t srow = 0, drow = 0;
    uint8_t sf = 0, df = 0;
    void* s = qdTextureLock(src, 0, &sw, &sh, &srow, &sf, 0);
    // When source and destination are the same texture it is locked once, and the destination
    // borrows that lock's size, pitch and format.
    void* d = src == dst ? s : qdTextureLock(dst, 0, &dw, &dh, &drow, &df, 0);
    if (src == dst)
        dw = sw, dh = sh, drow = srow, df = sf;
    uint8_t sbits = 0, dbits = 0;
    qdGetFormatInfo(sf, &sbits, nullptr);
    qdGetFormatInfo(df, &dbits, nullptr);
    // Texels are written only when both locks succeeded and size and bit depth match. Any lock
    // that was taken is still released below.
    if (s && d && sw == dw && sh == dh && sbits == dbits)
    {
        // One tile, or 2 x 2 tiles when every size is above 16 and even; the texels are the same either way.
        const uint32_t tiles = sw > 16 && sh > 16 && !(sw & 1) && !(sh & 1) ? 2 : 1;
        // For a 64 x 32 texture, tiles is 2, so each tile is 32 x 16 and the four tiles cover
        // every texel once.
        const uint32_t tw = sw / tiles, th = sh / tiles;
        for (uint32_t ty = 0; ty < tiles; ++ty)
            for (uint32_t tx = 0; tx < tiles; ++tx)
                for (uint32_t y = ty * th; y < (ty + 1) * th; ++y)
                    for (uint32_t x = tx * tw; x < (tx + 1) * tw; ++x)
                    {
                        // The callback gets normalised coordinates: x 16 of a 64-wide texture
                        // gives 0.25, so values lie in [0, 1).
                        const uint32_t v = pass->texelCallback(pass, static_cast<float>(x) / sw,
                                                               static_cast<float>(y) / sh);
                        // Byte address is row pitch times y plus x times bytes per texel.
                        uint8_t* at = static_cast<uint8_t*>(d) + y * drow + x * (dbits / 8);
                        // A 32-bit texel takes the callback's value as it is, a wider texel gets a
                        // float zero in its first four bytes, and a narrower texel is left
                        // unwritten.
                        if (dbits == 32)
                            std::memcpy(at, &v, 4);
                        else if (dbits >= 32)
                        {
                            const float zero = 0.0f;
                            std::memcpy(at, &zero, 4);
                        }
                    }
    }
    // Each successful lock is undone once; an in-place pass has only the one shared lock to undo.
    if (s)
        qdTextureUnlock(src, 0, 1, 0);
    if (d && dst != src)
        qdTextureUnlock(dst, 0, 1, 0);
}

// Binds up to 16 inputs, input i to texture stage i. A ring input is chosen first, then a plain
// texture, then a render target. Each bound stage sets its bit in usedStages so the run can clear
// exactly those stages afterwards, and an input with none of the three still sets its bit.
void BindInputs(PostProcPipe* pipe, PostProcPass& pass, uint32_t* usedStages)
{
    for (uint32_t i = 0; i < pass.inputs.size() && i < 16; ++i)
    {
        PostProcInput& in = pass.inputs[i];
        // A negative selector selects surface 0.
        const uint32_t surface = in.selector >= 0 ? static_cast<uint32_t>(in.selector) : 0;
        if (in.flags & 0x400)
        {
            const uint32_t count = static_cast<uint32_t>(in.ring.size());
            // The slot is the selector's low byte plus ringStart, modulo the ring size. Selector 1
            // with ringStart 2 and 3 slots gives slot 0.
            const uint32_t index = count ? ((static_cast<uint32_t>(in.selector) & 0xFF) + in.ringStart) % count : 0;
            RenderTarget* t = count ? in.ring[index] : nullptr;
            if (!t)
                return; // a missing ring target stops the binding
            qdSetRenderTargetTexture(t, i, in.selector >= 0 ? surface : 0);
        }
        else if (in.texture)
            qdSetTexture(i, in.texture);
        else if (in.target)
            qdSetRenderTargetTexture(in.target, i, surface);
        *usedStages |= 1u << i;
    }
    (void)pipe;
}

// Converts the screen rectangle into fractions of the current target, or of the display when there
// is no target or it has zero size. Origin 0 and width 640 on a 1280-wide target gives 0 and 0.5.
// A zero size falls back to the range 0 to 1.
void Fractions(float f[4])
{
    const ScreenParams& s = qdDisplay.screen;
    const RenderTarget* t = qdDisplay.currentTarget;
    const float w = t && t->width ? t->width : qdDisplay.width, h = t && t->height ? t->height : qdDisplay.height;
    f[0] = w ? s.originX / w : 0, f[1] = h ? s.originY / h : 0;
    f[2] = w ? (s.originX + s.screenWidth) / w : 1, f[3] = h ? (s.originY + s.screenHeight) / h : 1;
}

// The inverse of Fractions for whatever target is current now, so every pass covers the same share
// of its own target. Fractions 0 to 0.5 on a 256-wide target give x 0 and width 128; width and
// height never drop below 1.
void ApplyFractions(const float f[4])
{
    const RenderTarget* t = qdDisplay.currentTarget;
    const float w = t && t->width ? t->width : qdDisplay.width, h = t && t->height ? t->height : qdDisplay.height;
    const int32_t x = static_cast<int32_t>(f[0] * w), y = static_cast<int32_t>(f[1] * h);
    qdSetViewport(x, y, std::max<int32_t>(1, static_cast<int32_t>(f[2] * w) - x),
                  std::max<int32_t>(1, static_cast<int32_t>(f[3] * h) - y));
}

// Width and height of the pass's first input.
void InputSize(const PostProcPass* pass, float* w, float* h)
{
    *w = *h = 1.0f;
    // Without a pass or an input the size stays 1 x 1, which keeps the reciprocal offsets made
    // from it finite.
    if (!pass || pass->inputs.empty())
        return;
    const PostProcInput& in = pass->inputs[0];
    if (in.target)
        *w = in.target->width, *h = in.target->height;
    else if (in.texture)
        *w = in.texture->width, *h = in.texture->height;
}

// Looks up the parameter by name hash in the material's current set and writes registers registers
// from values. A pass without a material, or a material without the parameter, is skipped without
// error.
void SetParam(PostProcPass* pass, uint32_t hash, const float* values, uint32_t registers)
{
    Mesh* m = pass ? pass->material : nullptr;
    if (!m)
        return;
    if (const ParameterBinding* b = qdMeshFindMaterialParameter(m, m->currentSet, 0, hash))
        qdMaterialSetVector(m, 0, b, values, registers);
}

// The by-name form hashes the name and writes one register by default.
void SetParam(PostProcPass* pass, const char* name, const float* values, uint32_t registers = 1)
{
    SetParam(pass, qkNameHash(name), values, registers);
}

// Same lookup and silent skip as SetParam, writing a single float.
void SetFloat(PostProcPass* pass, uint32_t hash, float value)
{
    Mesh* m = pass ? pass->material : nullptr;
    if (!m)
        return;
    if (const ParameterBinding* b = qdMeshFindMaterialParameter(m, m->currentSet, 0, hash))
        qdMaterialSetFloat(m, 0, b, value);
}

// An angle advanced by its rate and kept within one turn.
float Advance(float* angle, float rate)
{
    *angle = std::fmod(*angle + rate, kTwoPi);
    // fmod keeps the sign of its first operand, so a negative rate can give a negative angle.
    // Adding one turn brings it into [0, 2π): -0.5 becomes about 5.78.
    if (*angle < 0.0f)
        *angle += kTwoPi;
    return *angle;
}

// An angle of exactly zero gives sine 0 and cosine 1 without calling the library functions.
void SinCos(float a, float* s, float* c)
{
    *s = a == 0.0f ? 0.0f : std::sin(a);
    *c = a == 0.0f ? 1.0f : std::cos(a);
}

// From near n and far f, writes -n·f/(f−n) and f/(f−n) into the first component of two parameters.
// With n 1 and f 101 these are -1.01 and 1.01. Equal planes give zeros instead of dividing by
// zero.
void DepthTerms(PostProcPass* pass)
{
    const float n = qdDisplay.transforms.nearDistance, f = qdDisplay.transforms.farDistance;
    const float num[4] = {f != n ? -n * f / (f - n) : 0.0f, 0, 0, 0};
    const float den[4] = {f != n ? f / (f - n) : 0.0f, 0, 0, 0};
    SetParam(pass, "cZNumerator", num);
    SetParam(pass, "cZDenominator", den);
}

// Writes 16 offset registers and, when asked, 16 weight registers, under their two parameter
// hashes.
void SetTaps(PostProcPass* pass, const PostProcTaps& t, bool weights)
{
    SetParam(pass, 0x4736A12Au, &t.offsets[0][0], 16);
    if (weights)
        SetParam(pass, 0xC6910D9Fu, &t.weights[0][0], 16);
}

// Taps made for the pass's input size, with or without their weights.
template <typename Make> int SetInputTaps(PostProcPass* pass, bool weights, Make make)
{
    // Taps are built from the first input's size, so each offset steps whole texels of that input.
    // The result is always 1, so the pass goes on.
    float w, h;
    InputSize(pass, &w, &h);
    PostProcTaps t;
    make(w, h, &t);
    SetTaps(pass, t, weights);
    return 1;
}

// A resource for the current language, else one of no language, else one for every language.
QkResourceRecord* FindResource(uint32_t hash, int type)
{
    return qkFindServedResource(hash, type);
}

// A zero hash means no texture and gives null. A nonzero hash that does not resolve gives the
// white texture, so the stage still gets something bound.
TextureHandle* FindTexture(uint32_t hash)
{
    if (!hash)
        return nullptr;
    QkResourceRecord* r = FindResource(hash, 0);
    return r ? static_cast<TextureHandle*>(r) : qdGetWhiteTexture();
}

// Load handler: fixes up the entry's bytes into a new pipeline, which becomes the resource record.
// A refused image is logged and yields null; on success *keep is cleared when the pointer is
// given.
QkResourceRecord* LoadPipe(QkPackage* package, const char*, uint32_t nameHash, int* keep, void* data)
{
    PostProcPipe* p = qdFixupPostProcPipe(static_cast<const uint8_t*>(data), qkResourceEntrySize(package, data));
    if (!p)
    {
        qkLog("qdFixupPostProcPipe: pipeline 0x%08X refused\n", nameHash);
        return nullptr;
    }
    if (keep)
        *keep = 0;
    return p;
}

// Releases the pipeline's contents first, then deletes it; the destructor's worker stop then finds
// no worker.
int ReleasePipe(QkResourceRecord* record)
{
    qdReleasePostProcPipe(static_cast<PostProcPipe*>(record));
    delete static_cast<PostProcPipe*>(record);
    return 1; // deleted: the table must not touch the record again
}

// True when bytes fit at offset at in a size-byte image. Checking at first means size - at cannot
// wrap, and the 64-bit bytes keeps count times stride from overflowing. Size 100, at 90, bytes 16
// gives false because 16 > 10.
bool Fits(uint32_t size, uint64_t at, uint64_t bytes)
{
    return at <= size && bytes <= size - at;
}

// A zero hash means no target.
RenderTarget* FindTarget(uint32_t hash)
{
    return hash ? qdRenderTargetOfRecord(FindResource(hash, QD_RES_RENDER_TARGET)) : nullptr;
}

// The render-target entries: the named target first, then the further names; the pipeline becomes a chain
// over them. Targets found as resources are marked so that the chain's end never destroys them.
bool ReadEntries(PostProcPipe* p, const uint8_t* image, uint32_t size, uint32_t at, uint32_t count)
{
    // Each entry is 24 bytes: flags at 0, texture hash at 4, first target hash at 8, ring length
    // at 12, further-target count at 16 and their offset at 20.
    p->entries.assign(count, RenderTargetChainEntry{});
    p->entryTextures.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* r = image + at + 24 * i;
        const uint32_t flags = qkLoadU32(r), ring = qkLoadU32(r + 12), further = qkLoadU32(r + 16),
                       furtherAt = qkLoadU32(r + 20);
        // Ring length may be at most 4 and no more than the first target plus the further ones, so
        // a ring input copies only filled slots. At most 3 further names are allowed.
        if (further > 3 || ring > 4 || ring > 1 + further || !Fits(size, furtherAt, uint64_t{further} * 4) ||
            (further && !furtherAt))
        {
            qkLog("qdFixupPostProcPipe: render-target entry %u is damaged\n", i);
            return false;
        }
        RenderTargetChainEntry& e = p->entries[i];
        e.flags = flags;
        // An entry with bit 0x400 keeps only its flags; its texture and slots stay null.
        if (flags & 0x400)
            continue;
        p->entryTextures[i] = qkLoadU32(r + 4) ? FindTexture(qkLoadU32(r + 4)) : nullptr;
        e.slots[0] = FindTarget(qkLoadU32(r + 8));
        for (uint32_t k = 0; k < further; ++k)
            e.slots[1 + k] = FindTarget(qkLoadU32(image + furtherAt + 4 * k));
        if (further || e.slots[0])
            e.flags |= QD_CHAIN_RESOURCES;
    }
    // With no entries the chain is left as it is. Otherwise the chain points at ownChain, whose
    // entries point into p->entries, so that vector must not be resized while the chain is in use;
    // release clears the two together.
    if (count)
    {
        p->ownChain.entries = p->entries.data();
        p->ownChain.count = count;
        p->chain = &p->ownChain;
    }
    return true;
}
} // namespace

// Builds a pipeline from an image of at least 84 bytes. Offsets 48 to 83 hold the flags, then
// count and offset pairs for passes (44 bytes each), rings (4), loops (8) and entries (24). Each
// table is checked against a count limit and with Fits before any read. Any failure logs, deletes
// the partly built pipeline and returns null. Materials, targets and textures are resolved through
// the resource table, so they must already be loaded.
PostProcPipe* qdFixupPostProcPipe(const uint8_t* image, uint32_t size)
{
    if (!image || size < 84)
    {
        qkLog("qdFixupPostProcPipe: image of %u bytes is too short\n", size);
        return nullptr;
    }
    const uint32_t flags = qkLoadU32(image + 48), passCount = qkLoadU32(image + 52), passAt = qkLoadU32(image + 56);
    const uint32_t ringCount = qkLoadU32(image + 60), ringAt = qkLoadU32(image + 64);
    const uint32_t loopCount = qkLoadU32(image + 68), loopAt = qkLoadU32(image + 72);
    const uint32_t entryCount = qkLoadU32(image + 76), entryAt = qkLoadU32(image + 80);
    // A table that has entries but offset 0 is refused as well.
    if (passCount > 256 || ringCount > 64 || loopCount > 64 || entryCount > 64 ||
        !Fits(size, passAt, uint64_t{passCount} * 44) || !Fits(size, ringAt, uint64_t{ringCount} * 4) ||
        !Fits(size, loopAt, uint64_t{loopCount} * 8) || !Fits(size, entryAt, uint64_t{entryCount} * 24) ||
        (passCount && !passAt) || (ringCount && !ringAt) || (loopCount && !loopAt) || (entryCount && !entryAt))
    {
        qkLog("qdFixupPostProcPipe: pass, ring or loop table out of range\n");
        return nullptr;
    }
    auto* p = new (std::nothrow) PostProcPipe();
    if (!p)
        return nullptr;
    p->pipeFlags = flags;
    for (uint32_t i = 0; i < ringCount; ++i)
        p->rings.push_back({qkLoadU32(image + ringAt + 4 * i), 0});
    for (uint32_t i = 0; i < loopCount; ++i)
    {
        // A loop record holds its run count at offset 0 and its end pass index at 4; an end equal
        // to the pass count is allowed.
        const uint32_t end = qkLoadU32(image + loopAt + 8 * i + 4);
        if (end > passCount)
        {
            qkLog("qdFixupPostProcPipe: loop %u ends past the passes\n", i);
            delete p;
            return nullptr;
        }
        p->loops.push_back({qkLoadU32(image + loopAt + 8 * i), 0, false, end});
    }
    // Entries are read before the passes because ring inputs copy their slots from them.
    if (!ReadEntries(p, image, size, entryAt, entryCount))
    {
        delete p;
        return nullptr;
    }
    p->passes.resize(passCount);
    for (uint32_t i = 0; i < passCount; ++i)
    {
        // Pass record: flags, material hash, target hash, four clear bytes, loop index, repeat
        // target, repeat count, input count, input offset, callback id and step action, each four
        // bytes.
        const uint8_t* r = image + passAt + 44 * i;
        PostProcPass& pass = p->passes[i];
        pass.pipe = p;
        pass.flags = qkLoadU32(r);
        const uint32_t material = qkLoadU32(r + 4), target = qkLoadU32(r + 8);
        std::memcpy(pass.clear, r + 12, 4);
        pass.loop = static_cast<int32_t>(qkLoadU32(r + 16));
        pass.repeatTarget = static_cast<int32_t>(qkLoadU32(r + 20));
        pass.repeatCount = pass.repeatLeft = qkLoadU32(r + 24);
        const uint32_t inputs = qkLoadU32(r + 28), inputAt = qkLoadU32(r + 32);
        // An unknown id gives a null callback, which CallPass counts as 1.
        pass.callback = qdPostProcCallbackById(qkLoadU32(r + 36));
        pass.stepAction = qkLoadU32(r + 40);
        // Loop index and repeat target must each be -1 or a valid index.
        if (inputs > 16 || !Fits(size, inputAt, uint64_t{inputs} * 20) || (inputs && !inputAt) ||
            (pass.loop >= 0 && static_cast<uint32_t>(pass.loop) >= loopCount) || pass.loop < -1 ||
            (pass.repeatTarget >= 0 && static_cast<uint32_t>(pass.repeatTarget) >= passCount) ||
            pass.repeatTarget < -1)
        {
            qkLog("qdFixupPostProcPipe: pass %u is damaged\n", i);
            delete p;
            return nullptr;
        }
        if (material)
        {
            // A named material must resolve, or the whole pipeline is refused. Targets and
            // textures that fail only leave null or white.
            pass.material = static_cast<Mesh*>(FindResource(material, 16));
            if (!pass.material)
            {
                qkLog("qdFixupPostProcPipe: pass %u has no material 0x%08X\n", i, material);
                delete p;
                return nullptr;
            }
        }
        if (target)
            pass.target = FindTarget(target);
        for (uint32_t k = 0; k < inputs; ++k)
        {
            // Input record: flags, texture hash, target hash, selector, and an entry index read
            // only for ring inputs.
            const uint8_t* in = image + inputAt + 20 * k;
            PostProcInput input = {};
            input.flags = qkLoadU32(in);
            input.texture = FindTexture(qkLoadU32(in + 4));
            input.target = FindTarget(qkLoadU32(in + 8));
            input.selector = static_cast<int32_t>(qkLoadU32(in + 12));
            if (input.flags & 0x400)
            {
                const uint32_t entry = qkLoadU32(in + 16);
                if (entry >= entryCount)
                {
                    qkLog("qdFixupPostProcPipe: pass %u input %u names entry %u of %u\n", i, k, entry, entryCount);
                    delete p;
                    return nullptr;
                }
                // The ring length is read again from the entry, with 0 taken as 1. ReadEntries
                // already limited it to 4, so the copy stays within the slots.
                const uint32_t ring = std::max<uint32_t>(1, qkLoadU32(image + entryAt + 24 * entry + 12));
                input.ring.assign(p->entries[entry].slots, p->entries[entry].slots + ring);
            }
            pass.inputs.push_back(input);
        }
        // g_setup runs once the pass's inputs are built. Pipelines fixed up before the hooks are
        // set never get it.
        if ((pass.flags & QD_PASS_HOOK) && g_setup)
            g_setup(p, &pass);
    }
    return p;
}

// Stops any worker first, so no callback runs while the passes are cleared. If this is the active
// pipeline it is deselected and its chain returned to the frame target. Release hooks run before
// the passes go, then the chain is ended. The record itself is not freed here; ReleasePipe deletes
// it. A null pipeline returns 1.
int qdReleasePostProcPipe(PostProcPipe* p)
{
    if (!p)
        return 1;
    qdStopPostProcWorker(p);
    if (g_active == p)
    {
        g_active = nullptr;
        qdSelectRenderTargetChain(p->chain, 0, 0); // the frame target, without a clear
    }
    for (PostProcPass& pass : p->passes)
        if ((pass.flags & QD_PASS_HOOK) && g_release)
            g_release(p, &pass);
    p->passes.clear();
    p->rings.clear();
    p->loops.clear();
    qdEndRenderTargetChain(p->chain);
    if (p->chain == &p->ownChain) // the entry list goes with the pipeline's own chain
    {
        p->chain = nullptr;
        p->ownChain = {};
        p->entries.clear();
        p->entryTextures.clear();
    }
    return 1;
}

// g_active is cleared inside the release, but the pipeline is not deleted.
void qdReleaseActivePostProcPipe()
{
    if (g_active)
        qdReleasePostProcPipe(g_active);
}

// Routes the loading and releasing of QD_RES_POSTPROC resources through LoadPipe and ReleasePipe.
void qdRegisterPostProcHandlers()
{
    qkSetResourceLoadHandler(QD_RES_POSTPROC, LoadPipe);
    qkSetResourceReleaseHandler(QD_RES_POSTPROC, ReleasePipe);
}

void qdUnregisterPostProcHandlers()
{
    qkSetResourceLoadHandler(QD_RES_POSTPROC, nullptr);
    qkSetResourceReleaseHandler(QD_RES_POSTPROC, nullptr);
}

void qdSetPostProcessCallbacks(qdPassHook setup, qdPassHook release, qdPassHook hook)
{
    g_setup = setup, g_release = release, g_hook = hook;
}

// The previous active pipeline is neither released nor stopped.
void qdSetActivePostProcPipe(PostProcPipe* pipe)
{
    g_active = pipe;
}

PostProcPipe* qdGetActivePostProcPipe()
{
    return g_active;
}

PostProcPass* qdCurrentPostProcPass()
{
    return g_currentPass;
}

// With null, runs the active pipeline. When a worker exists, it only marks the request and wakes
// the thread, then returns at once; results are ready only after qdWaitPostProcWorker or the
// chain's wait hook. Otherwise the passes run on the calling thread.
void qdRunPostProcPipe(PostProcPipe* pipe)
{
    if (!pipe)
        pipe = g_active;
    if (!pipe)
        return;
    if (PostProcWorker* w = pipe->worker)
    {
        {
            std::lock_guard<std::mutex> hold(w->lock);
            // The bit is set under the worker's mutex, so the worker's wait predicate cannot miss
            // it.
            pipe->pipeFlags |= 0x04;
        }
        w->wake.notify_one();
        return;
    }
    qdRunPostProcPasses(pipe);
}

// Starts a worker only for a callbacks-only pipeline that has none. It also installs
// qdPostProcChainWait, with the pipeline as user data, on the chain. Returns 1 when started, 0
// otherwise.
int qdStartPostProcWorker(PostProcPipe* pipe)
{
    if (!pipe || pipe->worker || !(pipe->pipeFlags & QD_PIPE_CALLBACKS_ONLY))
        return 0;
    // Processor passes lock textures, whose uploads belong to the main thread's device.
    for (const PostProcPass& pass : pipe->passes)
        if ((pass.flags & QD_PASS_SPECIAL) && !(pass.flags & QD_PASS_HOOK))
            return 0;
    auto* w = new (std::nothrow) PostProcWorker();
    if (!w)
        return 0;
    pipe->worker = w;
    if (pipe->chain)
        pipe->chain->waitWorker = qdPostProcChainWait, pipe->chain->user = pipe;
    w->thread = std::thread(
        [pipe, w]
        {
            std::unique_lock<std::mutex> hold(w->lock);
            for (;;)
            {
                // The predicate is checked again after every wake, so spurious wakes are ignored
                // and a request made before the wait began is not lost.
                w->wake.wait(hold, [&] { return w->stop || (pipe->pipeFlags & 0x04); });
                if (w->stop)
                    break;
                // The lock is dropped while the callbacks run, so callers of qdRunPostProcPipe and
                // the waiters are not blocked for the whole run.
                hold.unlock();
                qdRunPostProcCallbacks(pipe);
                hold.lock();
                // Clears the request and wakes everyone in qdWaitPostProcWorker.
                pipe->pipeFlags &= ~0x04u;
                w->done.notify_all();
            }
        });
    return 1;
}

// Blocks until no run is pending; returns at once without a worker or a pending request.
void qdWaitPostProcWorker(PostProcPipe* pipe)
{
    PostProcWorker* w = pipe ? pipe->worker : nullptr;
    if (!w)
        return;
    std::unique_lock<std::mutex> hold(w->lock);
    w->done.wait(hold, [&] { return !(pipe->pipeFlags & 0x04); });
}

// Waits for any pending run before setting stop, so a requested run finishes first. Then it joins
// and deletes the thread and removes the chain's wait hook.
void qdStopPostProcWorker(PostProcPipe* pipe)
{
    PostProcWorker* w = pipe ? pipe->worker : nullptr;
    if (!w)
        return;
    qdWaitPostProcWorker(pipe);
    {
        std::lock_guard<std::mutex> hold(w->lock);
        w->stop = true;
    }
    w->wake.notify_one();
    w->thread.join();
    delete w;
    pipe->worker = nullptr;
    if (pipe->chain)
        pipe->chain->waitWorker = nullptr, pipe->chain->user = nullptr;
}

void qdPostProcChainWait(void* pipe)
{
    qdWaitPostProcWorker(static_cast<PostProcPipe*>(pipe));
}

// The pipeline's destructor stops the worker; if a release already stopped it, no worker is left
// and the call returns.
PostProcPipe::~PostProcPipe()
{
    qdStopPostProcWorker(this);
}

// Runs the passes in order: processor passes through RunProcessorPass, the rest through CallPass.
// A 0 from a callback stops the loop, but the rings still advance.
void qdRunPostProcCallbacks(PostProcPipe* pipe)
{
    if (!pipe)
        return;
    for (PostProcPass& pass : pipe->passes)
    {
        if ((pass.flags & QD_PASS_SPECIAL) && !(pass.flags & QD_PASS_HOOK))
        {
            RunProcessorPass(&pass);
            continue;
        }
        if (!CallPass(pipe, &pass))
            break;
    }
    AdvanceRings(pipe);
}

void qdRunPostProcPasses(PostProcPipe* pipe)
{
    if (!pipe || pipe->passes.empty())
        return;
    if (pipe->pipeFlags & QD_PIPE_CALLBACKS_ONLY)
    {
        qdRunPostProcCallbacks(pipe);
        return;
    }
    // Save: the colour-write lock lifted for the run, the viewport fractions, the world matrix, the states.
    const bool lifted = qdIsRenderStateLocked(QD_RS_COLOUR_WRITE);
    uint32_t lockedValue = 0;
    if (lifted)
    {
        lockedValue = qdGetRenderStateValue(QD_RS_COLOUR_WRITE, nullptr);
        qdUnlockRenderState(QD_RS_COLOUR_WRITE);
    }
    float fractions[4];
    Fractions(fractions);
    const Matrix44 world = qdDisplay.transforms.world;
    const bool worldIdentity = qdDisplay.transforms.worldIsIdentity != 0;
    // The seven states are pushed so the pops below give the caller's values back.
    for (int i = 0; i < 7; ++i)
        qdPushRenderState(kStates[i], kValues[i], 0);
    // Loop starts and repeat counters are reset, so every run follows the same path.
    for (PostProcLoop& l : pipe->loops)
        l.started = false;
    for (PostProcPass& pass : pipe->passes)
        pass.repeatLeft = pass.repeatCount;
    uint32_t usedStages = 0;
    size_t i = 0;
    while (i < pipe->passes.size())
    {
        PostProcPass& pass = pipe->passes[i];
        // A loop counts arrivals at its passes across the whole run. With count 3, its passes run
        // three times in total, and the fourth arrival jumps to the loop's end.
        if (pass.loop >= 0)
        {
            PostProcLoop& l = pipe->loops[static_cast<size_t>(pass.loop)];
            if (!l.started)
                l.started = true, l.remaining = l.count;
            if (l.remaining == 0)
            {
                // Taking the larger of end and i + 1 means the run still moves forward when end is
                // at or before this pass.
                i = std::max<size_t>(l.end, i + 1);
                continue;
            }
            --l.remaining;
        }
        if (!(pass.flags & QD_PASS_KEEP_TARGET) && pass.target)
            qdSetRenderTarget(pass.target, 0, 0, 0, 0, 1.0f, 0, 0);
        if (!(pass.flags & QD_PASS_NO_INPUTS))
            BindInputs(pipe, pass, &usedStages);
        // Each pass draws with an identity world and the 2D screen projection, whatever the
        // previous pass left.
        qdSetWorldIdentity();
        if (qdDisplay.transforms.projectionMode != QD_PROJ_SCREEN_2D)
            qdSetProjectionMode(QD_PROJ_SCREEN_2D, 0);
        if (!(pass.flags & QD_PASS_KEEP_STATES))
            for (int k = 0; k < 7; ++k)
                qdSetRenderState(kStates[k], kValues[k], 0);
        // The callback runs after the target, inputs and states are set, so it can override them.
        // A result of 0 leaves the loop, but the restore below still runs.
        if (!CallPass(pipe, &pass))
            break;
        if (pass.material && !(pass.flags & QD_PASS_NO_MATERIAL_BEGIN))
        {
            qdMeshBegin(pass.material, nullptr, 1);
            qdApplyMeshMaterial(nullptr, pass.material, 0, pass.material->currentSet, nullptr, 0);
        }
        if (!(pass.flags & QD_PASS_NO_QUAD))
        {
            ApplyFractions(fractions);
            // The pass's four clear bytes are halved before the quad takes them: 200 becomes 100.
            qdDrawScreenQuad(QD_KEEP_TEXTURE, 1, 1, 0.1f, QD_SCREEN_QUAD, 0, 0, -0.5f, 0.5f, pass.clear[0] >> 1,
                             pass.clear[1] >> 1, pass.clear[2] >> 1, pass.clear[3] >> 1);
        }
        if (pass.material && !(pass.flags & QD_PASS_NO_MATERIAL_END))
        {
            qdMeshMaterialEnd(nullptr, pass.material, 0);
            qdMeshEnd(pass.material, nullptr, 0, 0);
        }
        // The pass jumps back to its repeat target repeatCount more times, so a count of 2 runs it
        // three times, as far as its loop allows.
        if (pass.repeatTarget >= 0 && pass.repeatLeft > 0)
        {
            --pass.repeatLeft;
            i = static_cast<size_t>(pass.repeatTarget);
            continue;
        }
        ++i;
    }
    // Restore.
    for (uint32_t s = 0; s < 16; ++s)
        if (usedStages & (1u << s))
            qdSetTexture(s, nullptr);
    // Popped in the reverse order of the pushes.
    for (int k = 6; k >= 0; --k)
        qdPopRenderState(kStates[k]);
    // Alpha test and the stage-0 sampler filter and address are set to fixed values, not restored
    // from saved ones.
    qdSetRenderState(QD_RS_ALPHA_TEST, 7, 0);
    qdSetSamplerState(0, QD_SAMPLER_FILTER, 2, 0);
    qdSetSamplerState(0, QD_SAMPLER_ADDRESS, 0, 0);
    AdvanceRings(pipe);
    // An identity world is set back as identity; any other world gets the saved matrix.
    if (worldIdentity)
        qdSetWorldIdentity();
    else
        qdSetWorldMatrix(world);
    ApplyFractions(fractions);
    if (lifted)
    {
        qdSetRenderState(QD_RS_COLOUR_WRITE, lockedValue, 0);
        qdLockRenderState(QD_RS_COLOUR_WRITE);
    }
}

// Makes 15 taps along the direction angle. Tap 0 is the centre, taps 1 to 7 lie i texels forward
// and taps 8 to 14 mirror them backwards. RGB weights come from a Gaussian with sigma 3 scaled by
// 2, and the fourth weight is 1. The centre weight is 2 / sqrt(2π·9), about 0.266.
void qdPostProcBloomTaps(float angle, float w, float h, PostProcTaps* out)
{
    std::memset(out, 0, sizeof(*out));
    const float d = 3.0f, m = 2.0f;
    auto g = [&](float x) { return m * std::exp(-x * x / (2 * d * d)) / std::sqrt(kTwoPi * d * d); };
    const float g0 = g(0);
    out->weights[0][0] = out->weights[0][1] = out->weights[0][2] = g0;
    out->weights[0][3] = 1;
    for (int i = 1; i <= 7; ++i)
    {
        // Offsets are in texture coordinates: with angle 0, i 1 and width 256, ox is 1/256 and oy
        // is 0.
        const float ox = i * std::cos(angle) / w, oy = i * std::sin(angle) / h, gi = g(static_cast<float>(i));
        for (int k : {i, i + 7})
        {
            const float sign = k == i ? 1.0f : -1.0f;
            out->offsets[k][0] = sign * ox;
            out->offsets[k][1] = sign * oy;
            out->weights[k][0] = out->weights[k][1] = out->weights[k][2] = gi;
            out->weights[k][3] = 1;
        }
    }
}

// Takes the diamond |x| + |y| ≤ 2 of a 5 x 5 block, which is 1 + 3 + 5 + 3 + 1 = 13 taps, and
// returns that count. The weights exp(-r²/2)/sqrt(2π) are not normalised; the centre is about
// 0.399.
uint32_t qdPostProcGaussTaps(float w, float h, PostProcTaps* out)
{
    std::memset(out, 0, sizeof(*out));
    uint32_t n = 0;
    for (int x = -2; x <= 2; ++x)
        for (int y = -2; y <= 2; ++y)
        {
            if (std::abs(x) + std::abs(y) > 2)
                continue;
            out->offsets[n][0] = x / w;
            out->offsets[n][1] = y / h;
            const float weight = std::exp(-0.5f * static_cast<float>(x * x + y * y)) / std::sqrt(kTwoPi);
            for (float& v : out->weights[n])
                v = weight;
            ++n;
        }
    return n;
}

// A size x size grid of offsets centred on the texel. Size 4 steps -1.5, -0.5, 0.5, 1.5 and size 3
// steps -1, 0, 1. Weights stay zero.
void qdPostProcOffsets(int size, float w, float h, PostProcTaps* out)
{
    std::memset(out, 0, sizeof(*out));
    uint32_t n = 0;
    const float start = size == 4 ? -1.5f : -1.0f;
    for (int yi = 0; yi < size; ++yi)
        for (int xi = 0; xi < size; ++xi, ++n)
        {
            out->offsets[n][0] = (start + xi) / w;
            out->offsets[n][1] = (start + yi) / h;
        }
}

// Both SSAO flags go off, and the defaults and the live values get identical copies.
void qdInitSsaoDefaults()
{
    const float values[12] = {0, 0.07f, 1.6f, 1, 0, 0, 0.00234568f, 1.71f, 1, 0, 0.08f, 1};
    g_state.ssaoOverride = g_state.ssaoRestore = false;
    std::memcpy(g_ssaoDefaults, values, sizeof(values));
    std::memcpy(g_state.ssao, values, sizeof(values));
}

const float* qdSsaoDefaults()
{
    return g_ssaoDefaults;
}

PostProcessingState& qdPostProcessingState()
{
    return g_state;
}

// Returns rate times (1 − 0.98^(30·seconds)). A 1/30 second frame gives rate × 0.02, and zero
// seconds gives 0.
float qdPostProcAdaptFactor(float rate, float seconds)
{
    return rate * (1.0f - std::pow(0.98f, 30.0f * seconds));
}

int qdPostProcDofDownSample(PostProcPass* pass)
{
    DepthTerms(pass);
    const float f[4] = {qdDisplay.transforms.farDistance, 0, 0, 0};
    SetParam(pass, "cFar", f);
    return 1;
}

int qdPostProcDofBlur(PostProcPass* pass)
{
    SetFloat(pass, 0x93CC6A75u, g_state.dofBlur);
    return 1;
}

int qdPostProcDofResult(PostProcPass* pass)
{
    SetFloat(pass, 0xDCBDACADu, g_state.dofFocus);
    SetFloat(pass, 0xF005FA48u, g_state.dofFocusRange != 0.0f ? 1.0f / g_state.dofFocusRange : 0.0f);
    SetFloat(pass, 0x87706713u, qdDisplay.transforms.farDistance);
    return 1;
}

int qdPostProcHdrAdaptLuminance(PostProcPass* pass)
{
    // Frame duration in seconds, taken from the display's frame ticks.
    const float seconds = qkTicksToMilliseconds(qdDisplay.frameTicks) / 1000.0f;
    SetFloat(pass, 0x0DF022E7u, qdPostProcAdaptFactor(g_state.adaptRate, seconds));
    SetFloat(pass, 0x8FDAD613u, g_state.adaptTarget);
    return 1;
}

int qdPostProcHdrBrightPass(PostProcPass* pass)
{
    // Exposure comes from the active pipeline, else from the pass's own, else it is 0.
    const PostProcPipe* chain = g_active ? g_active : (pass ? pass->pipe : nullptr);
    SetFloat(pass, 0x803671F6u, g_state.middleGrey);
    SetFloat(pass, 0x71AC254Fu, chain ? chain->exposure[0] : 0.0f);
    SetFloat(pass, 0x072FF5DDu, chain ? chain->exposure[1] : 0.0f);
    SetFloat(pass, qkNameHash("g_fLuminanceIncrease"), g_state.luminanceIncrease);
    return 1;
}

int qdPostProcHdrResult(PostProcPass* pass)
{
    SetFloat(pass, 0x803671F6u, g_state.resultMiddleGrey);
    const uint32_t hashes[4] = {0x9982C04Eu, 0xE2674220u, 0xBAE09C19u, 0x91CB2937u};
    for (int i = 0; i < 4; ++i)
        SetFloat(pass, hashes[i], g_state.toneMap[i]);
    return 1;
}

int qdPostProcHdrFog(PostProcPass* pass)
{
    DepthTerms(pass);
    // Fog colour bytes are scaled to 0 to 1: 128 becomes about 0.502.
    const float params[4] = {qdDisplay.fogStart, qdDisplay.fogEnd, qdDisplay.fogInvRange, 0};
    const float colour[4] = {qdDisplay.fogColour[0] / 255.0f, qdDisplay.fogColour[1] / 255.0f,
                             qdDisplay.fogColour[2] / 255.0f, 0};
    SetParam(pass, 0x5BE8D499u, params, 1);
    SetParam(pass, 0xAEDE84CDu, colour, 1);
    return 1;
}

int qdPostProcHdrDownsample4x4(PostProcPass* pass)
{
    return SetInputTaps(pass, false,
                        [](float w, float h, PostProcTaps* t) { qdPostProcOffsets(4, w, h, t); });
}

int qdPostProcHdrLuminanceInitial(PostProcPass* pass)
{
    return SetInputTaps(pass, false,
                        [](float w, float h, PostProcTaps* t) { qdPostProcOffsets(3, w, h, t); });
}

int qdPostProcHdrLuminanceFinal(PostProcPass* pass)
{
    // Reuses the 4 x 4 offsets, then adds the two luminance scales.
    qdPostProcHdrDownsample4x4(pass);
    SetFloat(pass, 0xD1FD8788u, g_state.luminanceScale[0]);
    SetFloat(pass, 0x0D225218u, g_state.luminanceScale[1]);
    return 1;
}

int qdPostProcHdrGauss5x5(PostProcPass* pass)
{
    return SetInputTaps(pass, true, [](float w, float h, PostProcTaps* t) { qdPostProcGaussTaps(w, h, t); });
}

int qdPostProcHdrBloomHorizontal(PostProcPass* pass)
{
    return SetInputTaps(pass, true,
                        [](float w, float h, PostProcTaps* t) { qdPostProcBloomTaps(0.0f, w, h, t); });
}

int qdPostProcHdrBloomVertical(PostProcPass* pass)
{
    // A quarter turn, so the taps step along the texture's vertical axis.
    return SetInputTaps(pass, true,
                        [](float w, float h, PostProcTaps* t) { qdPostProcBloomTaps(1.5707964f, w, h, t); });
}

int qdPostProcSsaoPreCalc(PostProcPass* pass)
{
    float w, h;
    InputSize(pass, &w, &h);
    const float n = qdDisplay.transforms.nearDistance, f = qdDisplay.transforms.farDistance;
    // Packs the same depth terms as DepthTerms into x and y, and 1/(4h) into z.
    const float v[4] = {f != n ? -n * f / (f - n) : 0.0f, f != n ? f / (f - n) : 0.0f, 1.0f / (4 * h), 0};
    SetParam(pass, "cMiscData", v);
    return 1;
}

int qdPostProcSsaoSoften(PostProcPass* pass)
{
    float w, h;
    InputSize(pass, &w, &h);
    // One-texel steps in x and y, and steps scaled by softenScale in z and w.
    const float v[4] = {1 / w, 1 / h, g_state.softenScale[0] / w, g_state.softenScale[1] / h};
    SetParam(pass, "cMiscData", v);
    return 1;
}

// While override is on, ssao[1] and ssao[2] are written into the UV parameter, after first saving
// the material's own value once. Restore wins over override: it writes the saved value back and
// clears both restore and the saved mark, so a later override saves again. The override flag
// itself stays set, so the override is applied on every call.
int qdPostProcSsao(PostProcPass* pass)
{
    PostProcessingState& st = g_state;
    Mesh* m = pass ? pass->material : nullptr;
    const ParameterBinding* uv =
        m ? qdMeshFindMaterialParameter(m, m->currentSet, 0, qkNameHash("cUVRadius_zRange")) : nullptr;
    if (uv && (st.ssaoOverride || st.ssaoRestore))
    {
        if (!st.ssaoKept) // the material's own value, for the restore
        {
            qdMaterialGetValue(m, 0, uv, st.ssaoKeptValue);
            st.ssaoKept = true;
        }
        float v[4] = {st.ssao[1], st.ssao[2], 0, 0};
        if (st.ssaoRestore)
        {
            v[0] = st.ssaoKeptValue[0], v[1] = st.ssaoKeptValue[1];
            st.ssaoRestore = false;
            st.ssaoKept = false;
        }
        qdMaterialSetVector(m, 0, uv, v, 1);
    }
    float w, h;
    InputSize(pass, &w, &h);
    const float misc[4] = {st.ssao[7], st.ssao[8], w, 4 * h};
    SetParam(pass, "cMiscData", misc);
    // The rotation is sent only when ssao[0] or ssao[4] is nonzero, and its angle advances by
    // ssao[6] per call.
    if (st.ssao[0] != 0.0f || st.ssao[4] != 0.0f)
    {
        float sn, cs;
        SinCos(Advance(&st.ssaoAngle, st.ssao[6]), &sn, &cs);
        const float misc2[4] = {st.ssao[7], st.ssao[8], sn, cs};
        SetParam(pass, "cMiscData2", misc2);
    }
    return 1;
}

int qdPostProcSsaoCombine(PostProcPass* pass)
{
    PostProcessingState& st = g_state;
    float w, h;
    InputSize(pass, &w, &h);
    float sn, cs;
    // The combine angle advances by the same rate ssao[6] only when ssao[5] is nonzero; otherwise
    // it holds.
    SinCos(st.ssao[5] != 0.0f ? Advance(&st.combineAngle, st.ssao[6]) : st.combineAngle, &sn, &cs);
    const float r = st.ssao[10];
    const float misc[4] = {r / w, r / h, sn, cs};
    SetParam(pass, "cMiscData", misc);
    // Size comes from the pass's target, else the current target, else 0.
    const RenderTarget* t = pass && pass->target ? pass->target : qdDisplay.currentTarget;
    const float misc2[4] = {t ? static_cast<float>(t->width) : 0.0f, t ? static_cast<float>(t->height) : 0.0f,
                            st.ssao[11], 0};
    SetParam(pass, "cMiscData2", misc2);
    return 1;
}

qdPassCallback qdPostProcCallbackById(uint32_t id)
{
    static const qdPassCallback kTable[] = {nullptr,
                                            qdPostProcDofDownSample,
                                            qdPostProcHdrFog,
                                            qdPostProcHdrDownsample4x4,
                                            qdPostProcHdrLuminanceInitial,
                                            qdPostProcHdrLuminanceFinal,
                                            qdPostProcHdrGauss5x5,
                                            qdPostProcHdrBloomHorizontal,
                                            qdPostProcHdrBloomVertical,
                                            qdPostProcSsaoPreCalc,
                                            qdPostProcSsaoSoften,
                                            qdPostProcDofBlur,
                                            qdPostProcDofResult,
                                            qdPostProcHdrAdaptLuminance,
                                            qdPostProcHdrBrightPass,
                                            qdPostProcHdrResult,
                                            qdPostProcSsao,
                                            qdPostProcSsaoCombine};
    // Ids 1 to 17 index the table. Id 0 and ids past the end give null, which CallPass counts as
    // 1. Images store these ids, so reordering the table changes which callback existing pipelines
    // get.
    return id < sizeof(kTable) / sizeof(kTable[0]) ? kTable[id] : nullptr;
}
