// Test helper that writes actor images (resource type 1) record by record, links stored as offsets from the
// image start. Records are appended as they are added; their offsets stay valid for patching.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ActorImageBuilder
{
  public:
    enum Channel
    {
        Position = 0,
        Scale = 1,
        Orientation = 2,
    };

    struct Batch
    {
        uint32_t material = 0;
        std::vector<uint32_t> textures;
        uint16_t prims = 1;
        uint8_t wrap = 0; // wrap bits of the batch's primitives
        bool textureArray = true;
    };

    struct Geometry
    {
        uint32_t vertexCount = 3;
        uint32_t vertexStride = 16; // bytes of vertex data written per vertex
        uint8_t stockFormat = 13;   // meshes (16-byte vertices); 127 with formatHash for a custom format
        uint32_t formatHash = 0;
        uint32_t indexCount = 3;
        std::vector<Batch> batches;
        uint32_t groups[3] = {0, 0, 0}; // solid, colour-keyed, alpha batch counts
        std::vector<uint8_t> boneSlots; // soft skins: the first primitive's slots
        uint32_t shadowVertices = 0;    // a shadow volume when non-zero (stock formats 32 and 33)
    };

    struct Event
    {
        int32_t frame;
        uint8_t kind;
        std::string text;
    };

    struct MorphKey
    {
        uint16_t frame;
        uint16_t q[3];
        uint8_t ids[3];
    };

    explicit ActorImageBuilder(uint8_t boneSlots = 4);

    // Bytes.
    uint32_t Alloc(uint32_t size, uint32_t align = 4);
    void Put8(uint32_t at, uint8_t v);
    void Put16(uint32_t at, uint16_t v);
    void Put32(uint32_t at, uint32_t v);
    void PutF(uint32_t at, float v);
    uint32_t Get32(uint32_t at) const;

    // Model.
    void SetFlags(uint32_t flags); // model +60
    uint32_t Flags() const;
    // The model's box in its own space: what culling and screen-size queries read.
    void SetModelBox(const float lo[3], const float hi[3]);

    // A node appended to the top-level list (parent 0) or to its parent's children. Its name hash is the
    // name's; its float-track set index is -1.
    uint32_t AddNode(uint8_t kind, const char* name, uint32_t index, uint32_t parent = 0);
    void SetNodeFlags(uint32_t node, uint32_t flags); // +124
    // Range of a channel: offsets and steps (3 or 4 components) and the channel's flag byte.
    void SetRange(uint32_t node, Channel channel, const std::vector<float>& offset,
                  const std::vector<float>& step, uint8_t flags = 0);
    void SetEvents(uint32_t node, const std::vector<Event>& events);
    uint32_t AddMesh(uint32_t node, const Geometry& mesh); // one entry of one level; answers the mesh
    uint32_t AddSoftSkin(const Geometry& skin);            // appended to the soft-skin list (flag 0x1 set)
    void AddEmptySoftSkin();                               // a zero entry in the soft-skin list
    uint32_t AddMorph(uint8_t flags, const float offset[3], const float step[3],
                      const std::vector<MorphKey>& keys);
    void SetNodeMorph(uint32_t node, uint32_t morph);
    void SetFloatRanges(uint32_t node, int32_t floatSet, const std::vector<std::pair<float, float>>& ranges);

    // Animations: times are frames; the track-set array has setCount entries (node indices).
    uint32_t AddAnim(const char* name, int32_t startFrame, int32_t endFrame, uint16_t flags = 0,
                     uint32_t setCount = 8, uint32_t group = 0, uint8_t variant = 0, uint8_t variants = 1);
    uint32_t SetTracks(uint32_t anim, uint32_t nodeIndex, uint8_t smooth = 0,
                       const std::vector<float>& base = {0, 0, 0, 1});
    // Keys of one channel: frames and, key by key, 3 (position, scale) or 4 (orientation) components.
    uint32_t SetKeys(uint32_t set, Channel channel, const std::vector<uint16_t>& frames,
                     const std::vector<uint16_t>& components);
    // Float tracks of a float-track set index: per track {frame, q} keys.
    void SetFloatTracks(uint32_t anim, uint32_t floatSets, int32_t floatSet,
                        const std::vector<std::vector<std::pair<uint16_t, uint16_t>>>& tracks);

    // The instance table: each instance a row-form matrix relative to the root and its mesh per slot (0 none).
    struct Instance
    {
        float matrix[16];
        std::vector<uint32_t> meshes;
    };
    void SetInstances(const std::vector<Instance>& instances, uint32_t slots);
    // Writes the animation and soft-skin lists; answers the image.
    std::vector<uint8_t> Build();

    // The standard test model: a bone ("bone", index 0, slot 1), a mesh node ("mesh", index 1) under it with
    // one textured batch, a "motion" node (index 2) beside the bone; animations "walk" [0, 20] and "walk_b"
    // [5, 20] in one group with position keys on the bone; events on the mesh node at the given frames.
    static ActorImageBuilder Standard(const std::vector<Event>& events = {});

    std::vector<uint8_t> bytes;
    std::vector<uint32_t> anims, skins;

  private:
    void Link(uint32_t listField, uint32_t node);
    uint32_t Text(const std::string& text);
    uint32_t GeometryRecord(const Geometry& g, bool skin);
    uint32_t m_pool = 0;
};
