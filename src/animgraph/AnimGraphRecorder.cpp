// Recording and replaying a graph instance's frames.
#include "animgraph/AnimGraphRecorder.h"

#include "actor/qActorInstance.h"
#include "animgraph/AnimGraphClasses.h"
#include "animgraph/AnimGraphSet.h"

#include <cstring>

namespace
{
// The size is zero when there is no build record, class or values pointer. A zero size gives an
// empty copy, which RecordFrame then skips.
uint32_t ValuesBytes(const CFDesignerGraphNode* node)
{
    const DesignerClassRecord* r =
        node->buildRecord ? GetDesignerClass(node->buildRecord->classIndex) : nullptr;
    return r && node->values ? r->valuesSize : 0;
}

uint32_t LinkBytes(const CFDesignerGraphNode* node)
{
    const DesignerClassRecord* r =
        node->buildRecord ? GetDesignerClass(node->buildRecord->classIndex) : nullptr;
    return r ? r->linkValuesSize : 0;
}

// A null pointer or zero size gives an empty vector, and empty copies are never compared or
// recorded.
std::vector<uint8_t> Bytes(const void* p, uint32_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return p && n ? std::vector<uint8_t>(b, b + n) : std::vector<uint8_t>{};
}
} // namespace

void AnimGraphRecorder::Reset()
{
    mode = RECORDER_OFF;
    paused = 0;
    frames.clear();
    current = -1;
    changes.clear();
    lastSwitch = 0;
    m_copies.clear();
}

void AnimGraphRecorder::Prepare(const AnimPlaybackContext& context)
{
    // m_copies is indexed by graph and node exactly like context.graphs, and holds the baseline
    // that each recorded frame is diffed against. If Prepare has not run, RecordFrame's loops see
    // no copies and store no value changes.
    m_copies.assign(context.graphs.size(), {});
    for (size_t g = 0; g < context.graphs.size(); ++g)
    {
        const DesignerGraph& graph = context.graphs[g];
        m_copies[g].resize(graph.nodes.size());
        for (size_t n = 0; n < graph.nodes.size(); ++n)
        {
            const CFDesignerGraphNode* node = graph.nodes[n];
            if (!node)
                continue;
            NodeCopy& copy = m_copies[g][n];
            copy.values = Bytes(node->values, ValuesBytes(node));
            const uint32_t linkBytes = LinkBytes(node);
            for (uint32_t l = 0; l < node->links.count; ++l)
            {
                const DesignerLink* link = node->links.entries[l].link;
                // One entry is kept per link slot, even for a null link, so the index l matches in
                // RecordFrame and ReplayFrame.
                copy.links.push_back(link ? Bytes(link->values, linkBytes) : std::vector<uint8_t>{});
            }
        }
    }
}

void AnimGraphRecorder::RecordRootTransform(const ActorInstance* actor)
{
    if (!actor)
        return;
    // Before any frame has been recorded, the change is filed under frame 0.
    RecorderChange c{current < 0 ? 0u : static_cast<uint32_t>(current), RECORD_ROOT_TRANSFORM, {}};
    // The 48 bytes are three 16-byte blocks: position, orientation and scale, each four floats.
    // ReplayFrame restores them only when the size is exactly 48.
    c.data.resize(12 * sizeof(float));
    std::memcpy(c.data.data(), &actor->position, 4 * sizeof(float));
    std::memcpy(c.data.data() + 16, &actor->orientation, 4 * sizeof(float));
    std::memcpy(c.data.data() + 32, &actor->scale, 4 * sizeof(float));
    changes.push_back(std::move(c));
}

void AnimGraphRecorder::RecordFrame(const AnimPlaybackContext& context, const AnimRunContext& run, float step)
{
    // Once the cap is reached, no frame is appended, current stays on the last frame, and further
    // changes accumulate into it.
    if (frames.size() < kAnimRecorderMaxFrames)
    {
        frames.emplace_back();
        frames.back().step = step;
        current = static_cast<int32_t>(frames.size()) - 1;
    }
    if (current < 0)
        return;
    RecordedFrame& f = frames[static_cast<size_t>(current)];
    for (size_t g = 0; g < context.graphs.size() && g < m_copies.size(); ++g)
    {
        const DesignerGraph& graph = context.graphs[g];
        for (size_t n = 0; n < graph.nodes.size() && n < m_copies[g].size(); ++n)
        {
            CFDesignerGraphNode* node = graph.nodes[n];
            if (!node)
                continue;
            NodeCopy& copy = m_copies[g][n];
            // Only values that differ from the copy are stored. The copy is then updated, so each
            // frame holds what changed since the previous recording, as whole value blocks.
            if (!copy.values.empty() &&
                !node->ValuesEqual(copy.values.data(), static_cast<uint32_t>(copy.values.size())))
            {
                std::memcpy(copy.values.data(), node->values, copy.values.size());
                f.nodes.push_back({static_cast<uint32_t>(g), static_cast<uint32_t>(n), copy.values});
            }
            for (uint32_t l = 0; l < node->links.count && l < copy.links.size(); ++l)
            {
                DesignerLink* link = node->links.entries[l].link;
                std::vector<uint8_t>& bytes = copy.links[l];
                if (!link || bytes.empty() ||
                    link->LinkValuesEqual(bytes.data(), static_cast<uint32_t>(bytes.size())))
                    continue;
                std::memcpy(bytes.data(), link->values, bytes.size());
                f.links.push_back({static_cast<uint32_t>(g), static_cast<uint32_t>(n), l, bytes});
            }
        }
    }
    if (run.lists)
        for (const AnimEventName& e : run.lists->eventQueue)
            f.events.push_back(e);
    // The output switch is stored only when it changes. lastSwitch starts at 0, so an initial
    // value of 0 is never recorded.
    if (run.outputSwitch != lastSwitch)
    {
        lastSwitch = run.outputSwitch;
        changes.push_back({static_cast<uint32_t>(current), RECORD_OUTPUT_SWITCH, Bytes(&lastSwitch, 4)});
    }
}

void AnimGraphRecorder::BeginReplay()
{
    mode = RECORDER_REPLAYING;
    paused = 0;
    // Recorded frames and changes are kept. Replay starts at frame 0, or at -1 when nothing was
    // recorded.
    current = frames.empty() ? -1 : 0;
}

bool AnimGraphRecorder::ReplayFrame(AnimPlaybackContext& context, AnimRunContext& run, ActorInstance* actor,
                                    float& step)
{
    // The step is zeroed so that a false return leaves no stale step.
    step = 0.0f;
    if (paused || current < 0 || static_cast<size_t>(current) >= frames.size())
        return false;
    const RecordedFrame& f = frames[static_cast<size_t>(current)];
    if (run.lists)
        for (const AnimEventName& e : f.events)
            run.lists->Queue(e.text, kAnimFrameListLimit);
    for (const RecordedNodeChange& c : f.nodes)
        if (c.graph < context.graphs.size() && c.node < context.graphs[c.graph].nodes.size())
            if (CFDesignerGraphNode* node = context.graphs[c.graph].nodes[c.node])
                if (ValuesBytes(node) == c.values.size())
                    node->CopyValueBytes(c.values.data(), static_cast<uint32_t>(c.values.size()));
    for (const RecordedLinkChange& c : f.links)
        if (c.graph < context.graphs.size() && c.node < context.graphs[c.graph].nodes.size())
            if (CFDesignerGraphNode* node = context.graphs[c.graph].nodes[c.node])
                if (c.link < node->links.count && node->links.entries[c.link].link &&
                    LinkBytes(node) == c.values.size())
                    node->links.entries[c.link].link->CopyLinkValueBytes(
                        c.values.data(), static_cast<uint32_t>(c.values.size()));
    // The change list is scanned in full on every replayed frame, and only the entries filed under
    // this frame apply.
    for (const RecorderChange& c : changes)
    {
        if (c.frame != static_cast<uint32_t>(current))
            continue;
        if (c.kind == RECORD_OUTPUT_SWITCH && c.data.size() == 4)
            std::memcpy(&run.outputSwitch, c.data.data(), 4);
        else if (c.kind == RECORD_ROOT_TRANSFORM && actor && c.data.size() == 48)
        {
            std::memcpy(&actor->position, c.data.data(), 16);
            std::memcpy(&actor->orientation, c.data.data() + 16, 16);
            std::memcpy(&actor->scale, c.data.data() + 32, 16);
        }
    }
    step = f.step;
    ++current;
    // After the last frame, current becomes -1, so later calls return false until BeginReplay.
    if (static_cast<size_t>(current) >= frames.size())
        current = -1;
    return true;
}
