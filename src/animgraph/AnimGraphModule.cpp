// Module registration: the closed set of designer and playback node classes, finalised once at start-up.
#include "animgraph/AnimGraphModule.h"

#include "animgraph/AnimClipKeyScanner.h"
#include "animgraph/AnimClipPlayback.h"
#include "animgraph/AnimFrameStep.h"
#include "animgraph/AnimGraphInstance.h"

#include "animgraph/AnimGraphClasses.h"
#include "animgraph/AnimNodeKinds.h"
#include "actor/qActorGraphResources.h"
#include "app/ConfigStore.h"
#include "kernel/qkByteOrder.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkLog.h"
#include "registry/TypeRegistry.h"

#include <atomic>

namespace
{
// Registration of the designer and playback tables is guarded separately, so a repeated
// RegisterAnimGraphModule call skips both tables but still reinstalls the callbacks and re-reads
// the options; UnregisterAnimGraphModule clears both flags.
bool g_designerRegistered = false;
bool g_playbackRegistered = false;
// The counts are read from the tables right after the registration loops and before finalising,
// and are zeroed by UnregisterAnimGraphModule.
int32_t g_designerCount = 0;
int32_t g_playbackCount = 0;
// Written at registration on the main thread, read by the animation workers afterwards.
std::atomic<float> g_stepSnap{0.005f};
// The default 0.999 equals 1 minus the default epsilon 0.001 that registration reads.
std::atomic<float> g_endThreshold{0.999f};

// Aggregate initialisation fills the fields by position, so this list must follow the field order
// of AnimGraphHashes.
const AnimGraphHashes g_hashes = {
    qkNameHash("CFDesignerGraphNodeAnim"),
    qkNameHash("CFDesignerGraphNodeReference"),
    qkNameHash("CFDesignerGraphNodeSplitter"),
    qkNameHash("CFDesignerGraphNodeStateMachine"),
    qkNameHash("CFDesignerGraphNodeStateMachineEngine"),
    qkNameHash("CFDesignerGraphNodeSwitcher"),
    qkNameHash("CFPlaybackGraphNodeAnim"),
    qkNameHash("faAnimGraphEvent"),
    qkNameHash("faTransitionPoint"),
};
} // namespace

namespace
{
// The item's component object, or null (no object, or the item or its header outside the image).
uint8_t* ItemObject(uint8_t* item, uint8_t* image, uint32_t imageSize)
{
    // The item's two words must lie inside the image, and the check is done in size_t so it cannot
    // wrap. With imageSize 100, an item at offset 92 passes (92 + 8 = 100), but one at 93 fails.
    if (!item || !image || item < image || static_cast<size_t>(item - image) + 8 > imageSize)
        return nullptr;
    const uint32_t object = qkLoadU32(item + 4);
    // An offset of 0 means the item has no object. Subtracting from imageSize, rather than adding
    // the header size to the offset, avoids overflow. With imageSize 100, an object at 44 passes
    // (100 - 44 = 56), but one at 50 fails (50 < 56).
    if (!object || object > imageSize || imageSize - object < kComponentHeaderSize)
        return nullptr;
    return image + object;
}
} // namespace

void BindAnimGraphItem(uint8_t* item, uint8_t* image, uint32_t imageSize)
{
    uint8_t* o = ItemObject(item, image, imageSize);
    if (!o)
        return;
    const uint32_t classHash = qkLoadU32(o + kComponentClassNameAt);
    // These are the bytes left after the header. This cannot underflow because ItemObject has
    // already ensured the header fits.
    const uint32_t room = imageSize - static_cast<uint32_t>(o - image) - kComponentHeaderSize;
    const TypeTableRecord* record = FindTypeRecord(classHash);
    // The checks run in order and only the first failure is named. For example, a missing type
    // record is reported as such even if the layout hash would also differ.
    const char* fault = !record                                                       ? "no such type"
                        : room < record->DataSize()                                   ? "too few bytes"
                        : qkLoadU32(o + kComponentLayoutHashAt) != record->layoutHash ? "another layout"
                                                                                      : nullptr;
    // Both branches change only the 0x40 bit, so every other flag bit is written back as read.
    const uint32_t flags = qkLoadU32(o + kComponentFlagsAt);
    if (fault)
    {
        // The bit is cleared as well as left unset, so an object bound successfully before and
        // bound again with bad data does not keep a stale loaded flag.
        qkStoreU32(o + kComponentFlagsAt, flags & ~kComponentParamsLoaded);
        qkLog("AnimGraph: component 0x%08X left unloaded: %s\n", classHash, fault);
        return;
    }
    qkStoreU32(o + kComponentFlagsAt, flags | kComponentParamsLoaded);
}

void UnbindAnimGraphItem(uint8_t* item, uint8_t* image, uint32_t imageSize)
{
    if (uint8_t* o = ItemObject(item, image, imageSize))
        qkStoreU32(o + kComponentFlagsAt, qkLoadU32(o + kComponentFlagsAt) & ~kComponentParamsLoaded);
}

void RegisterAnimGraphModule()
{
    if (!g_designerRegistered)
    {
        // The first nineteen, then ProceduralSine, HeadLookAt and FootIK.
        const DesignerClassRecord* records = DesignerKindRecords();
        for (int32_t i = 0; i < kDesignerKindCount; ++i)
            RegisterDesignerClass(records[i]);
        // The count is taken before FinaliseDesignerClasses, the same order as the playback table
        // below.
        g_designerCount = DesignerClasses().Count();
        FinaliseDesignerClasses();
        g_designerRegistered = true;
    }
    if (!g_playbackRegistered)
    {
        const PlaybackClassRecord* records = PlaybackKindRecords();
        for (int32_t i = 0; i < kPlaybackKindCount; ++i)
            RegisterPlaybackClass(records[i]);
        g_playbackCount = PlaybackClasses().Count();
        FinalisePlaybackClasses();
        g_playbackRegistered = true;
    }
    // The item callbacks, driver, clip playback and key collector are installed on every call, not
    // only on the first registration.
    qSetAnimGraphCallbacks(&BindAnimGraphItem, &UnbindAnimGraphItem);
    InstallAnimGraphDriver();
    InstallAnimClipPlayback();
    SetClipKeyCollector(&CollectClipKeys);
    g_stepSnap = ConfigStore::GetFloat("animgraphdeltaepsilon", "agdte", 0.005f);
    // The option is an epsilon and the stored value is its complement. For example, 0.001 gives an
    // end threshold of 0.999.
    g_endThreshold = 1.0f - ConfigStore::GetFloat("animgraphanimtimeepsilon", "agate", 0.001f);
}

void UnregisterAnimGraphModule()
{
    // Every hook is removed before either class table is cleared, and the playback table is
    // cleared before the designer table.
    qSetAnimGraphCallbacks(nullptr, nullptr);
    qSetAnimGraphDriverFactory(nullptr);
    qSetAnimClipPlaybackFactory(nullptr);
    SetClipKeyCollector(nullptr);
    if (g_playbackRegistered)
        PlaybackClasses().Clear();
    if (g_designerRegistered)
        DesignerClasses().Clear();
    g_playbackRegistered = g_designerRegistered = false;
    g_playbackCount = g_designerCount = 0;
}

bool AnimGraphDesignerClassesRegistered()
{
    return g_designerRegistered;
}
bool AnimGraphPlaybackClassesRegistered()
{
    return g_playbackRegistered;
}
int32_t AnimGraphDesignerClassCount()
{
    return g_designerCount;
}
int32_t AnimGraphPlaybackClassCount()
{
    return g_playbackCount;
}

float AnimGraphStepSnap()
{
    return g_stepSnap;
}
float AnimGraphEndThreshold()
{
    return g_endThreshold;
}
int32_t AnimGraphPlaybackNodesMax()
{
    // Unlike the two epsilons, this value is read from the config store on every call and is not
    // cached at registration.
    return ConfigStore::GetInt("animgraphplaybacknodesmax", "agpgn", 100);
}

const AnimGraphHashes& AnimGraphKnownHashes()
{
    return g_hashes;
}
