// Writes collision-mesh entries as the seed corpus of the collmesh target: grids, a tree and a group whose
// ring holds a grid with a child ring and a tree.
#include <cstdio>
#include <string>
#include <vector>

#include "physics/collision/MeshPayloadBuilder.h"

namespace
{
std::vector<std::vector<uint8_t>> Entries()
{
    std::vector<std::vector<uint8_t>> out;
    {
        MeshPayloadBuilder b;
        b.Grid(MeshPbRandomSoup(8, 1, 2.0f, 0.3f), 2, 2, 2);
        out.push_back(b.bytes);
    }
    {
        MeshPayloadBuilder b;
        b.Grid(MeshPbRandomSoup(3, 2, 1.0f, 0.4f), 1, 1, 1);
        out.push_back(b.bytes);
    }
    {
        MeshPayloadBuilder b;
        b.Tree(MeshPbRandomSoup(12, 3, 3.0f, 0.4f));
        out.push_back(b.bytes);
    }
    {
        MeshPayloadBuilder b;
        // The group's record slot is reserved before its children are built, so it sits ahead of
        // them in the bytes; it is filled in only once the offsets a, t and c are known.
        const uint32_t g = b.Reserve(sizeof(ShapeMeshData));
        const uint32_t a = b.Grid(MeshPbRandomSoup(4, 4, 2.0f, 0.3f), 2, 1, 1);
        const uint32_t t = b.Tree(MeshPbRandomSoup(5, 5, 2.0f, 0.3f));
        const uint32_t c = b.Grid(MeshPbRandomSoup(2, 6, 2.0f, 0.3f), 1, 1, 1);
        ShapeMeshData group{};
        group.kind = MeshGroup;
        group.structure = a;
        b.SetRecord(g, group);
        // These are copies declared by value, so the link edits below reach the bytes only through
        // the SetRecord calls.
        ShapeMeshData ra = b.Record(a), rt = b.Record(t), rc = b.Record(c);
        // a and t point at each other, a ring of two; c points at itself, a ring of one, hung
        // below a as its first child.
        ra.nextSibling = t;
        rt.nextSibling = a;
        ra.firstChild = c;
        rc.nextSibling = c;
        b.SetRecord(a, ra);
        b.SetRecord(t, rt);
        b.SetRecord(c, rc);
        out.push_back(b.bytes);
    }
    return out;
}
} // namespace

// Needs the output folder as its one argument; entries go to <folder>/collmesh-0 onward, and a
// file that cannot be opened stops the run with 1.
int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    int n = 0;
    for (const std::vector<uint8_t>& bytes : Entries())
    {
        const std::string path = std::string(argv[1]) + "/collmesh-" + std::to_string(n++);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return 0;
}
