// Module registration: the closed set of designer and playback node classes, finalised once at start-up.
#include "animgraph/AnimGraphModule.h"

#include "animgraph/AnimClipKeyScanner.h"
#include "animgraph/AnimClipPlayback.h"
#include "animgraph/AnimFrameStep.h"
#include "animgraph/AnimGraphInstance.h"

#include "animgraph/AnimGraphClasses.h"
#include "animgraph/AnimNodeKinds.h"
#include "app/ConfigStore.h"
#include "kernel/qkNameHash.h"

#include <atomic>

namespace
{
bool g_designerRegistered = false;
bool g_playbackRegistered = false;
int32_t g_designerCount = 0;
int32_t g_playbackCount = 0;
// Written at registration on the main thread, read by the animation workers afterwards.
std::atomic<float> g_stepSnap{0.005f};
std::atomic<float> g_endThreshold{0.999f};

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

void RegisterAnimGraphModule()
{
    if (!g_designerRegistered)
    {
        // The first nineteen, then ProceduralSine, HeadLookAt and FootIK.
        const DesignerClassRecord* records = DesignerKindRecords();
        for (int32_t i = 0; i < kDesignerKindCount; ++i)
            RegisterDesignerClass(records[i]);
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
    InstallAnimGraphDriver();
    InstallAnimClipPlayback();
    SetClipKeyCollector(&CollectClipKeys);
    g_stepSnap = ConfigStore::GetFloat("animgraphdeltaepsilon", "agdte", 0.005f);
    g_endThreshold = 1.0f - ConfigStore::GetFloat("animgraphanimtimeepsilon", "agate", 0.001f);
}

void UnregisterAnimGraphModule()
{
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
    return ConfigStore::GetInt("animgraphplaybacknodesmax", "agpgn", 100);
}

const AnimGraphHashes& AnimGraphKnownHashes()
{
    return g_hashes;
}
