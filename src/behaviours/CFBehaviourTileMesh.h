// The tile mesh (kind 48): a list of tile objects, each with an entity class, activated and deactivated
// with their node. Main thread only.
#pragma once

#include <cstdint>

#include "world/CFBehaviour.h"

struct ClassFactoryEntry;

// A tile object, made by its entity class's factory; its class decides what activation does.
class TileObject
{
  public:
    virtual ~TileObject() = default;
    virtual void Activate(CFEntityClass* cls, CFMode_World* world, void* a, void* b) = 0;
    virtual void Deactivate(CFEntityClass* cls) = 0;
    virtual uint32_t ClassKey() const = 0;
};

struct TileMeshTile
{
    TileObject* object; // owned
    CFEntityClass* cls; // counted reference
};

class CFBehaviourTileMesh : public CFBehaviour
{
    KORVO_BEHAVIOUR_CLASS(CFBehaviour, "CFBehaviourTileMesh")

  public:
    explicit CFBehaviourTileMesh(CFWorldNode* node);
    // Releases every tile's class, destroys its object and frees the arrays.
    ~CFBehaviourTileMesh() override;

    // The record: a template class (dropped once the tiles are read), the tiles with their stored object
    // values and their own class records, then the groups of tile indices. A count beyond the data or an
    // index outside the tiles stops the world file with one log line.
    void Load(TokenStream* stream) override;
    // The own class; the registry's class of the first tile's key handed to every tile object; every
    // tile class not yet active.
    void Activate(CFMode_World* world, void* a, void* b) override;
    void Deactivate() override;

    // Takes ownership of the object and one reference on the class; false without memory.
    bool AddTile(TileObject* object, CFEntityClass* cls);

    int32_t tileCount = 0;
    TileMeshTile* tiles = nullptr;
    int32_t secondCount = 0;
    // Groups as pairs of words: the tile count, then the array of tile pointers (freed with the behaviour).
    void** secondPairs = nullptr;
    CFMode_World* activeWorld = nullptr;
    CFEntityClass* sharedClass = nullptr; // the class handed to the tile objects while active
};

ClassFactoryEntry* RegisterTileMeshBehaviourClass();
