// Populator lists: entries that menu items put into their display overlays by index, texts from string
// tables or textures. Each list lives in a framework pool and is owned by its populator node behaviour.
#pragma once

#include <cstdint>

#include "framework/events/PoolVector.h"

class CFBehaviour;
class CFStringTableResource;
class CFTextureResource;

class COverlayPopulator
{
  public:
    COverlayPopulator() = default;
    COverlayPopulator(const COverlayPopulator&) = delete;
    COverlayPopulator& operator=(const COverlayPopulator&) = delete;
    virtual ~COverlayPopulator() = default;
    // Puts entry index into the overlay; 0 (and no change) for an overlay of the wrong kind or an index
    // outside the list, else 1.
    virtual int32_t Populate(CFBehaviour* overlay, uint32_t index) = 0;
    virtual uint32_t GetCount() = 0;
    // Grows the entry array to at least n entries (never shrinks); false when memory runs out.
    virtual bool Reserve(uint32_t n) = 0;
    // Empties the list, keeping its storage.
    virtual void Clear() = 0;
};

struct OverlayStringEntry
{
    CFStringTableResource* table; // null when no table was found; the overlay then shows no text
    uint32_t id;
};

class COverlayPopulatorString : public COverlayPopulator
{
  public:
    explicit COverlayPopulatorString(int32_t pool);
    ~COverlayPopulatorString() override;
    // The overlay must be a string overlay (key 2).
    int32_t Populate(CFBehaviour* overlay, uint32_t index) override;
    uint32_t GetCount() override { return entries.Count(); }
    bool Reserve(uint32_t n) override;
    void Clear() override;
    // Holds one reference of the table while the entry exists.
    bool Append(CFStringTableResource* table, uint32_t id);

    PoolVector<OverlayStringEntry> entries;
};

class COverlayPopulatorTexture : public COverlayPopulator
{
  public:
    explicit COverlayPopulatorTexture(int32_t pool);
    ~COverlayPopulatorTexture() override;
    // The overlay must be a texture overlay (key 1); the overlay takes its own reference.
    int32_t Populate(CFBehaviour* overlay, uint32_t index) override;
    uint32_t GetCount() override { return entries.Count(); }
    bool Reserve(uint32_t n) override;
    void Clear() override;
    bool Append(CFTextureResource* texture);

    PoolVector<CFTextureResource*> entries;
};
