// The stock services a test swaps in its own for: kept at the start and given back at the end.
#pragma once

#include "registry/stock/StockWorld.h"

// Keeps the installed stock services and clears them; installs them again when it goes.
class SavedStockWorld
{
  public:
    SavedStockWorld() : m_saved(GetStockWorld()) { ResetStockWorld(); }
    ~SavedStockWorld()
    {
        ResetStockWorld();
        InstallStockWorld(m_saved);
    }
    SavedStockWorld(const SavedStockWorld&) = delete;
    SavedStockWorld& operator=(const SavedStockWorld&) = delete;

  private:
    StockWorld m_saved;
};
