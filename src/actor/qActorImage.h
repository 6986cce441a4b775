// Actor images (resource type 1): the view over the stored bytes, the stored field offsets and readers.
// The image keeps its stored bytes; links stay byte offsets from the image start and are followed
// through the view. The fix-up checks every link once (qActorCheckImage), so readers trust them.
#pragma once

#include "kernel/qkByteOrder.h"
#include "kernel/qmTypes.h"

#include <bit>
#include <cstdint>

// ActorModel header fields.
enum : uint32_t
{
    QA_MODEL_KIND = 6,
    QA_MODEL_NAME_TEXT = 28,
    QA_MODEL_LOD_COUNT = 50,
    QA_MODEL_SKIN_COUNT = 51,
    QA_MODEL_SKINS = 52,
    QA_MODEL_ROOT = 56,
    QA_MODEL_FLAGS = 60,
    QA_MODEL_ANIMS = 76,
    QA_MODEL_ANIM_COUNT = 80,
    QA_MODEL_FADE_DISTANCE = 84,
    QA_MODEL_BOX = 88,
    QA_MODEL_BONE_SLOTS = 112,
    QA_MODEL_TEXT_POOL = 116,
    QA_MODEL_INSTANCES = 120, // the instance table, 0 when the model is not instanced
    QA_MODEL_LINK_124 = 124,
    QA_MODEL_NODE_TABLE = 132,
    QA_MODEL_NODE_COUNT = 137,
    QA_MODEL_LOD_STEP = 140,
    QA_MODEL_BASE_POSES = 144,
    QA_MODEL_FADE_NEAR = 148,
    QA_MODEL_FADE_FAR = 152,
    QA_MODEL_FADE_RECIPROCAL = 156,
    QA_MODEL_FADE_FACTOR = 160,
    QA_MODEL_SIZE = 164,
};

// Model flags (+60).
enum : uint32_t
{
    QA_MF_SOFT_SKIN = 0x1,
    QA_MF_SINGLE_TEXTURE = 0x10,
    QA_MF_SOLID_PRIMS = 0x20,
    QA_MF_CKEY_PRIMS = 0x40,
    QA_MF_ALPHA_PRIMS = 0x80,
    QA_MF_NO_TEXTURE = 0x200,
    QA_MF_WRAP_STATES = 0x400,
    QA_MF_VERTEX_DATA = 0x2000,
    QA_MF_LIGHT_MAPPED = 0x4000,
    QA_MF_SHARED_BUFFERS = 0x40000,
    QA_MF_CUSTOM_DRAW = 0x80000,
    QA_MF_NO_BONE_UPLOAD = 0x200000,
    QA_MF_WRITABLE_VERTICES = 0x400000,
    QA_MF_WRITABLE_INDICES = 0x800000,
    QA_MF_EVENTS = 0x1000000,
    QA_MF_DISTANCE_FADE = 0x2000000,
    QA_MF_POSITION_ONLY = 0x4000000,
};

// ActorModelNode fields (the key ranges of the node's channels lie at its start).
enum : uint32_t
{
    QA_NODE_POS_OFFSET = 0,
    QA_NODE_POS_FLAGS = 14,
    QA_NODE_POS_STEP = 16,
    QA_NODE_ORIENT_OFFSET = 32,
    QA_NODE_ORIENT_STEP = 48,
    QA_NODE_ORIENT_FLAGS = 66,
    QA_NODE_SCALE_OFFSET = 80,
    QA_NODE_SCALE_FLAGS = 94,
    QA_NODE_SCALE_STEP = 96,
    QA_NODE_AUX = 112, // record whose first word links the float-track ranges
    QA_NODE_FLOAT_SET = 116,
    QA_NODE_RADIUS_FACTOR = 120,
    QA_NODE_FLAGS = 124,
    QA_NODE_KIND = 128,
    QA_NODE_INDEX = 132,
    QA_NODE_NAME_HASH = 136,
    QA_NODE_EVENT_COUNT = 140,
    QA_NODE_INVERSE_BIND = 144,
    QA_NODE_LINKS_160 = 160, // four links, kinds 2, 5, 6
    QA_NODE_MESHES = 176,
    QA_NODE_MESH_LEVELS = 180,
    QA_NODE_MESH_ENTRIES = 184,
    QA_NODE_LINK_188 = 188,
    QA_NODE_BONE_SLOT = 208,
    QA_NODE_NEXT = 224,
    QA_NODE_LINK_228 = 228,
    QA_NODE_LINK_232 = 232,
    QA_NODE_CHILD = 236,
    QA_NODE_EVENTS = 240,
    QA_NODE_MORPH = 244,
    QA_NODE_PATCHES = 248,
    QA_NODE_LINK_256 = 256,
    QA_NODE_WORD_260 = 260,
    QA_NODE_SIZE = 264,
};

// The vertex formats of the shadow volumes: a mesh's and a soft skin's.
constexpr uint32_t QA_SHADOW_FORMAT_MESH = 32;
constexpr uint32_t QA_SHADOW_FORMAT_SKIN = 33;

// Node kinds (+128).
enum : uint8_t
{
    QA_KIND_BONE = 1,
    QA_KIND_MESH = 2,
    QA_KIND_EMPTY = 3,
    QA_KIND_OTHER = 4,
    QA_KIND_PATCH = 5,
    QA_KIND_PATCH_MESH = 6,
};

// Node flags stored at +124 (also the node instances' key bits).
enum : uint32_t
{
    QA_NF_POS_KEYS = 0x1,
    QA_NF_ORIENT_KEYS = 0x2,
    QA_NF_SCALE_KEYS = 0x4,
    QA_NF_FLOAT_KEYS = 0x8,
    QA_NF_NO_UPDATE = 0x20,
};

// The instance table: {count, stride = 64 + 4 x slots, slots (the model's mesh count), records}; each record
// a 4x4 row-form matrix relative to the model root, then slots mesh offsets (0 none; slot m is mesh m's
// caster slot).
enum : uint32_t
{
    QA_INSTANCE_COUNT = 0,
    QA_INSTANCE_STRIDE = 4,
    QA_INSTANCE_SLOTS = 8,
    QA_INSTANCE_RECORDS = 12,
    QA_INSTANCE_TABLE_SIZE = 16,
    QA_INSTANCE_MATRIX_SIZE = 64,
};

// ActorMesh (112 bytes) and SoftSkin records.
enum : uint32_t
{
    QA_MESH_VERTEX_COUNT = 0,
    QA_MESH_VERTICES = 4,
    QA_MESH_BATCH_COUNT = 8,
    QA_MESH_BATCHES = 12,
    QA_MESH_PRIMS = 16,
    QA_MESH_GROUP_SOLID = 20,
    QA_MESH_GROUP_CKEY = 24,
    QA_MESH_GROUP_ALPHA = 28,
    QA_MESH_FIRST_CKEY = 32,
    QA_MESH_FIRST_ALPHA = 36,
    QA_MESH_LINK_48 = 48,
    QA_MESH_FLAGS = 64,
    QA_MESH_INDEX_COUNT = 68,
    QA_MESH_INDICES = 72,
    QA_MESH_SHADOW = 76,
    QA_MESH_FORMAT_HASH = 96,
    QA_MESH_STOCK_FORMAT = 100,
    QA_MESH_SIZE = 112,
    QA_MESH_PRIM_SIZE = 24,

    QA_SKIN_UNIFORM_WRAP = 52,
    QA_SKIN_MORPH = 64,
    QA_SKIN_PATCHES = 68,
    QA_SKIN_INDEX_COUNT = 80,
    QA_SKIN_INDICES = 84,
    QA_SKIN_SHADOW = 88,
    QA_SKIN_EXTRA = 92,
    QA_SKIN_FORMAT_HASH = 96,
    QA_SKIN_SIZE = 100,
    QA_SKIN_PRIM_SIZE = 84,
    QA_SKIN_PRIM_SLOT_COUNT = 4,
    QA_SKIN_PRIM_SLOTS = 8,
    QA_SKIN_PRIM_MAX_SLOTS = 60,

    QA_BATCH_PRIM_COUNT = 8,
    QA_BATCH_TEXTURE_COUNT = 10,
    QA_BATCH_UNIFORM_WRAP = 11,
    QA_BATCH_MATERIAL = 12,
    QA_BATCH_TEXTURES = 16,
    QA_BATCH_SIZE = 48,

    QA_SHADOW_VERTICES = 0,
    QA_SHADOW_INDICES = 4,
    QA_SHADOW_VERTEX_COUNT = 8,
    QA_SHADOW_INDEX_COUNT = 12,
    QA_SHADOW_PRIMS = 16, // soft-skin form only
    QA_SHADOW_PRIM_COUNT = 20,
    QA_SHADOW_PRIM_SIZE = 76,
};

// Mesh flags (+64).
enum : uint32_t
{
    QA_MESHF_WRAP = 0x1,
    QA_MESHF_ONE_TEXTURE = 0x2,
    QA_MESHF_NO_TEXTURE = 0x4,
};

// ActorAnim, AnimTrackSet, float tracks, morph-weight tracks and action events.
enum : uint32_t
{
    QA_ANIM_NAME_HASH = 0,
    QA_ANIM_START = 4,
    QA_ANIM_END = 8,
    QA_ANIM_KEY_RATE = 12,
    QA_ANIM_GROUP_HASH = 24,
    QA_ANIM_VARIANT = 28,
    QA_ANIM_VARIANTS = 29,
    QA_ANIM_FLAGS = 30, // uint16
    QA_ANIM_SET_COUNT = 32,
    QA_ANIM_FLOAT_SET_COUNT = 36,
    QA_ANIM_EXTRA_COUNT = 40,
    QA_ANIM_SETS = 44,
    QA_ANIM_FLOAT_SETS = 48,
    QA_ANIM_EXTRA = 52,
    QA_ANIM_LINK_56 = 56,
    QA_ANIM_INDEX = 60,
    QA_ANIM_SIZE = 64,

    QA_SET_POS_COUNT = 0,
    QA_SET_SCALE_COUNT = 2,
    QA_SET_ORIENT_COUNT = 4,
    QA_SET_SMOOTH = 6,
    QA_SET_POS_KEYS = 8,
    QA_SET_SCALE_KEYS = 12,
    QA_SET_ORIENT_KEYS = 16,
    QA_SET_BASE = 20,
    QA_SET_SIZE = 36,

    QA_FLOATSET_TRACKS = 0,
    QA_FLOATSET_COUNT = 4,
    QA_FLOATSET_SIZE = 8,
    QA_FLOATTRACK_KEYS = 0,
    QA_FLOATTRACK_COUNT = 4,
    QA_FLOATTRACK_SIZE = 8,
    QA_FLOATRANGE_SIZE = 16,

    QA_MORPH_FLAGS = 8,
    QA_MORPH_OFFSET = 32,
    QA_MORPH_KEY_COUNT = 44,
    QA_MORPH_STEP = 48,
    QA_MORPH_KEYS = 60,
    QA_MORPH_SIZE = 64,
    QA_MORPH_KEY_SIZE = 12,

    QA_EVENT_FRAME = 8,
    QA_EVENT_TEXT = 16,
    QA_EVENT_KIND = 20,
    QA_EVENT_ENABLED = 21,
    QA_EVENT_SIZE = 24,

    QA_BASE_POSE_SIZE = 48,
};

// Animation flags (+30).
enum : uint16_t
{
    QA_AF_EVENTS = 0x2,
    QA_AF_ADDITIVE = 0x4,
    QA_AF_REPEATED_FRAMES = 0x8,
};

// Morph-weight track flags (+8).
enum : uint8_t
{
    QA_MORPHF_MORPHED = 0x2,
    QA_MORPHF_SMOOTH = 0x8,
};

// Little-endian field reads of a record inside the image.
inline uint8_t qaU8(const uint8_t* record, uint32_t field)
{
    return record[field];
}
inline uint16_t qaU16(const uint8_t* record, uint32_t field)
{
    return qkLoadU16(record + field);
}
inline uint32_t qaU32(const uint8_t* record, uint32_t field)
{
    return qkLoadU32(record + field);
}
inline int32_t qaI32(const uint8_t* record, uint32_t field)
{
    return int32_t(qkLoadU32(record + field));
}
inline float qaF32(const uint8_t* record, uint32_t field)
{
    return std::bit_cast<float>(qkLoadU32(record + field));
}
inline void qaSetU32(uint8_t* record, uint32_t field, uint32_t value)
{
    qkStoreU32(record + field, value);
}
inline void qaSetF32(uint8_t* record, uint32_t field, float value)
{
    qkStoreU32(record + field, std::bit_cast<uint32_t>(value));
}
inline void qaSetU16(uint8_t* record, uint32_t field, uint16_t value)
{
    record[field] = uint8_t(value);
    record[field + 1] = uint8_t(value >> 8);
}

// One actor image: its bytes and size. A stored offset of 0 (or one outside the image) reads as null.
struct ActorImage
{
    uint8_t* base = nullptr;
    uint32_t size = 0;

    uint8_t* At(uint32_t offset) const { return offset && offset < size ? base + offset : nullptr; }
    // The record a stored link of record names.
    uint8_t* Link(const uint8_t* record, uint32_t field) const { return At(qaU32(record, field)); }
    // Entry i of an array of stored links.
    uint8_t* LinkAt(const uint8_t* array, uint32_t i) const { return At(qaU32(array, i * 4)); }
    uint32_t OffsetOf(const uint8_t* p) const { return p ? uint32_t(p - base) : 0; }
};

// Vertex stride of a mesh or soft skin's format (stock id, or 127 and the custom format's name hash);
// 0 when the format is unknown (its buffer is then never created, so its data is not sized).
using QaStrideOf = uint32_t (*)(uint8_t stockId, uint32_t formatHash);

// Checks every link, count and index of an image before anything is read or created (see qActorFixup.h).
// Answers null when the image is sound, else a short text naming the first fault.
const char* qActorCheckImage(const ActorImage& image, QaStrideOf strideOf);
