// A package of collision meshes loads in korvo, is fixed up by the collision layer and unloads with
// nothing left behind (under the sanitizers, leaks end the run with a non-zero status).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KorvoProcess.h"
#include "kernel/qkNameHash.h"
#include "physics/collision/MeshPayloadBuilder.h"
#include "support/PackageBuilder.h"

namespace
{
// Builds one mesh image: a 2 x 2 square in the y = 0 plane made of two triangles tagged 1 and 2
// and gridded by the builder. The name hash is then written over bytes 8 to 11, so each package
// entry's image carries the same hash it is filed under.
std::vector<uint8_t> KorvoMeshImage(uint32_t hash)
{
    MeshPbSoup quad;
    const float p[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}};
    quad.Add(p[0], p[1], p[2], 1);
    quad.Add(p[0], p[2], p[3], 2);
    MeshPayloadBuilder b;
    b.Grid(quad, 1, 1, 1);
    // The hash is copied in host byte order, and the builder's bytes must already be at least 12
    // long.
    std::memcpy(b.bytes.data() + 8, &hash, 4);
    return b.bytes;
}
} // namespace

TEST(KorvoCollisionMesh, MeshPackageLoadsAndUnloadsClean)
{
    KorvoTempFolder temp("korvo-meshes");
    ASSERT_TRUE(temp.Made());
    const std::string folder = temp.Path();
    const uint32_t floor = qkNameHash("floor"), step = qkNameHash("step");
    // Two entries of type "CMES", keyed by the hashes of "floor" and "step".
    ASSERT_TRUE(PackageBuilder::WriteFile(folder + "/meshes.pc", PackageBuilder(16)
                                                                     .Add(floor, "CMES", KorvoMeshImage(floor))
                                                                     .Add(step, "CMES", KorvoMeshImage(step))
                                                                     .Build()));
    std::string output;
    // The run stops at the package's first event line; the log goes to the folder's korvo.out.
    const int status = RunKorvoUntil({"addsearchpath=" + folder, "package=meshes"}, folder + "/korvo.out",
                                     "Package meshes: event 1\n", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Package meshes: event 1\n"), std::string::npos) << output;
    // Any "refused" line means the collision layer turned down a mesh.
    EXPECT_EQ(output.find("refused"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}
