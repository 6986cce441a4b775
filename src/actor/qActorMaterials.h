// Batch materials and animated textures of an actor model, and the small look-ups of the draws.
#pragma once

#include <cstdint>

struct ActorModel;
struct IndexBuffer;
struct QkResourceRecord;
struct ShaderConstantHandle;
struct ShaderRecord;
struct TextureHandle;
struct VertexBuffer;

// One material of a collected list and the groups that use it (32 solid, 64 colour-keyed, 128 alpha).
struct ActorMaterialEntry
{
    QkResourceRecord* material;
    uint32_t groupBits;
};

// Adds the model's distinct batch materials to list (capacity entries, count of them used) and answers the
// new count. The group bits of the first capacity entries are cleared first.
uint32_t qActorCollectMaterials(const ActorModel* model, ActorMaterialEntry* list, uint32_t capacity,
                                uint32_t count, uint32_t groupBits);
// The same into a 32-entry list; answers the count and the first material (or null).
uint32_t qActorFirstMaterial(const ActorModel* model, QkResourceRecord** first);
// Sets the frame (or the time) of every batch texture with more than one frame; answers whether any changed.
int qActorSetTextureFrame(const ActorModel* model, int32_t frame, int withMaterials);
int qActorSetTextureTime(const ActorModel* model, int32_t time, int withMaterials);

// Texture by name hash: current language, then localised, then the stock white texture; null for hash 0.
QkResourceRecord* qFindTextureByHash(uint32_t hash);
// The shader's constant for the name hash of a text.
void qFindShaderConstant(ShaderConstantHandle* out, const ShaderRecord* shader, const char* name);
void qClearConstantHandle(ShaderConstantHandle* handle);
// Commits the current vertex shader's constants when marked, then one indexed draw of the bound buffers.
int qActorDrawIndexed(uint32_t type, uint32_t minIndex, uint32_t vertexCount, uint32_t firstIndex,
                      uint32_t primitiveCount);
