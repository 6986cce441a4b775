/*
 * Implements SectorLoader on top of one SectorListener. Configure records the names and owner,
 * Open starts the world load, and Attach polls for arrival. Merge resolves the package's
 * cross-references into the owner's world, and Close releases the package. The state, the failure
 * check and the merged sectors are all read from the listener's fields.
 */
#include "game/level/WorldSectorLoader.h"

#include "world/CFMode_World.h"

WorldSectorLoader::~WorldSectorLoader()
{
    m_listener.Close();
}

void WorldSectorLoader::Configure(const char* sectorName, const char* packagePath, CFMode_World* owner)
{
    m_listener.Initialise(sectorName, packagePath, 0, nullptr, nullptr);
    m_owner = owner;
}

void WorldSectorLoader::Open()
{
    // The package is loaded under the owner's own owner; without an owner it gets null.
    m_listener.LoadWorld(m_owner ? m_owner->owner : nullptr);
}

bool WorldSectorLoader::Attach()
{
    return m_listener.Attach() != 0;
}

void WorldSectorLoader::Merge()
{
    m_listener.ResolveCrossReferences(m_owner);
}

void WorldSectorLoader::Close()
{
    m_listener.Close();
}

bool WorldSectorLoader::Failed() const
{
    // Failure is reported only while the request is pending and the listener's world reports load
    // state 2.
    return m_listener.state == SectorListener::STATE_REQUESTED && m_listener.world &&
           m_listener.world->loadState == 2;
}

int32_t WorldSectorLoader::MergedCount() const
{
    // Zero until the listener has resolved, so sectors are hidden only after Merge.
    return m_listener.state == SectorListener::STATE_RESOLVED ? m_listener.attachedCount : 0;
}

Sector* WorldSectorLoader::MergedSector(int32_t index) const
{
    // The index is bounded both by the merged count and by the listener's array size.
    return index >= 0 && index < MergedCount() && index < SectorListener::kMaxSectors
               ? m_listener.attached[index]
               : nullptr;
}

SectorLoader* WorldSectorLoader::Create()
{
    return new WorldSectorLoader();
}
