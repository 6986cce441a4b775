// The clip player and the anim-graph driver seam that actor resources drive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ActorInstance;

// A play request as the clip player is handed it (mode 3: from an actor's request).
struct AnimClipRequest
{
    const uint8_t* anim = nullptr;
    int mode = 0;
    uint32_t flags = 0;
    float blend = 0.0f;
    float speed = 1.0f;
    int32_t startKey = -1;
};

// Plays a request's clip into the actor; the animation graph module installs the factory.
class AnimClipPlayback
{
  public:
    virtual ~AnimClipPlayback() = default;
    virtual void Start(const AnimClipRequest& request, ActorInstance* actor) = 0;
    // Moves the clip on by seconds and writes its pose into the actor.
    virtual void Step(float seconds, ActorInstance* actor) = 0;
};
using AnimClipPlaybackFactory = AnimClipPlayback* (*)();
void qSetAnimClipPlaybackFactory(AnimClipPlaybackFactory factory);
// Null without an installed factory.
AnimClipPlayback* qCreateAnimClipPlayback();

// The clip player: the request's clip on one play state (mode 2 loops, others play once; the speed; the
// start key as the start phase), sampled into the actor each advance. The blend time is kept, not applied.
class AnimClipPlayer
{
  public:
    explicit AnimClipPlayer(ActorInstance* actor) : m_actor(actor) {}
    void Advance(float seconds)
    {
        m_advanced += seconds;
        if (m_playing && m_playback && m_actor)
            m_playback->Step(seconds, m_actor);
    }
    void Evaluate() {}
    void Finish() {}
    ActorInstance* Actor() const { return m_actor; }

    // The actor's instance and default clip, handed over when its animations are attached.
    void Attach(ActorInstance* actor, const uint8_t* defaultClip)
    {
        m_actor = actor;
        m_default = defaultClip;
        if (m_playing && m_playback && actor)
            m_playback->Start(m_current, actor);
    }
    void Play(const AnimClipRequest& request)
    {
        m_current = request;
        m_playing = true;
        if (!m_playback)
            m_playback.reset(qCreateAnimClipPlayback());
        if (m_playback)
            m_playback->Start(request, m_actor);
    }
    void Stop() { m_playing = false; }
    bool Playing() const { return m_playing; }
    const AnimClipRequest& Current() const { return m_current; }
    const uint8_t* DefaultClip() const { return m_default; }
    float Advanced() const { return m_advanced; }

  private:
    ActorInstance* m_actor;
    const uint8_t* m_default = nullptr;
    AnimClipRequest m_current;
    bool m_playing = false;
    float m_advanced = 0.0f;
    std::unique_ptr<AnimClipPlayback> m_playback;
};

// The seam through which actor resources drive an animation graph: the animation graph module installs a
// factory whose drivers run a graph instance; without one, drivers only keep their actor and the time.
struct IkChain;

class AnimGraphDriver
{
  public:
    AnimGraphDriver() = default;
    virtual ~AnimGraphDriver() = default;
    AnimGraphDriver(const AnimGraphDriver&) = delete;
    AnimGraphDriver& operator=(const AnimGraphDriver&) = delete;

    // The model instance handed over whenever the actor binds (null when it lets go).
    virtual void Attach(ActorInstance* actor) { m_actor = actor; }
    // One frame of seconds: the graph is updated by seconds x 60 frames, then evaluated and its pose output.
    void Advance(float seconds)
    {
        m_advanced += seconds;
        Drive(seconds * 60.0f);
    }
    virtual void QueueEvent(const char*) {}
    // Starts the graph of the type-22 resource with that handle (record: the frame recorder on) with the
    // pool sizes last given; false when it did not start. The plain driver runs no graph.
    virtual bool StartGraph(uint32_t, bool) { return false; }
    virtual void StopGraph() {}
    // Playback node capacity, node block size and clip table reserve for the next start.
    virtual void SetPoolSizes(uint32_t, uint32_t, uint32_t) {}
    virtual bool GraphStarted() const { return false; }
    // Name bindings of the started graph (main thread): entry k of names goes to the last use whose graph
    // has a node of that name. The modifier node bound at k is switched on (its target word raised) or off;
    // the head look-at node bound at k is given its target and the bones it turns (the names are copied).
    // False when k binds no node of that kind; the plain driver binds nothing.
    virtual void BindNames(uint32_t, const char* const*) {}
    virtual bool EnableModifier(int32_t, bool) { return false; }
    virtual bool SetLookAt(int32_t, const float*, const char* const*, uint32_t) { return false; }
    // The foot IK node bound at k takes the requests (as many as its list holds; the others are dropped) and
    // is switched on when there are any, off when there are none.
    virtual bool SetFootIkRequests(int32_t, const IkChain*, uint32_t) { return false; }
    // The variable bound at k: a parametric node's parameter, a plain switcher's child index. False when k
    // binds no such node; reading one gives 0.
    virtual bool SetVariable(int32_t, float) { return false; }
    virtual float Variable(int32_t) const { return 0.0f; }
    // The name hash of the current state of the state machine bound at k; 0 without one.
    virtual uint32_t CurrentState(int32_t) const { return 0; }
    // The state machine bound at k goes to the state of that name hash at its next decision.
    virtual bool RequestState(int32_t, uint32_t) { return false; }
    // The parametric blender bound at k takes count key ranges {start, end}, one per link in order.
    virtual bool SetBlendRanges(int32_t, uint32_t, const float (*)[2]) { return false; }
    // Graph operations: attach a graph at, or detach it from, the named reference node; add or remove a
    // named instance of a graph resource (type 22). The plain driver runs no graph: it records what it is
    // handed until a graph instance takes its place.
    struct GraphCall
    {
        enum Kind : uint8_t
        {
            ATTACH,
            DETACH,
            CREATE,
            DESTROY,
        } kind;
        uint32_t graph;
        uint32_t value;
        std::string name;
    };
    virtual void AttachGraph(uint32_t graph, uint32_t value, const char* referenceNode)
    {
        Record(GraphCall::ATTACH, graph, value, referenceNode);
    }
    virtual void DetachGraph(uint32_t graph, uint32_t value, const char* referenceNode)
    {
        Record(GraphCall::DETACH, graph, value, referenceNode);
    }
    virtual void CreateInstance(uint32_t graph, const char* name)
    {
        Record(GraphCall::CREATE, graph, 0, name);
    }
    virtual void DestroyInstance(uint32_t graph, const char* name)
    {
        Record(GraphCall::DESTROY, graph, 0, name);
    }
    const std::vector<GraphCall>& RecordedCalls() const { return m_calls; }
    ActorInstance* Actor() const { return m_actor; }
    float Advanced() const { return m_advanced; }

  protected:
    virtual void Drive(float) {}
    ActorInstance* m_actor = nullptr;

  private:
    void Record(GraphCall::Kind kind, uint32_t graph, uint32_t value, const char* name)
    {
        m_calls.push_back({kind, graph, value, name ? name : ""});
    }
    float m_advanced = 0.0f;
    std::vector<GraphCall> m_calls;
};

using AnimGraphDriverFactory = AnimGraphDriver* (*)();
// Installed by the animation graph module at start-up; null restores the plain driver.
void qSetAnimGraphDriverFactory(AnimGraphDriverFactory factory);
// A new driver from the installed factory (a plain one without it); never null.
AnimGraphDriver* qCreateAnimGraphDriver();
