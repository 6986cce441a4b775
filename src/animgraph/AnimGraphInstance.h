// The running animation graph of one animated model: its graph sets, the contexts that evaluate them, the
// event queue and the frame recorder.
#pragma once

#include "actor/qAnimPlayers.h"
#include "animgraph/AnimFrameLists.h"
#include "animgraph/AnimGraphRecorder.h"
#include "animgraph/AnimGraphSet.h"
#include "animgraph/AnimRunContext.h"
#include "animgraph/AnimSnapshots.h"
#include "animgraph/AnimSyncGroup.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct ActorDataResource;

struct AnimGraphPoolConfig
{
    uint32_t playbackNodeCapacity = 100; // "animgraphplaybacknodesmax"
    uint32_t playbackNodeBlockSize = 1024;
    uint32_t bufferCapacity = 100;
    uint32_t clipTableReserve = 16;
    uint32_t snapshotCount = 4;
    uint32_t batchClipSampling = 1;
    void* externalPools = nullptr;
    uint32_t buildFlag = 1;
};

// The run context, pools and lists one playback context runs on.
struct AnimGraphHolder
{
    AnimRunContext run;
    std::unique_ptr<PlaybackNodePool> nodes;
    PoseBufferPool poses;
    AnimClipTable clips;
    AnimFrameLists lists;
    std::vector<std::unique_ptr<AnimPlaybackContext>> contexts;
    AnimSnapshotManager snapshots; // after the pools: torn down before them
};

using AnimGraphCallback = void (*)(uintptr_t user);

// Update, PreparePoseOutput, EvaluateForStep and OutputPose run on the worker that animates the model;
// QueueEvent and the set operations on the main thread outside that task. Instances share nothing but the
// class registries and the module options.
class AnimGraphInstance : public AnimGraphDriver
{
  public:
    AnimGraphInstance();
    ~AnimGraphInstance() override;

    void Reset();
    // Builds "TopLevel" from the resource and starts its root; a damaged resource leaves the instance not
    // started (owner bit 0x1 clear), logged. Nothing for null.
    virtual bool Start(const ActorDataResource* resource, bool record);
    void Stop();
    // The driver's face: the resource found by handle through the resolver, then Start.
    bool StartGraph(uint32_t handle, bool record) override;
    void StopGraph() override { Stop(); }
    void SetPoolSizes(uint32_t nodes, uint32_t blockSize, uint32_t clipReserve) override;
    bool GraphStarted() const override { return m_started; }
    void BindNames(uint32_t count, const char* const* names) override;
    bool EnableModifier(int32_t k, bool on) override;
    // Null bones keep the node's list and change only its target.
    bool SetLookAt(int32_t k, const float* target, const char* const* bones, uint32_t count) override;
    bool SetFootIkRequests(int32_t k, const IkChain* chains, uint32_t count) override;
    bool SetVariable(int32_t k, float value) override;
    float Variable(int32_t k) const override;
    uint32_t CurrentState(int32_t k) const override;
    bool RequestState(int32_t k, uint32_t stateHash) override;
    bool SetBlendRanges(int32_t k, uint32_t count, const float (*ranges)[2]) override;
    int32_t Update(float step);
    void QueueEvent(const char* name) override;
    bool CreateGraphSet(uint32_t handle, const char* name);
    bool DestroyGraphSet(uint32_t handle, const char* name);
    // Run-time attachments of the reference slot the name selects; nothing when not started.
    void AttachGraph(uint32_t handle, uint32_t value, const char* slot) override;
    void DetachGraph(uint32_t handle, uint32_t value, const char* slot) override;
    void CreateInstance(uint32_t handle, const char* name) override { CreateGraphSet(handle, name); }
    void DestroyInstance(uint32_t handle, const char* name) override { DestroyGraphSet(handle, name); }
    // The reference entry the slot name selects over the instance's sets in order, or null.
    AnimGraphSet::Reference* AttachmentSlot(const char* slot);
    void PreparePoseOutput();
    int32_t EvaluateForStep(float step);
    void OutputPose();

    // The owner flags word is the render object's (0x1 graph running, 0x2000 no pose this frame); null
    // uses the instance's own.
    void SetActor(ActorInstance* actor, uint32_t* ownerFlags);
    void Attach(ActorInstance* actor) override { SetActor(actor, m_ownerFlags); }
    void SetCallbacks(uintptr_t user, AnimGraphCallback started, AnimGraphCallback stopped);
    void SetOutputNode(CFDesignerGraphNode* node);
    void ResetOutputNode();
    void SetOutputSwitch(uint32_t value);
    void MarkNoPose();
    // Replays what was recorded, one frame per update.
    void BeginReplay();

    AnimGraphPoolConfig& Pools() { return m_pools; }
    bool Started() const { return m_started; }
    uint32_t OwnerFlags() const { return m_ownerFlags ? *m_ownerFlags : 0; }
    AnimPlaybackContext* CurrentContext() const { return m_current; }
    AnimGraphHolder* MainHolder() const { return m_main.get(); }
    AnimGraphRecorder& Recorder() { return m_recorder; }
    const std::vector<std::unique_ptr<AnimGraphSet>>& Sets() const { return m_sets; }

    // How graph resources are found by handle (default: the kernel's type-22 resources).
    static void SetResolver(AnimGraphResolver resolve, void* user);

  protected:
    void Drive(float step) override;

  private:
    std::unique_ptr<AnimGraphHolder> MakeHolder();
    bool StartContext(AnimGraphHolder& holder, AnimGraphSet& set, AnimPlaybackContext*& out);
    void StopContext(AnimGraphHolder& holder, AnimPlaybackContext& context);
    void TearDownHolder(std::unique_ptr<AnimGraphHolder>& holder);

    bool m_started = false;
    AnimGraphSet* m_topLevel = nullptr;
    std::vector<std::unique_ptr<AnimGraphSet>> m_sets;
    AnimPlaybackContext* m_mainContext = nullptr;
    AnimPlaybackContext* m_recordContext = nullptr;
    AnimPlaybackContext* m_current = nullptr;
    std::unique_ptr<AnimGraphHolder> m_main;
    std::unique_ptr<AnimGraphHolder> m_record;
    AnimGraphRecorder m_recorder;
    std::map<std::string, AnimGraphSet*> m_named;
    uint32_t m_ownFlags = 0;
    uint32_t* m_ownerFlags = &m_ownFlags;
    uintptr_t m_callbackUser = 0;
    AnimGraphCallback m_startedCallback = nullptr;
    AnimGraphCallback m_stoppedCallback = nullptr;
    AnimGraphPoolConfig m_pools;
    // The bone names handed to the look-at node of each binding index; the nodes point into them.
    struct LookBones
    {
        std::vector<std::string> names;
        std::vector<const char*> list;
    };
    std::map<int32_t, LookBones> m_lookBones;
};

// Installs the graph instance as the driver actor resources make.
void InstallAnimGraphDriver();
