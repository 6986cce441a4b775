// The stock actions' render and sound services in the running game: the display layer's post-processing
// passes, the active chain's HDR values, the stencil-shadow pass, the legacy sound path through the sound
// contexts, stream groups, reverb and video streams.
#include "game/engine/GameStockMedia.h"

#include <iterator>

#include "actor/qActorShadow.h"
#include "app/CFMode.h"
#include "app/SoundEventPlayer.h"
#include "app/contexts/CFSoundContext.h"
#include "app/managers/SoundManager.h"
#include "app/managers/VideoStreamManager.h"
#include "audio/qAudio.h"
#include "behaviours/ActionContext.h"
#include "behaviours/CFBehaviourAudioStreamEmitter.h"
#include "behaviours/CFBehaviourPostProcessing.h"
#include "behaviours/CFBehaviourSoundEmitter.h"
#include "display/qdPostProcess.h"
#include "display/qdShaderConstantTable.h"
#include "display/qdTexture.h"
#include "display/qdVideo.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/WorldSystem.h"
#include "registry/stock/StockWorld.h"
#include "world/CFWorldNode.h"

namespace
{

// Acts on the post-processing chain that is being drawn or is active, and forwards the
// stencil-shadow calls to the actor shadow functions.
class GameStockRender final : public StockRenderServices
{
  public:
    void RunFilter(StockFilter filter) override
    {
        // The filter's value indexes this table, so the order must follow StockFilter's
        // enumerators. The static_assert checks only that the counts match, not the order.
        static const qdPassCallback kPasses[] = {
            qdPostProcDofDownSample,      qdPostProcDofBlur,           qdPostProcDofResult,
            qdPostProcHdrFog,             qdPostProcHdrLuminanceInitial, qdPostProcHdrLuminanceFinal,
            qdPostProcHdrAdaptLuminance,  qdPostProcHdrGauss5x5,       qdPostProcHdrBrightPass,
            qdPostProcHdrBloomHorizontal, qdPostProcHdrBloomVertical,  qdPostProcHdrDownsample4x4,
            qdPostProcHdrResult,          qdPostProcSsaoPreCalc,       qdPostProcSsao,
            qdPostProcSsaoSoften,         qdPostProcSsaoCombine,
        };
        static_assert(std::size(kPasses) == static_cast<size_t>(StockFilter::Count));
        const auto index = static_cast<size_t>(filter);
        // A filter runs only inside a running chain: its pass is the one being drawn.
        if (PostProcPass* pass = qdCurrentPostProcPass(); pass && index < std::size(kPasses))
            kPasses[index](pass);
    }

    void SetFilterConstants(ActionContext* context, StockFilterConstants which) override
    {
        // The enum cast relies on both enumerations sharing values; the assert checks this at
        // Fxaa3.
        static_assert(static_cast<int>(StockFilterConstants::Fxaa3) == static_cast<int>(FilterConstants::Fxaa3));
        qdApplyPassFilterConstants(static_cast<FilterConstants>(which), PassOf(context));
    }

    // The HDR settings are the active chain's: its lock bit and the two values its bright pass reads.
    bool HdrSettings(uint32_t* flags) override
    {
        const PostProcPipe* pipe = qdGetActivePostProcPipe();
        if (!pipe)
            return false;
        *flags = pipe->pipeFlags & POSTPROC_CHAIN_LOCKED;
        return true;
    }
    void StoreHdr(float threshold, float offset) override
    {
        if (PostProcPipe* pipe = qdGetActivePostProcPipe())
        {
            // Exposure slot 0 takes the threshold and slot 1 the offset. With no active chain both
            // values are dropped.
            pipe->exposure[0] = threshold;
            pipe->exposure[1] = offset;
        }
    }
    void ProcessHdr() override
    {
        // Asked from a step of the running chain, a run would start the chain inside itself.
        if (!qdCurrentPostProcPass())
            qdRunPostProcPipe(nullptr);
    }

    // Each shadow call passes straight through. The fill converts its alpha to an unsigned value.
    void SetShadowExtrude(float length) override { qActorSetExtrude(length); }
    void SetShadowExtrudeScale(float scale) override { qActorSetExtrudeScale(scale); }
    void StartShadowPass() override { qActorShadowPassStart(); }
    void SetShadowVolumeStates() override { qActorShadowVolumeStates(); }
    void FillShadowPass(int32_t alpha) override { qActorShadowPassFill(uint32_t(alpha)); }
    void StopShadowPass() override { qActorShadowPassStop(); }

  private:
    // The pass being drawn: the one whose step runs now, else the context's index in the active pipeline.
    static const PostProcPass* PassOf(const ActionContext* context)
    {
        // The pass whose step is running takes precedence over the index stored in the context.
        if (const PostProcPass* pass = qdCurrentPostProcPass())
            return pass;
        const PostProcPipe* pipe = qdGetActivePostProcPipe();
        // A null context, no active pipe, or a negative or out-of-range index gives null. For
        // example, with 3 passes only indexes 0 to 2 resolve.
        if (!pipe || !context || context->passIndex < 0 || size_t(context->passIndex) >= pipe->passes.size())
            return nullptr;
        return &pipe->passes[size_t(context->passIndex)];
    }
};

// The sound resource of a key: a sample, else a stream.
bool FindSound(uint32_t key, ContextSound* into)
{
    // Missing or uninitialised sound ops find nothing, and into is left untouched.
    const ContextSoundOps& ops = GetContextSoundOps();
    if (!ops.initialised || !ops.initialised())
        return false;
    // A sample is preferred over a stream under the same key. Only one of the two fields is set,
    // and the key is written only on success.
    if (void* sample = ops.findSample ? ops.findSample(key) : nullptr)
        into->sample = sample;
    else if (void* stream = ops.findStream ? ops.findStream(key) : nullptr)
        into->stream = stream;
    else
        return false;
    into->key = key;
    return true;
}

// One fire-and-forget play of the key, as the sound context plays a sample by name.
void PlayOnce(uint32_t key, float volume, float minimum, float maximum, uint32_t flags, const Vec4* position)
{
    ContextSound once;
    // The stack record is linked to itself as a one-element ring before it is handed to the play
    // call.
    once.next = once.prev = &once;
    if (!FindSound(key, &once) || !GetContextSoundOps().play)
        return;
    // The float volume is truncated to an integer, so 99.7 becomes 99. The applied and target
    // volumes start equal, so there is no ramp.
    once.appliedVolume = once.targetVolume = static_cast<int32_t>(volume);
    once.minDistance = minimum;
    once.maxDistance = maximum;
    GetContextSoundOps().play(&once, flags, position);
}

CFSoundContext* ActiveSoundContext()
{
    CFMode* world = GetActiveWorld();
    return world ? world->soundContext : nullptr;
}

TextureHandle* FindTexture(uint32_t hash)
{
    return static_cast<TextureHandle*>(qkFindServedResource(hash, 0));
}

class GameStockSound final : public StockSoundServices
{
  public:
    // The global function is named with :: because this member of the same name would otherwise
    // hide it.
    bool IsLegacyAudio() override { return ::IsLegacyAudio(); }
    bool HasPlayer() override { return GetSoundEventPlayer() != nullptr; }
    void PlayEvent(uint32_t key, float volume, const StockSoundRecord* r) override
    {
        SoundEventPlayer* player = GetSoundEventPlayer();
        if (!player)
            return;
        if (!r)
        {
            // With no stock record, the sound plays through the player's default record.
            player->PlaySound(nullptr, key, volume, ""); // the player's default 2D record
            return;
        }
        SoundPlayRecord record;
        record.innerDistance = r->minDistance;
        record.outerDistance = r->maxDistance;
        // Only the distances and the followed transform come from the stock record.
        record.transform = r->follow;
        player->PlaySound(&record, key, volume, "");
    }
    void StopEvent(uint32_t key, float fade) override
    {
        if (SoundEventPlayer* player = GetSoundEventPlayer())
            player->StopKey(key, fade);
    }

    void Play2D(uint32_t key, float volume, uint32_t flags) override
    {
        // A 2D play keeps only flag bit 0x200, and it has no position and zero distances.
        PlayOnce(key, volume, 0.0f, 0.0f, flags & 0x200, nullptr);
    }
    void Play3D(uint32_t key, float volume, const Vec4& position, float minimum, float maximum,
                uint32_t flags) override
    {
        // For a 3D play, input bit 0x8 becomes play flag 0x200 and bit 0x10 passes through. For
        // example, flags 0x18 become 0x210, and flags 0x8 become 0x200.
        PlayOnce(key, volume, minimum, maximum, ((flags & 0x8) ? 0x200u : 0u) | (flags & 0x10), &position);
    }
    void PlayAmbient(uint32_t key, float volume, uint32_t fadeMs) override
    {
        CFSoundContext* context = ActiveSoundContext();
        if (!context)
            return;
        // The record is made on the heap because the context keeps it after this call. If the key
        // resolves to nothing, it is deleted here.
        auto* s = new ContextSound();
        if (!FindSound(key, s))
        {
            delete s;
            return;
        }
        s->targetVolume = s->appliedVolume = static_cast<int32_t>(volume);
        // Milliseconds become seconds, so 500 ms gives a 0.5 s fade-in.
        s->fadeIn = static_cast<float>(fadeMs) * 0.001f;
        context->AddSound(s);
        --s->refCount; // the context's reference is the only one
        context->StartSound(s);
    }
    void StopAmbient(uint32_t key, uint32_t fadeMs) override
    {
        CFSoundContext* context = ActiveSoundContext();
        if (!context)
            return;
        // Walks the context's circular list from the head's next entry back round to the head.
        // Every sound with the key is stopped, so duplicates all fade out with the same time.
        for (ContextSound* s = context->sounds.next; s != &context->sounds; s = s->next)
            if (s->key == key)
            {
                // The fade time is converted from milliseconds the same way as in PlayAmbient: 250
                // ms gives 0.25 s.
                s->fadeOut = static_cast<float>(fadeMs) * 0.001f;
                context->StopSound(s);
            }
    }

    void SetEmitterPlaying(CFBehaviour* emitter, int32_t play, int32_t pause) override
    {
        if (emitter && emitter->IsA(CFBehaviourSoundEmitter::ClassNameHash()))
            static_cast<CFBehaviourSoundEmitter*>(emitter)->SetOn(play != 0, pause != 0);
    }
    void SetStreamEmitterVolume(CFWorldNode* node, float volume) override
    {
        // A node with no data block has no behaviours to search.
        if (!node || !node->data)
            return;
        const uint32_t cls = CFBehaviourAudioStreamEmitter::ClassNameHash();
        BehaviourBlock& block = node->Behaviours();
        // Each behaviour must pass both the kind check and the class check, and emitters without a
        // stream are skipped.
        for (CFBehaviour* b = block.GetByKind(&block, BK_AUDIO_STREAM_EMITTER); b; b = block.NextBehaviour(b))
            if (b->kind == BK_AUDIO_STREAM_EMITTER && b->IsA(cls))
                if (auto* e = static_cast<CFBehaviourAudioStreamEmitter*>(b); e->stream)
                    e->SetVolume(volume);
    }

    void EnableGlobalReverb(uint32_t environment, uint32_t level, uint32_t a, uint32_t b) override
    {
        // The four unsigned inputs map one to one onto the setting's signed fields.
        ReverbSetting setting;
        setting.environment = static_cast<int32_t>(environment);
        setting.level = static_cast<int32_t>(level);
        setting.extra[0] = static_cast<int32_t>(a);
        setting.extra[1] = static_cast<int32_t>(b);
        qsEnableGlobalReverb(&setting);
    }
    void PushStreamGroup(const char* name, bool exclusive) override
    {
        // Only a group that the push returns is set to volume 127; a failed push sets nothing. The
        // exclusive flag is passed as 1 or 0.
        if (SoundManager* m = GetSoundManager())
            if (StreamGroup* g = m->PushGroup(name, 1.0f, exclusive ? 1 : 0))
                m->SetGroupVolume(g->key, 127);
    }
    void PopStreamGroup(uint32_t nameHash) override
    {
        if (SoundManager* m = GetSoundManager())
            m->PopGroup(nameHash, 1.0f);
    }
    void PushVideoGroup(const char* name) override
    {
        // Video groups are pushed with 0.0f and 127 and popped with 0.0f, while stream groups use
        // 1.0f.
        if (VideoStreamManager* m = GetVideoStreamManager())
            m->PushGroup(name, 0.0f, 127);
    }
    void PopVideoGroup(uint32_t crc) override
    {
        if (VideoStreamManager* m = GetVideoStreamManager())
            m->PopGroup(crc, 0.0f);
    }
    void OpenVideo(uint32_t textureHash, const char* file, uint32_t flags) override
    {
        // Only the loop bit of the flags reaches the stream. If no served texture has the hash,
        // nothing opens.
        if (TextureHandle* target = FindTexture(textureHash))
            qdVideoOpenStream(target, file, flags & QD_VIDEO_LOOP, nullptr, 0, 255, 0, 0, nullptr);
    }
    void CloseVideo(uint32_t nameHash) override
    {
        if (VideoStream* stream = qdVideoFindStreamByName(nameHash))
            qdVideoCloseStream(stream);
    }
    void PauseVideo(const char* name, bool pause) override
    {
        // The name is hashed here, while CloseVideo takes the hash directly.
        if (VideoStream* stream = qdVideoFindStreamByName(qkNameHash(name)))
            qdVideoPause(stream, pause ? 1 : 0);
    }
};

} // namespace

void InstallGameStockMedia()
{
    // Function-local statics keep the installed pointers valid for the whole run. Only the render
    // and sound slots of this StockWorld are filled.
    static GameStockRender render;
    static GameStockSound sound;
    StockWorld w{};
    w.render = &render;
    w.sound = &sound;
    InstallStockWorld(w);
}
