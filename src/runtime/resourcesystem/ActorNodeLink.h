// A small counted object that follows one node of an actor resource: the node's matrix in the frame of
// the actor's owner, or the owner's own matrix when no node is named.
#pragma once

#include <cstdint>

#include "kernel/qmTypes.h"

class CFActorResource;
struct NodeInstance;

enum : uint32_t
{
    NODE_LINK_SCALED = 0x1, // the last matrix was scaled
};

class ActorNodeLink
{
  public:
    ActorNodeLink() = default;
    ~ActorNodeLink();
    ActorNodeLink(const ActorNodeLink&) = delete;
    ActorNodeLink& operator=(const ActorNodeLink&) = delete;

    void AddRef() { ++m_refs; }
    void Release(); // deletes at 0

    // Follows nodeHash of actor (0: the actor's owner itself); holds a reference on the actor.
    void Attach(CFActorResource* actor, uint32_t nodeHash);
    void Detach();
    // The followed matrix, the node found again whenever the actor's model changed. False when detached.
    bool Update(Matrix44* out);

    CFActorResource* Actor() const { return m_actor; }
    uint32_t NodeHash() const { return m_nodeHash; }
    NodeInstance* CachedNode() const { return m_node; }

    uint32_t m_flags = 0;
    float m_unitScale[3] = {1.0f, 1.0f, 1.0f};
    uint32_t m_serial = 0;

  private:
    int32_t m_refs = 1;
    CFActorResource* m_actor = nullptr;
    uint32_t m_nodeHash = 0;
    NodeInstance* m_node = nullptr;
    uint32_t m_modelSerial = 0;
};
