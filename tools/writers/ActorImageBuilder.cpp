// Writes actor images for tests: records appended in order, links as offsets from the image start.
#include "writers/ActorImageBuilder.h"

#include "actor/qActorImage.h"
#include "kernel/qkNameHash.h"

#include <cstring>

namespace
{
// Fields of the stored layout this builder writes.
enum : uint32_t
{
    kKind = 6,
    kSkinCount = 51,
    kSkins = 52,
    kRoot = 56,
    kFlags = 60,
    kAnims = 76,
    kAnimCount = 80,
    kBoneSlots = 112,
    kPool = 116,
    kNodeCount = 137,
    // Bytes before this offset are the zeroed header; all later records are appended after it, so
    // no record sits at offset 0 and 0 can mean "none" in every link field.
    kHeader = 164,
    kNodeSize = 264,
};
} // namespace

// Starts with only the header; every later Alloc grows the image at its end.
ActorImageBuilder::ActorImageBuilder(uint8_t boneSlots) : bytes(kHeader, 0)
{
    bytes[kKind] = 1;
    bytes[kBoneSlots] = boneSlots;
}

uint32_t ActorImageBuilder::Alloc(uint32_t size, uint32_t align)
{
    // Rounds the current end up to the alignment, zero-fills the new bytes and returns their
    // offset: with 165 bytes written and align 4, the record starts at 168 and the image grows to
    // 168 + size.
    uint32_t at = uint32_t((bytes.size() + align - 1) / align * align);
    bytes.resize(at + size, 0);
    return at;
}

void ActorImageBuilder::Put8(uint32_t at, uint8_t v)
{
    // at() throws for offsets past the end, so a write outside what Alloc has made fails instead
    // of growing the image.
    bytes.at(at) = v;
}

void ActorImageBuilder::Put16(uint32_t at, uint16_t v)
{
    // Values are stored low byte first; Put32 and Get32 use the same order.
    bytes.at(at) = uint8_t(v);
    bytes.at(at + 1) = uint8_t(v >> 8);
}

void ActorImageBuilder::Put32(uint32_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = uint8_t(v >> (8 * i));
}

void ActorImageBuilder::PutF(uint32_t at, float v)
{
    uint32_t u;
    // Copies the float's bit pattern unchanged into an integer so it can be stored low byte first.
    std::memcpy(&u, &v, 4);
    Put32(at, u);
}

uint32_t ActorImageBuilder::Get32(uint32_t at) const
{
    return uint32_t(bytes.at(at)) | uint32_t(bytes.at(at + 1)) << 8 | uint32_t(bytes.at(at + 2)) << 16 |
           uint32_t(bytes.at(at + 3)) << 24;
}

void ActorImageBuilder::SetFlags(uint32_t flags)
{
    Put32(kFlags, flags);
}

uint32_t ActorImageBuilder::Flags() const
{
    return Get32(kFlags);
}

void ActorImageBuilder::SetModelBox(const float lo[3], const float hi[3])
{
    for (uint32_t a = 0; a < 3; ++a)
    {
        // Each axis takes eight bytes, low then high: axis 1's low value is at QA_MODEL_BOX + 8
        // and its high value at + 12.
        PutF(QA_MODEL_BOX + 8 * a, lo[a]);
        PutF(QA_MODEL_BOX + 8 * a + 4, hi[a]);
    }
}

void ActorImageBuilder::Link(uint32_t listField, uint32_t node)
{
    // Keeps a circular list: the list field holds the first node, each node's field at +224 holds
    // the next one, and the last points back to the first. A lone node points to itself; appending
    // walks the whole ring to find the node whose next is the head.
    uint32_t head = Get32(listField);
    if (!head)
    {
        Put32(listField, node);
        Put32(node + 224, node);
        return;
    }
    uint32_t last = head;
    while (Get32(last + 224) != head)
        last = Get32(last + 224);
    Put32(last + 224, node);
    Put32(node + 224, head);
}

uint32_t ActorImageBuilder::AddNode(uint8_t kind, const char* name, uint32_t index, uint32_t parent)
{
    // A parent of 0 puts the node in the root list; otherwise it joins the parent's child list at
    // parent + 236. The node count is one byte and wraps after 255 nodes.
    uint32_t node = Alloc(kNodeSize);
    Put8(node + 128, kind);
    Put32(node + 132, index);
    Put32(node + 136, qkNameHash(name));
    // Stays all ones unless SetFloatRanges stores a float set index here.
    Put32(node + 116, 0xFFFFFFFFu);
    const float one[3] = {1, 1, 1};
    for (int c = 0; c < 3; ++c)
    {
        PutF(node + 16 + c * 4, one[c]);
        PutF(node + 96 + c * 4, one[c]);
        PutF(node + 80 + c * 4, 1.0f);
    }
    PutF(node + 44, 1.0f); // constant orientation (0, 0, 0, 1)
    Link(parent ? parent + 236 : kRoot, node);
    bytes[kNodeCount] = uint8_t(bytes[kNodeCount] + 1);
    return node;
}

void ActorImageBuilder::SetNodeFlags(uint32_t node, uint32_t flags)
{
    Put32(node + 124, flags);
}

void ActorImageBuilder::SetRange(uint32_t node, Channel channel, const std::vector<float>& offset,
                                 const std::vector<float>& step, uint8_t flags)
{
    // Position values start at the node's offset 0 and Orientation values at 32; any other channel
    // uses 80. Steps always follow 16 bytes after the offsets, and only as many components as each
    // vector holds are written.
    const uint32_t base = channel == Position ? 0 : (channel == Orientation ? 32 : 80);
    const uint32_t flagByte = channel == Position ? 14 : (channel == Orientation ? 66 : 94);
    for (size_t c = 0; c < offset.size(); ++c)
        PutF(node + base + uint32_t(c) * 4, offset[c]);
    for (size_t c = 0; c < step.size(); ++c)
        PutF(node + base + 16 + uint32_t(c) * 4, step[c]);
    Put8(node + flagByte, flags);
}

uint32_t ActorImageBuilder::Text(const std::string& text)
{
    // The pool's start is allocated once, as one zero byte, and its offset is stored in the
    // header; every string offset is relative to it, so the first string gets at least 1.
    if (!m_pool)
    {
        m_pool = Alloc(1, 1);
        Put32(kPool, m_pool);
    }
    // Other records allocated between strings do not change the meaning of the returned value,
    // which stays relative to the pool start.
    uint32_t at = Alloc(uint32_t(text.size() + 1), 1);
    std::memcpy(&bytes[at], text.c_str(), text.size() + 1);
    return at - m_pool;
}

void ActorImageBuilder::SetEvents(uint32_t node, const std::vector<Event>& events)
{
    // All event texts are pooled first, then one 24-byte record per event is allocated holding the
    // frame, text offset and kind.
    std::vector<uint32_t> texts;
    for (const Event& e : events)
        texts.push_back(Text(e.text));
    uint32_t array = Alloc(uint32_t(events.size()) * 24);
    for (size_t i = 0; i < events.size(); ++i)
    {
        const uint32_t e = array + uint32_t(i) * 24;
        Put32(e + 8, uint32_t(events[i].frame));
        Put32(e + 16, texts[i]);
        Put8(e + 20, events[i].kind);
        Put8(e + 21, 1);
    }
    Put32(node + 140, uint32_t(events.size()));
    Put32(node + 240, array);
}

uint32_t ActorImageBuilder::GeometryRecord(const Geometry& g, bool skin)
{
    // Skin records take 100 bytes and mesh records 112; from the index count onward, fields in a
    // skin record sit 12 bytes later than in a mesh record.
    uint32_t record = Alloc(skin ? 100 : 112);
    Put32(record + 0, g.vertexCount);
    if (g.vertexCount)
    {
        uint32_t vertices = Alloc(g.vertexCount * g.vertexStride);
        for (uint32_t i = 0; i < g.vertexCount * g.vertexStride; ++i)
            bytes[vertices + i] = uint8_t(i * 7 + 1);
        Put32(record + 4, vertices);
    }
    Put32(record + 8, uint32_t(g.batches.size()));
    // All batches share one primitive array sized for their total count; each batch's primitives
    // follow the previous batch's in order.
    uint32_t prims = 0;
    for (const Batch& b : g.batches)
        prims += b.prims;
    const uint32_t primSize = skin ? 84 : 24;
    uint32_t primArray = prims ? Alloc(prims * primSize) : 0;
    Put32(record + 16, primArray);
    if (!g.batches.empty())
    {
        uint32_t batchArray = Alloc(uint32_t(g.batches.size()) * 48);
        Put32(record + 12, batchArray);
        uint32_t prim = primArray;
        for (size_t i = 0; i < g.batches.size(); ++i)
        {
            const Batch& b = g.batches[i];
            const uint32_t at = batchArray + uint32_t(i) * 48;
            Put16(at + 8, b.prims);
            Put8(at + 10, uint8_t(b.textures.size()));
            Put32(at + 12, b.material);
            // A texture array is written only when the batch has textures and textureArray is set;
            // otherwise the pointer stays 0 while the count byte still gives the texture count.
            if (!b.textures.empty() && b.textureArray)
            {
                uint32_t textures = Alloc(uint32_t(b.textures.size()) * 4);
                for (size_t t = 0; t < b.textures.size(); ++t)
                    Put32(textures + uint32_t(t) * 4, b.textures[t]);
                Put32(at + 16, textures);
            }
            for (uint32_t p = 0; p < b.prims; ++p, prim += primSize)
            {
                Put8(prim, 4);
                Put8(prim + 1, b.wrap);
            }
        }
    }
    // Bone slots are written only into the first primitive of a skin.
    if (skin && primArray && !g.boneSlots.empty())
    {
        Put8(primArray + 4, uint8_t(g.boneSlots.size()));
        for (size_t s = 0; s < g.boneSlots.size(); ++s)
            Put8(primArray + 8 + uint32_t(s), g.boneSlots[s]);
    }
    for (int k = 0; k < 3; ++k)
        Put32(record + 20 + k * 4, g.groups[k]);
    const uint32_t indexCountField = skin ? 80 : 68, indicesField = skin ? 84 : 72;
    Put32(record + indexCountField, g.indexCount);
    if (g.indexCount)
    {
        uint32_t indices = Alloc(g.indexCount * 2, 2);
        for (uint32_t i = 0; i < g.indexCount; ++i)
            Put16(indices + i * 2, uint16_t(i % (g.vertexCount ? g.vertexCount : 1)));
        Put32(record + indicesField, indices);
    }
    if (g.shadowVertices)
    {
        // A shadow adds a header, its vertex block and a six-byte index block, each allocated in
        // that order.
        uint32_t shadow = Alloc(skin ? 24 : 16);
        uint32_t v = Alloc(g.shadowVertices * (skin ? 72 : 24));
        uint32_t i = Alloc(6, 2);
        Put32(shadow + 0, v);
        Put32(shadow + 4, i);
        Put32(shadow + 8, g.shadowVertices);
        Put32(shadow + 12, 3);
        Put32(record + (skin ? 88 : 76), shadow);
    }
    Put32(record + 96, g.formatHash);
    // The byte at +100 exists only in the 112-byte mesh record.
    if (!skin)
        Put8(record + 100, g.stockFormat);
    return record;
}

uint32_t ActorImageBuilder::AddMesh(uint32_t node, const Geometry& mesh)
{
    // The node gets a one-entry list pointing at the new record.
    uint32_t record = GeometryRecord(mesh, false);
    uint32_t entries = Alloc(4);
    Put32(entries, record);
    Put32(node + 176, entries);
    Put32(node + 180, 1);
    Put32(node + 184, 1);
    return record;
}

uint32_t ActorImageBuilder::AddSoftSkin(const Geometry& skin)
{
    uint32_t record = GeometryRecord(skin, true);
    // Skins keep the order they are added in; Build writes their list. AddEmptySoftSkin adds a 0
    // entry and leaves the flags unchanged.
    skins.push_back(record);
    SetFlags(Flags() | 0x1);
    return record;
}

void ActorImageBuilder::AddEmptySoftSkin()
{
    skins.push_back(0);
}

uint32_t ActorImageBuilder::AddMorph(uint8_t flags, const float offset[3], const float step[3],
                                     const std::vector<MorphKey>& keys)
{
    // Each key takes 12 bytes: the frame, three 16-bit values and three one-byte ids, with the
    // last byte left zero.
    uint32_t morph = Alloc(64);
    Put8(morph + 8, flags);
    for (uint32_t s = 0; s < 3; ++s)
    {
        PutF(morph + 32 + s * 4, offset[s]);
        PutF(morph + 48 + s * 4, step[s]);
    }
    Put16(morph + 44, uint16_t(keys.size()));
    if (!keys.empty())
    {
        uint32_t array = Alloc(uint32_t(keys.size()) * 12, 2);
        for (size_t k = 0; k < keys.size(); ++k)
        {
            const uint32_t at = array + uint32_t(k) * 12;
            Put16(at, keys[k].frame);
            for (uint32_t s = 0; s < 3; ++s)
            {
                Put16(at + 2 + s * 2, keys[k].q[s]);
                Put8(at + 8 + s, keys[k].ids[s]);
            }
        }
        Put32(morph + 60, array);
    }
    return morph;
}

void ActorImageBuilder::SetNodeMorph(uint32_t node, uint32_t morph)
{
    Put32(node + 244, morph);
}

void ActorImageBuilder::SetFloatRanges(uint32_t node, int32_t floatSet,
                                       const std::vector<std::pair<float, float>>& ranges)
{
    // The node points at a four-byte cell that in turn points at the ranges; each range takes 16
    // bytes, of which only the first 8 are written.
    uint32_t aux = Alloc(4);
    uint32_t array = Alloc(uint32_t(ranges.size()) * 16);
    for (size_t k = 0; k < ranges.size(); ++k)
    {
        PutF(array + uint32_t(k) * 16, ranges[k].first);
        PutF(array + uint32_t(k) * 16 + 4, ranges[k].second);
    }
    Put32(aux, array);
    Put32(node + 112, aux);
    Put32(node + 116, uint32_t(floatSet));
}

uint32_t ActorImageBuilder::AddAnim(const char* name, int32_t startFrame, int32_t endFrame, uint16_t flags,
                                    uint32_t setCount, uint32_t group, uint8_t variant, uint8_t variants)
{
    uint32_t anim = Alloc(64);
    Put32(anim + 0, qkNameHash(name));
    // Frames are stored multiplied by 1024, so frame 20 is stored as 20480.
    Put32(anim + 4, uint32_t(startFrame * 1024));
    Put32(anim + 8, uint32_t(endFrame * 1024));
    Put32(anim + 12, 1024);
    Put32(anim + 24, group);
    Put8(anim + 28, variant);
    Put8(anim + 29, variants);
    Put16(anim + 30, flags);
    Put32(anim + 32, setCount);
    // One zeroed slot per track set; SetTracks fills the slot at its node index, which must be
    // below setCount to land in this table.
    if (setCount)
        Put32(anim + 44, Alloc(setCount * 4));
    anims.push_back(anim);
    return anim;
}

uint32_t ActorImageBuilder::SetTracks(uint32_t anim, uint32_t nodeIndex, uint8_t smooth,
                                      const std::vector<float>& base)
{
    uint32_t set = Alloc(36);
    Put8(set + 6, smooth);
    for (size_t c = 0; c < 4 && c < base.size(); ++c)
        PutF(set + 20 + uint32_t(c) * 4, base[c]);
    Put32(Get32(anim + 44) + nodeIndex * 4, set);
    return set;
}

uint32_t ActorImageBuilder::SetKeys(uint32_t set, Channel channel, const std::vector<uint16_t>& frames,
                                    const std::vector<uint16_t>& components)
{
    // Position uses the count at +0 and block pointer at +8, Scale uses +2 and +12, and any other
    // channel uses +4 and +16.
    const uint32_t countField = channel == Position ? 0 : (channel == Scale ? 2 : 4);
    const uint32_t blockField = channel == Position ? 8 : (channel == Scale ? 12 : 16);
    // Frames and then components share one block: three frames with nine components take 12
    // halfwords, 24 bytes, with a count of 3.
    uint32_t block = Alloc(uint32_t(frames.size() + components.size()) * 2, 2);
    for (size_t i = 0; i < frames.size(); ++i)
        Put16(block + uint32_t(i) * 2, frames[i]);
    for (size_t i = 0; i < components.size(); ++i)
        Put16(block + uint32_t(frames.size() + i) * 2, components[i]);
    Put16(set + countField, uint16_t(frames.size()));
    Put32(set + blockField, block);
    return block;
}

void ActorImageBuilder::SetFloatTracks(uint32_t anim, uint32_t floatSets, int32_t floatSet,
                                       const std::vector<std::vector<std::pair<uint16_t, uint16_t>>>& tracks)
{
    // The float set table is made on the first call for an animation; later calls reuse it and
    // ignore their floatSets, so floatSet must stay below the first call's count.
    if (!Get32(anim + 48))
    {
        Put32(anim + 36, floatSets);
        Put32(anim + 48, Alloc(floatSets * 4));
    }
    uint32_t set = Alloc(8);
    uint32_t array = Alloc(uint32_t(tracks.size()) * 8);
    Put32(set + 0, array);
    Put16(set + 4, uint16_t(tracks.size()));
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        const uint32_t track = array + uint32_t(t) * 8;
        Put16(track + 4, uint16_t(tracks[t].size()));
        // An empty track keeps a key count of 0 and no key pointer.
        if (tracks[t].empty())
            continue;
        uint32_t keys = Alloc(uint32_t(tracks[t].size()) * 4, 2);
        for (size_t k = 0; k < tracks[t].size(); ++k)
        {
            Put16(keys + uint32_t(k) * 4, tracks[t][k].first);
            Put16(keys + uint32_t(k) * 4 + 2, tracks[t][k].second);
        }
        Put32(track, keys);
    }
    Put32(Get32(anim + 48) + uint32_t(floatSet) * 4, set);
}

void ActorImageBuilder::SetInstances(const std::vector<Instance>& instances, uint32_t slots)
{
    // Each instance record holds its 16-float matrix plus four bytes per mesh slot: 2 slots give a
    // stride of 72. Meshes past the slot count are dropped, and unused slots stay 0.
    const uint32_t stride = 64 + 4 * slots;
    const uint32_t table = Alloc(16);
    const uint32_t records = instances.empty() ? 0 : Alloc(stride * uint32_t(instances.size()));
    Put32(table, uint32_t(instances.size()));
    Put32(table + 4, stride);
    Put32(table + 8, slots);
    Put32(table + 12, records);
    for (size_t i = 0; i < instances.size(); ++i)
    {
        const uint32_t at = records + stride * uint32_t(i);
        for (uint32_t k = 0; k < 16; ++k)
            PutF(at + 4 * k, instances[i].matrix[k]);
        for (uint32_t m = 0; m < slots && m < instances[i].meshes.size(); ++m)
            Put32(at + 64 + 4 * m, instances[i].meshes[m]);
    }
    Put32(120, table);
}

std::vector<uint8_t> ActorImageBuilder::Build()
{
    // The animation and skin lists are appended only now, after every record exists. Both vectors
    // are then cleared, so a second Build adds no lists and returns the image unchanged.
    if (!anims.empty())
    {
        uint32_t list = Alloc(uint32_t(anims.size()) * 4);
        for (size_t i = 0; i < anims.size(); ++i)
            Put32(list + uint32_t(i) * 4, anims[i]);
        Put32(kAnims, list);
        Put32(kAnimCount, uint32_t(anims.size()));
    }
    if (!skins.empty())
    {
        uint32_t list = Alloc(uint32_t(skins.size()) * 4);
        for (size_t i = 0; i < skins.size(); ++i)
            Put32(list + uint32_t(i) * 4, skins[i]);
        Put32(kSkins, list);
        Put8(kSkinCount, uint8_t(skins.size()));
    }
    anims.clear();
    skins.clear();
    return bytes;
}

ActorImageBuilder ActorImageBuilder::Standard(const std::vector<Event>& events)
{
    // Builds a bone at the root with a mesh child and a "motion" node at the root, then two
    // animations that share the "walk" group as variants 0 and 1 of 2. Each has three track slots,
    // and only slot 0 gets position keys at frames 0, 10 and 20.
    ActorImageBuilder b(4);
    const uint32_t bone = b.AddNode(1, "bone", 0);
    b.Put32(bone + 208, 1);
    b.SetNodeFlags(bone, 0x1);
    b.SetRange(bone, Position, {0, 0, 0}, {0.5f, 0.5f, 0.5f});
    const uint32_t mesh = b.AddNode(2, "mesh", 1, bone);
    Geometry g;
    Batch batch;
    batch.material = qkNameHash("crate_material");
    batch.textures = {qkNameHash("crate_texture")};
    g.batches = {batch};
    g.groups[0] = 1;
    b.AddMesh(mesh, g);
    if (!events.empty())
        b.SetEvents(mesh, events);
    b.AddNode(3, "motion", 2);
    const uint32_t group = qkNameHash("walk");
    const uint32_t walk = b.AddAnim("walk", 0, 20, 0, 3, group, 0, 2);
    const uint32_t walkB = b.AddAnim("walk_b", 5, 20, 0, 3, group, 1, 2);
    for (uint32_t anim : {walk, walkB})
    {
        const uint32_t set = b.SetTracks(anim, 0);
        b.SetKeys(set, Position, {0, 10, 20}, {0, 0, 0, 2, 4, 6, 4, 8, 12});
    }
    return b;
}
