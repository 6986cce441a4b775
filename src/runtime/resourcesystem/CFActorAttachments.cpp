// Actor node attachments: records that follow a node of the actor's model instance by name hash.
#include "actor/qActorInstance.h"
#include "actor/qActorNodes.h"
#include "runtime/resourcesystem/CFActorResource.h"

CFActorResource::NodeAttachment* CFActorResource::AddNodeAttachment(uint32_t nodeHash)
{
    auto record = std::make_unique<NodeAttachment>();
    record->nodeHash = nodeHash;
    if (m_instance && m_instance->nodes)
        record->node = qActorFindNodeByHash(m_instance->nodes, nodeHash);
    m_attachments.push_back(std::move(record));
    return m_attachments.back().get();
}

void CFActorResource::ResolveNodeAttachments()
{
    NodeInstance* nodes = m_instance ? m_instance->nodes : nullptr;
    for (const std::unique_ptr<NodeAttachment>& a : m_attachments)
        a->node = nodes ? qActorFindNodeByHash(nodes, a->nodeHash) : nullptr;
}
