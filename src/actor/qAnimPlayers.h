// The clip player and the anim-graph instance that actor resources drive. Until the graph runtime
// arrives they hold their owner and what they were handed only: advancing, evaluating and finishing
// change no pose.
#pragma once

#include <cstdint>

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

class AnimClipPlayer
{
  public:
    explicit AnimClipPlayer(ActorInstance* actor) : m_actor(actor) {}
    void Advance(float seconds) { m_advanced += seconds; }
    void Evaluate() {}
    void Finish() {}
    ActorInstance* Actor() const { return m_actor; }

    // The actor's instance and default clip, handed over when its animations are attached.
    void Attach(ActorInstance* actor, const uint8_t* defaultClip)
    {
        m_actor = actor;
        m_default = defaultClip;
    }
    void Play(const AnimClipRequest& request)
    {
        m_current = request;
        m_playing = true;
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
};

class AnimGraphInstance
{
  public:
    AnimGraphInstance(ActorInstance* actor, const void* graph) : m_actor(actor), m_graph(graph) {}
    void Advance(float seconds) { m_advanced += seconds; }
    void Evaluate() {}
    void Finish() {}
    ActorInstance* Actor() const { return m_actor; }
    const void* Graph() const { return m_graph; }
    void Attach(ActorInstance* actor) { m_actor = actor; }
    float Advanced() const { return m_advanced; }

  private:
    ActorInstance* m_actor;
    const void* m_graph;
    float m_advanced = 0.0f;
};
