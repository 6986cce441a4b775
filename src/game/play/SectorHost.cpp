/*
 * Stores the single level host pointer and hands it back; it neither owns nor deletes it.
 */
#include "game/play/SectorHost.h"

namespace
{
SectorHost* g_host = nullptr;
} // namespace

SectorHost* GetSectorHost()
{
    return g_host;
}

void SetSectorHost(SectorHost* host)
{
    g_host = host;
}
