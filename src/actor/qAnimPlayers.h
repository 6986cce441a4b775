// The clip player and the anim-graph instance that actor resources drive. Until the graph runtime
// arrives they hold their owner only: advancing, evaluating and finishing change nothing.
#pragma once

struct ActorInstance;

class AnimClipPlayer
{
  public:
    explicit AnimClipPlayer(ActorInstance* actor) : m_actor(actor) {}
    void Advance(float) {}
    void Evaluate() {}
    void Finish() {}
    ActorInstance* Actor() const { return m_actor; }

  private:
    ActorInstance* m_actor;
};

class AnimGraphInstance
{
  public:
    AnimGraphInstance(ActorInstance* actor, const void* graph) : m_actor(actor), m_graph(graph) {}
    void Advance(float) {}
    void Evaluate() {}
    void Finish() {}
    ActorInstance* Actor() const { return m_actor; }
    const void* Graph() const { return m_graph; }

  private:
    ActorInstance* m_actor;
    const void* m_graph;
};
