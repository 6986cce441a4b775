// korvo loads worlds whose nodes are typed with every behaviour class it builds, runs them and exits
// cleanly; a run leaves no engine-heap block behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "support/PropRecordWriter.h"
#include "support/WorldFileBuilder.h"

namespace
{
std::string KorvoBuiltClassesFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "korvo-classes-XXXXXX").string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

struct BcCase
{
    const char* world;
    std::vector<const char*> types;
};

// Test names show the world, not the record's bytes.
void PrintTo(const BcCase& c, std::ostream* os)
{
    *os << c.world;
}

const BcCase kBcCases[] = {
    {"usernodes", {"user"}},
    {"propnodes", {"prop"}},
    {"splinenodes", {"spline"}},
    {"cameranodes", {"camera"}},
    {"machinenodes", {"statemachine"}},
    {"roomnodes", {"room", "portal"}},
    {"logicnodes", {"group", "condition"}},
    {"zonenodes", {"trigger_box", "trigger_sphere", "trigger_beam", "trigger_plane", "joint", "simulation"}},
    {"decalnodes", {"decalsystem"}},
    {"tilenodes", {"tilemesh"}},
    {"everyclass", {"user", "prop", "spline", "camera", "statemachine", "room", "portal", "group", "condition"}},
};

// The records of classes that read their own: an empty spline, a room and a portal between nowhere.
TokenWrite BcRecordOf(const std::string& type)
{
    if (type == "spline")
        return [](TokenWriter& w) { w.Float(0).String("<noentclass>").String("<noentclass>").Int(0).Int(0); };
    if (type == "tilemesh") // two tiles without classes, one group of both
        return [](TokenWriter& w)
        {
            w.String("<noentclass>").Int(2);
            for (int i = 0; i < 2; ++i)
                w.Hex(0).Hex(0).Int(0).String("<noentclass>");
            w.Int(1).Int(2).Int(1).Int(0);
        };
    if (type == "room")
        return [](TokenWriter& w)
        {
            for (int i = 0; i < 8; ++i)
                w.Int(0);
            w.Float(0).Float(0).Float(0).Int(0).Int(0);
            w.Int(0).Int(0).Int(0).Int(0).Int(3).Int(0).Hex(0x1234).Int(0).Int(0).Int(0).Int(0);
            w.Hex(0).Int(0); // no sky box, no windows
        };
    if (type == "trigger_box") // min, max
        return [](TokenWriter& w) { w.Float(-1).Float(-1).Float(-1).Float(1).Float(1).Float(1); };
    if (type == "trigger_sphere") // radius
        return [](TokenWriter& w) { w.Float(2); };
    if (type == "trigger_beam") // end, radius
        return [](TokenWriter& w) { w.Float(0).Float(0).Float(10).Float(1); };
    if (type == "trigger_plane") // width, height, axis
        return [](TokenWriter& w) { w.Float(4).Float(2).Int(1); };
    if (type == "joint") // a ball joint between two nodes that are not there
        return [](TokenWriter& w)
        {
            w.Int(0).Hex(0x11).Hex(0x22).Hex(0).Hex(0).Float(0).Float(0).Float(0);
            for (int i = 0; i < 6; ++i)
                w.Int(i == 0);
            for (int i = 0; i < 8; ++i)
                w.Float(1);
            w.Int(0).Int(1).Int(2);
            for (int i = 0; i < 14; ++i)
                w.Float(0);
        };
    if (type == "simulation") // gravity, scale, rate, value, then the counts and settings
        return [](TokenWriter& w)
        {
            w.Float(0).Float(-9.8f).Float(0).Float(1).Float(60).Float(0);
            w.Int(0).Int(1).Int(64).Int(0).Int(0).Int(0).Int(0).Int(0).Int(4).Int(32);
            for (int i = 0; i < 9; ++i)
                w.Float(i == 4 ? 1.0f : 0.0f);
            w.Int(0).Int(0).Float(0).Float(0).Float(0).Int(0).Int(0).Int(0).Int(0).Int(0);
        };
    if (type == "decalsystem") // 100 vertices, 16 decals of 6, facing re-aimed 30 times a second
        return [](TokenWriter& w)
        {
            w.Int(100).Int(16).Int(0).Hex(0).Int(0).Hex(0).Int(0).Int(6).Int(0).Float(0).Int(0).Int(30);
            w.Float(10).Float(100).Int(0);
        };
    if (type == "group") // capacity 2, no members
        return [](TokenWriter& w) { w.Int(2).Int(0); };
    if (type == "condition") // every update, evaluate again, an empty expression, no lists
        return [](TokenWriter& w)
        {
            w.Int(0).Int(0).Int(0).Int(0);
            w.Int(0).Int(0).Int(0);
            w.Int(0).Int(0).Int(0).Int(0);
        };
    if (type == "prop")
        return [](TokenWriter& w) { WritePropRecord(w); };
    if (type == "camera") // the lens record: fov (radians), near, far, aspect flag
        return [](TokenWriter& w) { w.Float(1.2f).Float(10.0f).Float(5000.0f).Int(1); };
    if (type == "portal")
        return [](TokenWriter& w)
        {
            for (int i = 0; i < 8; ++i)
                w.Float(float(i & 1));
            w.Int(0).Int(0).Int(0).Int(0).Int(0).Hex(0).Int(0).Hex(0).Int(0).Int(0).Float(0).Float(0);
        };
    return nullptr;
}

class KorvoWorldBuiltClassesTyped : public testing::TestWithParam<BcCase>
{
};
} // namespace

// One korvo run per world, so the runs spread over test shards.
TEST_P(KorvoWorldBuiltClassesTyped, TypedNodesLoadAndRun)
{
    const BcCase& c = GetParam();
    const std::string dir = KorvoBuiltClassesFolder();
    ASSERT_FALSE(dir.empty());
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead({});
    world.Int(int32_t(c.types.size()))
        .Int(int32_t(c.types.size())); // the node total, then the top level's count
    int index = 0;
    for (const char* type : c.types)
    {
        WorldNodeDataDesc node;
        node.drawable = 1; // classes whose nodes draw carry draw data
        node.behaviourData = BcRecordOf(type);
        const std::string name = std::string(type) + std::to_string(index++);
        world.TypedNode(type, name.c_str(), node, 0);
    }
    world.End();
    ASSERT_NO_FATAL_FAILURE(WriteKorvoWorld(dir, c.world, world.Binary()));

    const std::string outputPath = dir + "/" + c.world + ".txt";
    std::string output;
    const std::string running = std::string("world ") + c.world + " enters load state 4 (running)";
    const int status = RunKorvoUntil({"addsearchpath=" + dir, std::string("world=") + c.world},
                                     outputPath, running, &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find(running), std::string::npos) << output;
    EXPECT_EQ(output.find("node could not be created"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(EveryBuiltClass, KorvoWorldBuiltClassesTyped, testing::ValuesIn(kBcCases),
                         [](const testing::TestParamInfo<BcCase>& info) { return std::string(info.param.world); });

TEST(KorvoWorldBuiltClasses, ARunWithoutAWorldLeavesNoHeapBlockAndMakesTheDeviceOnce)
{
    const std::string dir = KorvoBuiltClassesFolder();
    ASSERT_FALSE(dir.empty());
    std::string output;
    EXPECT_EQ(RunKorvo({"timeout=1", "mode"}, dir + "/out.txt", &output), 0) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
    EXPECT_EQ(output.find("D3D device reset"), std::string::npos)
        << "the window's first size is the device's";
    // The framework's entry runs after the application core (two modes, eight objects) and the world
    // system registered theirs, and sees them.
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(
        output, counts,
        std::regex("RegisterFrameworkLayer: ([0-9]+) mode, ([0-9]+) object and ([0-9]+) behaviour")))
        << output;
    EXPECT_GE(std::stoi(counts[1]), 2);
    EXPECT_GE(std::stoi(counts[2]), 8);
    EXPECT_GE(std::stoi(counts[3]), 10);
    std::filesystem::remove_all(dir);
}

TEST(KorvoWorldBuiltClasses, AHeapBelowTheStartUpLeastEndsWithOneLineAndStatusOne)
{
    const std::string dir = KorvoBuiltClassesFolder();
    ASSERT_FALSE(dir.empty());
    std::string output;
    EXPECT_EQ(RunKorvo({"heapsize=4096", "timeout=1"}, dir + "/out.txt", &output), 1) << output;
    // One line names the least size; nothing of the engine started.
    const size_t line = output.find("heapsize=4096 is too small");
    ASSERT_NE(line, std::string::npos) << output;
    EXPECT_NE(output.find("heapsize=16384", line), std::string::npos) << output;
    EXPECT_EQ(output.find("heapsize", output.find('\n', line)), std::string::npos) << output;
    EXPECT_EQ(output.find("Heap default"), std::string::npos) << output;
    std::filesystem::remove_all(dir);
}
