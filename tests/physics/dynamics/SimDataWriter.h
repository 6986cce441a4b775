// Writes simulation-data blocks for the tests and the fuzz seeds: header, then shape entries, bodies, joints,
// generators and node records, then the triangles of triangle-list entries.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

struct SimDataWriter
{
    using Shape = std::array<uint8_t, 224>;
    using Body = std::array<uint8_t, 96>;
    using Joint = std::array<uint8_t, 160>;
    using Generator = std::array<uint8_t, 160>;
    using Node = std::array<uint8_t, 112>;

    // Stored as the header's 32-bit value at byte 48 by Build.
    int32_t kind = 0;
    uint32_t flags = 0x1;
    std::vector<Shape> shapes;
    // One list per shape entry, kept at the same index as its entry because AddShape pushes both
    // together. Build reads triangles[i] for every shape i, so the two vectors must stay the same
    // length.
    std::vector<std::vector<float>> triangles; // per shape entry: 16 floats per triangle
    std::vector<Body> bodies;
    std::vector<Joint> joints;
    std::vector<Generator> generators;
    std::vector<Node> nodes;

    // Copies the value's 4 bytes in host byte order to byte offset at; PutI and PutF do the same
    // for signed and float values.
    template <size_t N> static void Put32(std::array<uint8_t, N>& r, uint32_t at, uint32_t v)
    {
        std::memcpy(r.data() + at, &v, 4);
    }
    template <size_t N> static void PutI(std::array<uint8_t, N>& r, uint32_t at, int32_t v)
    {
        std::memcpy(r.data() + at, &v, 4);
    }
    template <size_t N> static void PutF(std::array<uint8_t, N>& r, uint32_t at, float v)
    {
        std::memcpy(r.data() + at, &v, 4);
    }
    template <size_t N>
    static void PutFs(std::array<uint8_t, N>& r, uint32_t at, std::initializer_list<float> v)
    {
        // Floats land 4 bytes apart from at: the sphere's {x, y, z, 1, r} at 48 fills bytes 48
        // through 67.
        for (float f : v)
        {
            PutF(r, at, f);
            at += 4;
        }
    }

    // An entry with its shape data floats from byte 48.
    Shape& AddShape(int32_t type, float mass, uint8_t entryFlags, std::initializer_list<float> data,
                    int32_t next = -1, uint32_t key = 0)
    {
        // The returned reference points into the vector and is only good until the next entry of
        // that kind is added, since emplace_back may reallocate.
        Shape& s = shapes.emplace_back();
        s.fill(0);
        PutI(s, 0, type);
        PutF(s, 4, mass);
        s[8] = entryFlags;
        PutI(s, 12, next);
        Put32(s, 16, key);
        PutFs(s, 48, data);
        // An empty triangle list per entry, which Build skips.
        triangles.emplace_back();
        return s;
    }
    Shape& AddSphere(float mass, float x, float y, float z, float r, uint8_t f = 0, int32_t next = -1)
    {
        return AddShape(10, mass, f, {x, y, z, 1, r}, next);
    }
    Shape& AddBox(float mass, float hx, float hy, float hz, uint8_t f = 0, int32_t next = -1)
    {
        // Eight fixed floats fill bytes 48 to 79, then the half extents go to bytes 80, 84 and 88.
        return AddShape(9, mass, f, {0, 0, 0, 1, 0, 0, 0, 1, hx, hy, hz}, next);
    }

    Body& AddBody(int32_t firstShape, float x, float y, float z, int32_t bodyId, uint32_t nodeHash = 0,
                  uint32_t linkHash = 0)
    {
        Body& b = bodies.emplace_back();
        b.fill(0);
        PutFs(b, 0, {0, 0, 0, 1});
        PutFs(b, 16, {x, y, z, 1});
        PutI(b, 32, firstShape);
        Put32(b, 36, nodeHash);
        Put32(b, 40, linkHash);
        // Byte 44 always starts at -1; callers can overwrite it through the returned reference.
        PutI(b, 44, -1);
        PutI(b, 48, bodyId);
        return b;
    }

    Joint& AddJoint(int32_t jointKind, int32_t a, int32_t b, std::initializer_list<float> anchorA,
                    std::initializer_list<float> anchorB)
    {
        Joint& j = joints.emplace_back();
        j.fill(0);
        PutI(j, 0, jointKind);
        PutI(j, 4, a);
        PutI(j, 8, b);
        PutFs(j, 16, anchorA);
        PutFs(j, 32, anchorB);
        return j;
    }

    Generator& AddGenerator(int32_t type, int32_t bodyRef, int32_t id)
    {
        Generator& g = generators.emplace_back();
        g.fill(0);
        PutI(g, 0, type);
        PutI(g, 4, bodyRef);
        PutI(g, 8, id);
        return g;
    }

    Node& AddNode(uint32_t hash, uint32_t nodeFlags, std::initializer_list<float> eight)
    {
        Node& n = nodes.emplace_back();
        n.fill(0);
        // The floats go to 64 to 76 and 88 to 100, around the flags and hash at 80 and 84. Missing
        // values become 0, and values past the eighth are ignored.
        auto it = eight.begin();
        for (uint32_t at : {64u, 68u, 72u, 76u, 88u, 92u, 96u, 100u})
            PutF(n, at, it != eight.end() ? *it++ : 0.0f);
        Put32(n, 80, nodeFlags);
        Put32(n, 84, hash);
        return n;
    }

    std::vector<uint8_t> Build() const
    {
        // The header is 96 bytes. Counts go at 56 to 72, and table offsets at 76 to 92 are
        // measured from the block's start.
        std::vector<uint8_t> out(96, 0);
        auto put = [&](uint32_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); };
        put(48, uint32_t(kind));
        put(52, flags);
        put(56, uint32_t(shapes.size()));
        put(60, uint32_t(bodies.size()));
        put(64, uint32_t(joints.size()));
        put(68, uint32_t(generators.size()));
        put(72, uint32_t(nodes.size()));
        auto table = [&](uint32_t offsetAt, const auto& records)
        {
            // An empty table writes nothing, so its offset in the header stays 0.
            if (records.empty())
                return;
            put(offsetAt, uint32_t(out.size()));
            for (const auto& r : records)
                out.insert(out.end(), r.begin(), r.end());
        };
        // Shapes are the first table, so their entries start right after the header, at 96,
        // whenever there are any.
        const uint32_t shapesAt = uint32_t(out.size());
        table(76, shapes);
        table(80, bodies);
        table(84, joints);
        table(88, generators);
        table(92, nodes);
        for (size_t i = 0; i < shapes.size(); ++i)
        {
            if (triangles[i].empty())
                continue;
            const uint32_t entry = shapesAt + uint32_t(i) * 224;
            // The stored offset is relative to the entry itself. With one shape and no other
            // records, the entry sits at 96, its triangles at 320, and 224 is stored.
            put(entry + 84, uint32_t(out.size()) - entry);
            const size_t at = out.size();
            // 4 bytes per float, so each 16-float triangle adds 64 bytes. Lists are appended in
            // shape order after every table.
            out.resize(at + triangles[i].size() * 4);
            std::memcpy(out.data() + at, triangles[i].data(), triangles[i].size() * 4);
        }
        return out;
    }
};
