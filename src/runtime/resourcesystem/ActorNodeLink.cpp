// Node links: an actor held by reference, its node looked up again when the actor's serial moves on.
#include "runtime/resourcesystem/ActorNodeLink.h"

#include "runtime/resourcesystem/CFActorResource.h"

ActorNodeLink::~ActorNodeLink()
{
    Detach();
}

void ActorNodeLink::Release()
{
    if (--m_refs <= 0)
        delete this;
}

void ActorNodeLink::Attach(CFActorResource* actor, uint32_t nodeHash)
{
    if (actor)
        actor->AddRef();
    Detach();
    m_actor = actor;
    m_nodeHash = nodeHash;
    m_node = nullptr;
    m_modelSerial = actor ? actor->m_serial + 1 : 0; // differs: the first update looks the node up
}

void ActorNodeLink::Detach()
{
    if (m_actor)
        m_actor->Release();
    m_actor = nullptr;
    m_node = nullptr;
}

bool ActorNodeLink::Update(Matrix44* out)
{
    if (!m_actor || !out)
        return false;
    const int scaled = CFActorResource::GetNodeMatrix(m_actor, &m_node, m_nodeHash, &m_modelSerial, out);
    m_flags = scaled ? (m_flags | NODE_LINK_SCALED) : (m_flags & ~NODE_LINK_SCALED);
    ++m_serial;
    return true;
}
