// The one pass over an actor image that checks every link, count and index before the fix-up uses them.
#include "actor/qActorImage.h"

#include <cstring>
#include <unordered_set>
#include <vector>

namespace
{
// Validates an actor image in one pass before any fix-up follows its offsets. qActorCheckImage
// checks the header size and kind, then a Checker reads the model header, collects and checks the
// animations, walks the node tree from the root, checks the instance table and then the soft-skin
// list. Every offset is bounded against the image size. The first failure is kept in m_fault as a
// fixed message; once it is set, Span returns false and loops stop, so Run returns that message,
// or null when all checks pass. Animations are collected before the walk because Node checks keyed
// nodes against each one, and Instances runs after the walk because it accepts only meshes that
// Geometry has recorded. kStockFormats bounds a patch's format byte before the stride callback is
// asked about it.
constexpr uint32_t kStockFormats = 52;

class Checker
{
  public:
    // Holds a reference to the image, so the image must outlive the checker.
    Checker(const ActorImage& image, QaStrideOf strideOf) : m_image(image), m_strideOf(strideOf) {}

    const char* Run()
    {
        const uint8_t* m = m_image.base;
        // Bone slots and node count are single bytes, so each is at most 255.
        m_boneSlots = qaU8(m, QA_MODEL_BONE_SLOTS);
        m_nodeCount = qaU8(m, QA_MODEL_NODE_COUNT);
        m_pool = qaU32(m, QA_MODEL_TEXT_POOL);
        // Inside only requires the offset to be below the image size; zero passes and neither
        // alignment nor length is checked.
        Inside(m_pool, "text pool");
        Inside(qaU32(m, QA_MODEL_LINK_124), "model link +124");
        Optional(qaU32(m, QA_MODEL_NODE_TABLE), uint64_t(m_nodeCount) * 4, 4, "node table");
        Optional(qaU32(m, QA_MODEL_BASE_POSES), uint64_t(m_nodeCount) * QA_BASE_POSE_SIZE, 4, "base poses");

        const uint32_t animCount = qaU32(m, QA_MODEL_ANIM_COUNT);
        // The list holds 4-byte offsets; only animations whose whole QA_ANIM_SIZE record fits and
        // is aligned are added to m_anims, which later checks iterate over.
        if (Array(qaU32(m, QA_MODEL_ANIMS), animCount, 4, 4, "animation list"))
        {
            const uint8_t* list = m_image.At(qaU32(m, QA_MODEL_ANIMS));
            for (uint32_t i = 0; i < animCount && !m_fault; ++i)
            {
                uint32_t at = qaU32(list, i * 4);
                if (Span(at, QA_ANIM_SIZE, 4, "animation"))
                    m_anims.push_back(m_image.base + at);
            }
        }
        for (const uint8_t* anim : m_anims)
            if (!m_fault)
                Anim(anim);

        uint32_t root = qaU32(m, QA_MODEL_ROOT);
        // A zero root offset means the model has no node tree, which is allowed.
        if (root && Span(root, QA_NODE_SIZE, 4, "root node"))
            Walk(m_image.base + root);
        Instances(qaU32(m, QA_MODEL_INSTANCES));

        // The soft-skin list is only followed when the flag is set and the offset is nonzero; its
        // count is one byte, and null entries are skipped.
        if ((qaU32(m, QA_MODEL_FLAGS) & QA_MF_SOFT_SKIN) && qaU32(m, QA_MODEL_SKINS))
        {
            const uint32_t count = qaU8(m, QA_MODEL_SKIN_COUNT);
            if (Array(qaU32(m, QA_MODEL_SKINS), count, 4, 4, "soft-skin list"))
            {
                const uint8_t* list = m_image.At(qaU32(m, QA_MODEL_SKINS));
                for (uint32_t i = 0; i < count && !m_fault; ++i)
                {
                    uint32_t at = qaU32(list, i * 4);
                    if (at && Span(at, QA_SKIN_SIZE, 4, "soft skin"))
                        Geometry(m_image.base + at, true);
                }
            }
        }
        return m_fault;
    }

  private:
    // The instance table: its records inside the image, each slot a mesh the walk checked, or 0.
    void Instances(uint32_t table)
    {
        // A zero table offset means no instances.
        if (!table || !Span(table, QA_INSTANCE_TABLE_SIZE, 4, "instance table"))
            return;
        const uint8_t* t = m_image.base + table;
        const uint32_t count = qaU32(t, QA_INSTANCE_COUNT), stride = qaU32(t, QA_INSTANCE_STRIDE);
        const uint32_t slots = qaU32(t, QA_INSTANCE_SLOTS), records = qaU32(t, QA_INSTANCE_RECORDS);
        // The stride must equal the matrix size plus one 4-byte mesh slot per slot; for example, 3
        // slots need QA_INSTANCE_MATRIX_SIZE + 12. Capping slots at 0xFFFF keeps 4 × slots from
        // overflowing 32 bits.
        if (slots > 0xFFFF || stride != QA_INSTANCE_MATRIX_SIZE + 4 * slots)
            return (void)Fail("instance stride");
        if (!Array(records, count, stride, 4, "instance records"))
            return;
        for (uint32_t i = 0; i < count && !m_fault; ++i)
            for (uint32_t s = 0; s < slots; ++s)
            {
                // Each nonzero slot must be the exact offset of a mesh level or soft skin that
                // Geometry already checked during the walk or the skin list.
                const uint32_t mesh = qaU32(m_image.base + records, i * stride + QA_INSTANCE_MATRIX_SIZE + 4 * s);
                if (mesh && !m_checkedGeometry.count(mesh))
                    return (void)Fail("instance mesh");
            }
    }

    bool Fail(const char* why)
    {
        // Only the first message is kept. The false result lets callers write `return Fail(...)`
        // and stop.
        if (!m_fault)
            m_fault = why;
        return false;
    }

    bool Inside(uint32_t offset, const char* what) { return offset < m_image.size || Fail(what); }

    // A required run of bytes at a stored offset, aligned.
    bool Span(uint32_t offset, uint64_t bytes, uint32_t align, const char* what)
    {
        if (m_fault)
            return false;
        // A zero offset fails, as does a misaligned one. The sum is taken in 64 bits, so an offset
        // of 0xFFFFFFF0 plus 32 bytes cannot wrap around and pass.
        if (offset == 0 || offset % align || uint64_t(offset) + bytes > m_image.size)
            return Fail(what);
        return true;
    }

    bool Optional(uint32_t offset, uint64_t bytes, uint32_t align, const char* what)
    {
        // A zero offset means the table is absent; any other offset must hold the whole run.
        return offset == 0 || Span(offset, bytes, align, what);
    }

    // count entries of size bytes; an empty array needs no storage.
    bool Array(uint32_t offset, uint64_t count, uint32_t size, uint32_t align, const char* what)
    {
        // count × size is computed in 64 bits; with a zero count, the offset is not looked at at
        // all.
        return count == 0 || Span(offset, count * size, align, what);
    }

    // Frame order of one track against one animation (keys of stride bytes, the frame first).
    void Frames(const uint8_t* keys, uint32_t stride, uint32_t n, const uint8_t* anim)
    {
        if (n == 0 || m_fault)
            return;
        // Without the animation's repeated-frames flag, equal neighbouring frames fail. With it,
        // at most two keys may share a frame; for example, frames 3, 3, 3 fail on the third.
        const bool repeated = qaU16(anim, QA_ANIM_FLAGS) & QA_AF_REPEATED_FRAMES;
        uint32_t run = 1;
        uint16_t previous = qkLoadU16(keys);
        for (uint32_t i = 1; i < n; ++i)
        {
            uint16_t f = qkLoadU16(keys + i * stride);
            if (f < previous)
                return (void)Fail("key frames descend");
            if (f == previous)
            {
                if (!repeated)
                    return (void)Fail("key frame repeated");
                if (++run > 2)
                    return (void)Fail("three keys on one frame");
            }
            else
                run = 1;
            previous = f;
        }
        // With two or more keys, first × 1024 must not exceed the animation's start and last ×
        // 1024 must reach its end. For example, keys on frames 2 to 9 against start 2048 and end
        // 10240 fail, because 9216 < 10240.
        if (n >= 2)
        {
            const int64_t first = int64_t(qkLoadU16(keys)) * 1024, last = int64_t(previous) * 1024;
            if (first > qaI32(anim, QA_ANIM_START) || last < qaI32(anim, QA_ANIM_END))
                Fail("track does not cover its animation");
        }
    }

    void Anim(const uint8_t* anim)
    {
        Inside(qaU32(anim, QA_ANIM_LINK_56), "animation link +56");
        const uint32_t sets = qaU32(anim, QA_ANIM_SET_COUNT);
        // The track-set list is indexed by node index, one 4-byte offset per entry; null entries
        // are allowed here and checked per keyed node in Node.
        if (Array(qaU32(anim, QA_ANIM_SETS), sets, 4, 4, "track sets"))
        {
            const uint8_t* list = m_image.At(qaU32(anim, QA_ANIM_SETS));
            for (uint32_t i = 0; i < sets && !m_fault; ++i)
            {
                uint32_t at = qaU32(list, i * 4);
                if (at && Span(at, QA_SET_SIZE, 4, "track set"))
                    TrackSet(m_image.base + at, anim);
            }
        }
        const uint32_t floatSets = qaU32(anim, QA_ANIM_FLOAT_SET_COUNT);
        if (Array(qaU32(anim, QA_ANIM_FLOAT_SETS), floatSets, 4, 4, "float-track sets"))
        {
            const uint8_t* list = m_image.At(qaU32(anim, QA_ANIM_FLOAT_SETS));
            for (uint32_t i = 0; i < floatSets && !m_fault; ++i)
            {
                uint32_t at = qaU32(list, i * 4);
                if (!at || !Span(at, QA_FLOATSET_SIZE, 4, "float-track set"))
                    continue;
                const uint8_t* set = m_image.base + at;
                const uint32_t tracks = qaU16(set, QA_FLOATSET_COUNT);
                // A float-track set's track count is 16 bits; each track's keys are 4 bytes apart,
                // need 2-byte alignment, and are checked for frame order against this animation.
                if (!Array(qaU32(set, QA_FLOATSET_TRACKS), tracks, QA_FLOATTRACK_SIZE, 4, "float tracks"))
                    continue;
                const uint8_t* track = m_image.At(qaU32(set, QA_FLOATSET_TRACKS));
                for (uint32_t t = 0; t < tracks && !m_fault; ++t, track += QA_FLOATTRACK_SIZE)
                {
                    const uint32_t n = qaU16(track, QA_FLOATTRACK_COUNT);
                    if (Array(qaU32(track, QA_FLOATTRACK_KEYS), n, 4, 2, "float-track keys"))
                        Frames(m_image.At(qaU32(track, QA_FLOATTRACK_KEYS)), 4, n, anim);
                }
            }
        }
        const uint32_t extra = qaU32(anim, QA_ANIM_EXTRA_COUNT);
        // Extra entries are 8 bytes; only each one's first word is checked, and only as an offset
        // inside the image.
        if (Array(qaU32(anim, QA_ANIM_EXTRA), extra, 8, 4, "extra track entries"))
        {
            const uint8_t* list = m_image.At(qaU32(anim, QA_ANIM_EXTRA));
            for (uint32_t i = 0; i < extra && !m_fault; ++i)
                Inside(qaU32(list, i * 8), "extra track entry");
        }
    }

    void TrackSet(const uint8_t* set, const uint8_t* anim)
    {
        // The key joins the set's offset and the animation's offset. A set shared by several
        // animations is therefore checked once for each, because frame coverage depends on the
        // animation.
        if (!m_checkedSets.insert(uint64_t(m_image.OffsetOf(set)) << 32 | m_image.OffsetOf(anim)).second)
            return;
        const struct
        {
            uint32_t count, keys, components;
        } tracks[] = {{QA_SET_POS_COUNT, QA_SET_POS_KEYS, 3},
                      {QA_SET_SCALE_COUNT, QA_SET_SCALE_KEYS, 3},
                      {QA_SET_ORIENT_COUNT, QA_SET_ORIENT_KEYS, 4}};
        for (const auto& t : tracks)
        {
            const uint32_t n = qaU16(set, t.count);
            // A key block entry is 2 bytes plus 2 per component: 8 bytes for position and scale,
            // 10 for orientation.
            if (Array(qaU32(set, t.keys), n, 2 + 2 * t.components, 2, "key block"))
                Frames(m_image.At(qaU32(set, t.keys)), 2, n, anim);
        }
    }

    bool Visit(const uint8_t* node)
    {
        // Recording each node's offset catches cycles and nodes shared between branches; together
        // with the cap on node count, this keeps the recursive walk bounded.
        if (!m_visited.insert(m_image.OffsetOf(node)).second)
            return Fail("node reached twice");
        if (m_visited.size() > m_nodeCount)
            return Fail("more nodes than the node count");
        return true;
    }

    void Walk(const uint8_t* first)
    {
        const uint8_t* node = first;
        do
        {
            if (!Visit(node))
                return;
            Node(node);
            uint32_t child = qaU32(node, QA_NODE_CHILD);
            // Children are walked recursively before moving on to the next sibling.
            if (child && Span(child, QA_NODE_SIZE, 4, "child node"))
                Walk(m_image.base + child);
            uint32_t next = qaU32(node, QA_NODE_NEXT);
            // Siblings form a circular list, so every node's next must be a valid node, a lone
            // child pointing back to itself; the loop ends on returning to the first.
            if (!Span(next, QA_NODE_SIZE, 4, "sibling list not closed"))
                return;
            node = m_image.base + next;
        } while (node != first && !m_fault);
    }

    void Node(const uint8_t* node)
    {
        const uint8_t kind = qaU8(node, QA_NODE_KIND);
        if (kind < QA_KIND_BONE || kind > QA_KIND_PATCH_MESH)
            return (void)Fail("unknown node kind");
        for (uint32_t f : {QA_NODE_LINK_228, QA_NODE_LINK_232, QA_NODE_LINK_256})
            Inside(qaU32(node, f), "node link");
        const uint32_t index = qaU32(node, QA_NODE_INDEX);

        uint32_t ranges = 0;
        // The aux word points to a 4-byte word that holds the offset of the float-track range
        // records.
        if (uint32_t aux = qaU32(node, QA_NODE_AUX); aux && Span(aux, 4, 4, "node record +112"))
            ranges = qaU32(m_image.base, aux);
        const int32_t floatSet = qaI32(node, QA_NODE_FLOAT_SET);
        const bool keyed =
            qaU32(node, QA_NODE_FLAGS) & (QA_NF_POS_KEYS | QA_NF_ORIENT_KEYS | QA_NF_SCALE_KEYS);
        for (const uint8_t* anim : m_anims)
        {
            // A node with any key flag needs a nonzero track-set entry at its index in every
            // animation.
            if (keyed && (index >= qaU32(anim, QA_ANIM_SET_COUNT) ||
                          !qaU32(m_image.At(qaU32(anim, QA_ANIM_SETS)), index * 4)))
                return (void)Fail("keyed node without a track set");
            const uint32_t floatSets = qaU32(anim, QA_ANIM_FLOAT_SET_COUNT);
            // A float-set index of -1, or an animation without float sets, needs no ranges;
            // otherwise the index must select a present set, and the ranges must hold one record
            // per track of that set.
            if (floatSet == -1 || floatSets == 0)
                continue;
            if (floatSet < 0 || uint32_t(floatSet) >= floatSets)
                return (void)Fail("float-track set index outside its array");
            uint32_t set = qaU32(m_image.At(qaU32(anim, QA_ANIM_FLOAT_SETS)), uint32_t(floatSet) * 4);
            if (!set)
                return (void)Fail("float-track set missing");
            const uint32_t tracks = qaU16(m_image.base + set, QA_FLOATSET_COUNT);
            if (!Array(ranges, tracks, QA_FLOATRANGE_SIZE, 4, "float-track ranges"))
                return;
        }

        const uint32_t events = qaU32(node, QA_NODE_EVENT_COUNT);
        if (Array(qaU32(node, QA_NODE_EVENTS), events, QA_EVENT_SIZE, 4, "action events"))
        {
            const uint8_t* event = m_image.At(qaU32(node, QA_NODE_EVENTS));
            for (uint32_t i = 0; i < events && !m_fault; ++i, event += QA_EVENT_SIZE)
                ActionText(qaU32(event, QA_EVENT_TEXT));
        }
        if (uint32_t morph = qaU32(node, QA_NODE_MORPH))
            Morph(morph);
        if (uint32_t patches = qaU32(node, QA_NODE_PATCHES))
            Patches(patches);

        // A bone node's slot must be below the model's bone-slot count.
        if (kind == QA_KIND_BONE && qaU32(node, QA_NODE_BONE_SLOT) >= m_boneSlots)
            return (void)Fail("bone slot outside the skinning matrices");
        if (kind == QA_KIND_OTHER)
            for (uint32_t f : {QA_NODE_MESHES, QA_NODE_MESH_LEVELS, QA_NODE_MESH_ENTRIES, QA_NODE_LINK_188})
                Inside(qaU32(node, f), "node link");
        if (kind == QA_KIND_MESH || kind == QA_KIND_PATCH || kind == QA_KIND_PATCH_MESH)
        {
            // Checks every 4-byte link from QA_NODE_LINKS_160 up to, but not including, the mesh
            // list.
            for (uint32_t f = QA_NODE_LINKS_160; f < QA_NODE_MESHES; f += 4)
                Inside(qaU32(node, f), "node link");
            const uint32_t entries = qaU32(node, QA_NODE_MESH_ENTRIES);
            const uint32_t levels = qaU32(node, QA_NODE_MESH_LEVELS);
            if (!Array(qaU32(node, QA_NODE_MESHES), entries, 4, 4, "mesh entries"))
                return;
            const uint8_t* list = m_image.At(qaU32(node, QA_NODE_MESHES));
            for (uint32_t i = 0; i < entries && !m_fault; ++i)
            {
                uint32_t at = qaU32(list, i * 4);
                // Each nonzero mesh entry points to `levels` consecutive mesh records, each
                // checked as geometry.
                if (!at || !Array(at, levels, QA_MESH_SIZE, 4, "meshes"))
                    continue;
                for (uint32_t j = 0; j < levels && !m_fault; ++j)
                    Geometry(m_image.base + at + j * QA_MESH_SIZE, false);
            }
        }
    }

    // An action text: inside the pool's image and ended within it.
    void ActionText(uint32_t offset)
    {
        // The text offset is relative to the text pool and summed in 64 bits. A NUL must occur
        // before the image ends, so the text cannot run off the end.
        const uint64_t at = uint64_t(m_pool) + offset;
        if (!m_pool || at >= m_image.size || !std::memchr(m_image.base + at, 0, m_image.size - at))
            Fail("action text outside the image");
    }

    void Morph(uint32_t offset)
    {
        if (!Span(offset, QA_MORPH_SIZE, 4, "morph-weight track"))
            return;
        const uint8_t* track = m_image.base + offset;
        const uint32_t keys = qaU32(track, QA_MORPH_KEYS);
        // Only a morphed track with a key array has keys to follow; the keys are checked for frame
        // order against every animation.
        if (!(qaU8(track, QA_MORPH_FLAGS) & QA_MORPHF_MORPHED) || !keys)
            return; // no key array to follow
        const uint32_t n = qaU16(track, QA_MORPH_KEY_COUNT);
        if (!Array(keys, n, QA_MORPH_KEY_SIZE, 2, "morph keys"))
            return;
        for (const uint8_t* anim : m_anims)
            Frames(m_image.base + keys, QA_MORPH_KEY_SIZE, n, anim);
    }

    void Patches(uint32_t offset)
    {
        if (!Span(offset, 16, 4, "patch-mesh record"))
            return;
        // The record is a 16-byte header whose first word is the patch count, followed by 64-byte
        // patches.
        const uint32_t count = qaU32(m_image.base, offset);
        if (!Span(offset, 16 + uint64_t(count) * 64, 4, "patch meshes"))
            return;
        for (uint32_t i = 0; i < count && !m_fault; ++i)
        {
            const uint8_t* patch = m_image.base + offset + 16 + i * 64;
            // The vertex count is the product of the words at 8 and 12, taken in 64 bits; for
            // example, 4 × 4 gives 16 vertices, so valid indices run from 0 to 15.
            const uint64_t vertices = uint64_t(qaU32(patch, 8)) * qaU32(patch, 12);
            const uint32_t format = qaU32(patch, 16);
            // Format bytes of kStockFormats or more are not passed to the callback; the stride is
            // treated as zero and fails.
            const uint32_t stride = format < kStockFormats ? m_strideOf(uint8_t(format), 0) : 0;
            if (!stride)
                return (void)Fail("patch vertex format unknown");
            if (!Array(qaU32(patch, 24), vertices, stride, 4, "patch vertices"))
                return;
            if (uint32_t list = qaU32(patch, 20))
            {
                if (!Array(list, vertices, 2, 2, "patch index list"))
                    return;
                for (uint64_t v = 0; v < vertices; ++v)
                    if (qkLoadU16(m_image.base + list + v * 2) >= vertices)
                        return (void)Fail("patch index outside its vertices");
            }
        }
    }

    // One ActorMesh level, or one soft skin.
    void Geometry(const uint8_t* g, bool skin)
    {
        // Geometry reached twice is checked once; the same set lets Instances accept only offsets
        // checked here.
        if (!m_checkedGeometry.insert(m_image.OffsetOf(g)).second)
            return;
        // Soft skins always ask for stock format 127 with their own format hash. A zero stride
        // skips the vertex-data check.
        const uint8_t stock = skin ? uint8_t(127) : qaU8(g, QA_MESH_STOCK_FORMAT);
        const uint32_t stride = m_strideOf(stock, qaU32(g, skin ? QA_SKIN_FORMAT_HASH : QA_MESH_FORMAT_HASH));
        if (stride && qaU32(g, QA_MESH_VERTICES))
            Array(qaU32(g, QA_MESH_VERTICES), qaU32(g, QA_MESH_VERTEX_COUNT), stride, 4, "vertex data");

        const uint32_t batches = qaU32(g, QA_MESH_BATCH_COUNT);
        uint64_t prims = 0;
        if (Array(qaU32(g, QA_MESH_BATCHES), batches, QA_BATCH_SIZE, 4, "batches"))
        {
            const uint8_t* batch = m_image.At(qaU32(g, QA_MESH_BATCHES));
            for (uint32_t i = 0; i < batches && !m_fault; ++i, batch += QA_BATCH_SIZE)
            {
                // The primitive count is the sum of all batch counts, and the primitive array must
                // hold that many.
                prims += qaU16(batch, QA_BATCH_PRIM_COUNT);
                if (uint32_t textures = qaU32(batch, QA_BATCH_TEXTURES))
                    Array(textures, qaU8(batch, QA_BATCH_TEXTURE_COUNT), 4, 4, "batch textures");
            }
        }
        const uint32_t primSize = skin ? QA_SKIN_PRIM_SIZE : QA_MESH_PRIM_SIZE;
        if (!Array(qaU32(g, QA_MESH_PRIMS), prims, primSize, 4, "primitives"))
            return;
        // The solid, colour-key and alpha group counts are added in 64 bits and together may not
        // exceed the batch count.
        if (uint64_t(qaU32(g, QA_MESH_GROUP_SOLID)) + qaU32(g, QA_MESH_GROUP_CKEY) +
                qaU32(g, QA_MESH_GROUP_ALPHA) >
            batches)
            return (void)Fail("batch groups exceed the batches");
        if (qaU32(g, QA_MESH_FIRST_CKEY) > prims || qaU32(g, QA_MESH_FIRST_ALPHA) > prims)
            return (void)Fail("group starts outside the primitives");

        const uint32_t indexCount = qaU32(g, skin ? QA_SKIN_INDEX_COUNT : QA_MESH_INDEX_COUNT);
        if (uint32_t indices = qaU32(g, skin ? QA_SKIN_INDICES : QA_MESH_INDICES))
            Array(indices, indexCount, 2, 2, "index data");

        if (uint32_t shadow = qaU32(g, skin ? QA_SKIN_SHADOW : QA_MESH_SHADOW))
        {
            if (!Span(shadow, skin ? 24 : 16, 4, "shadow volume"))
                return;
            const uint8_t* s = m_image.base + shadow;
            const uint32_t shadowStride =
                m_strideOf(uint8_t(skin ? QA_SHADOW_FORMAT_SKIN : QA_SHADOW_FORMAT_MESH), 0);
            if (uint32_t v = qaU32(s, QA_SHADOW_VERTICES))
                Array(v, qaU32(s, QA_SHADOW_VERTEX_COUNT), shadowStride ? shadowStride : 1, 4,
                      "shadow vertices");
            if (uint32_t i = qaU32(s, QA_SHADOW_INDICES))
                Array(i, qaU32(s, QA_SHADOW_INDEX_COUNT), 2, 2, "shadow indices");
            if (skin)
                Array(qaU32(s, QA_SHADOW_PRIMS), qaU32(s, QA_SHADOW_PRIM_COUNT), QA_SHADOW_PRIM_SIZE, 4,
                      "shadow primitives");
        }
        // Plain meshes end here; the remaining checks apply only to soft skins.
        if (!skin)
        {
            Inside(qaU32(g, QA_MESH_LINK_48), "mesh link +48");
            return;
        }
        // The soft-skin extra record is 32 bytes; its four words at 16, 20, 24 and 28 must be
        // offsets inside the image.
        if (uint32_t extra = qaU32(g, QA_SKIN_EXTRA); extra && Span(extra, 32, 4, "soft-skin record +92"))
            for (uint32_t f = 16; f <= 28; f += 4)
                Inside(qaU32(m_image.base + extra, f), "soft-skin link");
        if (uint32_t morph = qaU32(g, QA_SKIN_MORPH))
            Morph(morph);
        if (uint32_t patches = qaU32(g, QA_SKIN_PATCHES))
            Patches(patches);
        const uint8_t* prim = m_image.At(qaU32(g, QA_MESH_PRIMS));
        // Each skin primitive may name at most QA_SKIN_PRIM_MAX_SLOTS bone slots, and every slot
        // must be below the model's bone-slot count.
        for (uint64_t i = 0; i < prims && !m_fault; ++i, prim += QA_SKIN_PRIM_SIZE)
        {
            const uint8_t slots = qaU8(prim, QA_SKIN_PRIM_SLOT_COUNT);
            if (slots > QA_SKIN_PRIM_MAX_SLOTS)
                return (void)Fail("too many bone slots in a primitive");
            for (uint8_t s = 0; s < slots; ++s)
                if (prim[QA_SKIN_PRIM_SLOTS + s] >= m_boneSlots)
                    return (void)Fail("bone slot outside the skinning matrices");
        }
    }

    const ActorImage& m_image;
    QaStrideOf m_strideOf;
    const char* m_fault = nullptr;
    uint32_t m_boneSlots = 0;
    uint32_t m_nodeCount = 0;
    uint32_t m_pool = 0;
    std::vector<const uint8_t*> m_anims;
    std::unordered_set<uint32_t> m_visited;
    std::unordered_set<uint32_t> m_checkedGeometry;
    std::unordered_set<uint64_t> m_checkedSets;
};
} // namespace

const char* qActorCheckImage(const ActorImage& image, QaStrideOf strideOf)
{
    // The header must fit before any field is read from it.
    if (!image.base || image.size < QA_MODEL_SIZE)
        return "header cut short";
    if (qaU8(image.base, QA_MODEL_KIND) != 1)
        return "image kind is not 1";
    return Checker(image, strideOf).Run();
}
