// Writes simulation-data blocks as the seed corpus of the simdata target: systems with every record kind,
// a root record, key mode, a triangle list, chains and sphere sets.
#include <cstdio>
#include <string>
#include <vector>

#include "physics/dynamics/SimDataWriter.h"

namespace
{
std::vector<SimDataWriter> Blocks()
{
    // Each writer is copied into the vector by push_back after it is filled; the references taken
    // from it are used before that copy.
    std::vector<SimDataWriter> out;
    {
        SimDataWriter w;
        w.AddSphere(2.0f, 0, 0, 0, 0.5f, 0x1, 1);
        w.AddBox(6.0f, 0.5f, 1.0f, 0.25f, 0x2);
        w.AddShape(11, 1.0f, 0x2, {0, 0, 0, 1, 0.25f, 1.0f});
        w.AddBody(0, 0, 2, 0, 11, 0x1111);
        w.AddBody(2, 0, 0.5f, 0, 12, 0x2222);
        // The joint reference points into w, so PutFs fills the joint that is already stored, and
        // it runs before the next Add call.
        SimDataWriter::Joint& j = w.AddJoint(5, 0, 1, {0, 1, 0, 1}, {0, 1, 0});
        SimDataWriter::PutFs(j, 80, {0, 0, 1, 0, 0, 0, 1, 0});
        w.AddJoint(10, 0, 1, {0, 0, 0, 1}, {0, 0, 0});
        // Each generator type writes three integers, 2, 0 and 1, at offsets that depend on the
        // type: type 4 uses 108, 112 and 116, type 5 uses 20, 48 and 52, and type 6 uses 108, 80
        // and 84.
        for (int type : {4, 5, 6})
        {
            SimDataWriter::Generator& g = w.AddGenerator(type, 1, type);
            SimDataWriter::PutI(g, type == 5 ? 20 : 108, 2);
            SimDataWriter::PutI(g, type == 4 ? 112 : type == 5 ? 48 : 80, 0);
            SimDataWriter::PutI(g, type == 4 ? 116 : type == 5 ? 52 : 84, 1);
        }
        w.AddNode(0x1111, 1, {1, 2, 3, 4});
        out.push_back(w);
    }
    {
        SimDataWriter w;
        // This block names each body by its last AddBody argument (0xB0 to 0xB2), and its joint
        // refers to 0xB1 and 0xB2; the first block's joints use 0 and 1.
        w.flags = 0x2 | 0x4;
        w.AddShape(10, 1.0f, 0, {0, 0, 0, 1, 0.5f}, -1, 0xB1);
        SimDataWriter::Shape& t = w.AddShape(4, 0.0f, 0, {}, -1, 0xB2);
        SimDataWriter::PutI(t, 48, 1);
        // Sixteen values fill entry 1 of the writer's triangles.
        w.triangles[1] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 0};
        w.AddBody(0, 0, 0, 0, 1, 0xB0);
        w.AddBody(0, 0, 0, 0, 2, 0xB1);
        w.AddBody(0, 0, 1, 0, 3, 0xB2);
        w.AddJoint(0, 0xB1, 0xB2, {0, 0, 0, 1}, {0, 0, 0});
        out.push_back(w);
    }
    return out;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    int n = 0;
    for (const SimDataWriter& w : Blocks())
    {
        // Build runs once per writer; if a file cannot be opened the program returns 1, and the
        // seeds written before it stay on disk.
        const std::vector<uint8_t> bytes = w.Build();
        const std::string path = std::string(argv[1]) + "/simdata-" + std::to_string(n++);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return 0;
}
