/*
 * Keeps one loader and one reference count per sector slot. AcquireForGame maps a game to its
 * slot, and the first acquire configures and opens the loader. Update polls AllLoaded, then
 * ActivateLoaded merges the sectors. Release decrements the count, and Reset drops all counts and
 * closes every loader that is not idle. The owner world and the clock are shared by every slot.
 */
#include "game/level/SectorSet.h"

#include "game/level/SectorHide.h"
#include "game/level/WorldSectorLoader.h"
#include "kernel/qkTimer.h"
#include "kernel/services/qkLog.h"

namespace
{
constexpr uint32_t kSectorSetLogChannel = 255;
constexpr float kLoadWaitLogMs = 10000.0f;
} // namespace

SectorSet::SectorSet(SectorLoaderFactory factory)
{
    // Each slot gets its own loader; a factory returning null leaves that slot unused, since every
    // method skips null loaders.
    for (SectorLoader*& loader : m_loaders)
        loader = factory ? factory() : WorldSectorLoader::Create();
}

SectorSet::~SectorSet()
{
    Reset();
    for (int32_t i = kSectorCount - 1; i >= 0; --i)
    {
        delete m_loaders[i];
        m_loaders[i] = nullptr;
    }
}

float SectorSet::Now() const
{
    // A set clock replaces the kernel ticks, so the 10-second wait can be measured on another
    // clock.
    return m_clock ? m_clock() : qkTicksToMilliseconds(qkGetTicks());
}

void SectorSet::SetOwner(CFMode_World* owner)
{
    // Switching from one owner to another closes everything opened for the old one.
    if (m_owner)
        Reset();
    m_owner = owner;
}

void SectorSet::AcquireForGame(int32_t gameId)
{
    const int32_t index = SectorForGame(gameId);
    const SectorTableEntry* entry = SectorEntry(index);
    // A game with no sector maps to kNoSector, which SectorEntry rejects, so such a game is
    // ignored.
    if (!entry || !m_loaders[index])
        return;
    // Example: games 3 and 6 share slot 2. The first acquire opens the loader and the count
    // becomes 1; the second only raises the count to 2.
    if (m_counts[index] == 0)
    {
        m_loaders[index]->Configure(entry->sectorName, entry->packagePath, m_owner);
        m_loaders[index]->Open();
        m_openedAt[index] = Now();
        m_waitLogged[index] = false;
    }
    ++m_counts[index];
}

void SectorSet::ReleaseForGame(int32_t gameId)
{
    const int32_t index = SectorForGame(gameId);
    if (!SectorEntry(index) || !m_loaders[index])
        return;
    // Continuing the example: releasing 6 leaves count 1, and releasing 3 then zeroes it. A
    // release at count 0 or 1 sets the count to 0.
    if (m_counts[index] >= 2)
    {
        --m_counts[index];
        return;
    }
    m_counts[index] = 0;
    // A loader not yet merged stays open after its last release until the next Reset.
    if (m_loaders[index]->State() == SectorLoader::STATE_MERGED)
        m_loaders[index]->Close();
}

bool SectorSet::AllLoaded()
{
    bool all = true;
    for (int32_t i = 0; i < kSectorCount; ++i)
    {
        // Slots with no count or no loader are skipped; every other slot's Attach is polled on
        // each call.
        if (m_counts[i] <= 0 || !m_loaders[i] || m_loaders[i]->Attach())
            continue;
        all = false;
        // Logged once per open, when 10000 ms have passed since Open; the level keeps waiting.
        if (!m_waitLogged[i] && Now() - m_openedAt[i] >= kLoadWaitLogMs)
        {
            m_waitLogged[i] = true;
            qkLogPrint(QK_LOG_PLAIN, 0, kSectorSetLogChannel, "sector %s still loading\n",
                       SectorEntry(i)->sectorName);
        }
    }
    return all;
}

bool SectorSet::AnyLoading()
{
    for (int32_t i = 0; i < kSectorCount; ++i)
        if (m_counts[i] > 0 && m_loaders[i] && !m_loaders[i]->Attach() && !m_loaders[i]->Failed())
            return true;
    return false;
}

void SectorSet::ActivateLoaded()
{
    for (int32_t i = 0; i < kSectorCount; ++i)
    {
        SectorLoader* loader = m_loaders[i];
        // Slots that are already merged are skipped, so a second call only merges newly arrived
        // sectors.
        if (m_counts[i] <= 0 || !loader || loader->State() == SectorLoader::STATE_MERGED)
            continue;
        loader->Merge();
        for (int32_t s = 0; s < loader->MergedCount(); ++s)
            HideSectorNodes(loader->MergedSector(s));
    }
}

void SectorSet::Reset()
{
    for (int32_t i = 0; i < kSectorCount; ++i)
    {
        m_counts[i] = 0;
        // Counts drop even for slots whose loader is idle; only non-idle loaders are closed.
        if (m_loaders[i] && m_loaders[i]->State() != SectorLoader::STATE_IDLE)
            m_loaders[i]->Close();
    }
}

int32_t SectorSet::Count(int32_t index) const
{
    return index >= 0 && index < kSectorCount ? m_counts[index] : 0;
}

SectorLoader* SectorSet::Loader(int32_t index) const
{
    return index >= 0 && index < kSectorCount ? m_loaders[index] : nullptr;
}
