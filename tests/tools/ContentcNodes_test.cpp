// contentc's node records: a node that its class makes drawable carries draw data, and the entity-class
// record names the behaviour class its data configures, so that korvo makes the node its class asks for.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "NodeDrawing.h"
#include "OutputFile.h"
#include "WorldCompiler.h"
#include "WorldSource.h"
#include "game/KorvoProcess.h"
#include "kernel/qkNameHash.h"
#include "writers/PackageBuilder.h"
#include "writers/WorldFileBuilder.h"

namespace
{
// Writes the world's packages into dir and runs korvo on that world alone.
std::string RunWorld(const std::string& dir, const std::string& name, const std::vector<CompiledFile>& files)
{
    for (const CompiledFile& file : files)
        EXPECT_TRUE(WriteOutputFile(dir + "/" + file.name, file.bytes)) << file.name;
    std::string output;
    EXPECT_EQ(RunKorvo({"addsearchpath=" + dir, "world=" + name, "timeout=2"}, dir + "/" + name + ".txt", &output),
              0)
        << output;
    return output;
}

WorldSource ReadOrFail(const std::string& text)
{
    WorldSource world;
    SourceError error;
    EXPECT_TRUE(ReadWorldSource("w.world", text, &world, &error)) << error.Text();
    return world;
}
} // namespace

TEST(ContentcNodes, ANodeIsDrawableWhenItsSwitchOrTheClassItIsMadeWithSaysSo)
{
    struct Case
    {
        const char* node;
        bool drawable;
    };
    const Case cases[] = {
        {"node refpoint t class=Framework_Transition_Quick", true}, // the transition's class draws
        {"node plainnode t class=Framework_Transition_Quick", true},
        {"node refpoint t", true},                                  // the reference point's class draws
        {"node plainnode t class=Framework_DebugSettings", false},  // no behaviour class: a bare node
        {"node plainnode t class=Framework_DebugSettings drawable=1", true},
        {"node user t", false},
        {"node controller t", false},
        {"dummy t", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.node);
        const WorldSource world = ReadOrFail(std::string("sector World\n  ") + c.node + "\n");
        ASSERT_EQ(world.sectors.size(), 1u);
        const WorldSourceNode& node = *world.sectors[0].nodes[0];
        EXPECT_EQ(NodeIsDrawable(node.dummy ? "dummy" : node.type, node.runtimeClassHash, node.drawable != 0),
                  c.drawable);
    }
    uint32_t flags = 0;
    ASSERT_TRUE(RegisteredBehaviourFlags(qkNameHash("tarsktech::framework::transition::CTransition_Quick"), &flags));
    EXPECT_EQ(flags, 1u);
    EXPECT_FALSE(RegisteredBehaviourFlags(qkNameHash("no such class"), &flags));
}

TEST(ContentcNodes, ClassDrawnNodesLoadInKorvoAndARecordWithoutItsDrawDataIsRefused)
{
    KorvoTempFolder temp("contentc-nodes");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();

    // Transitions on reference points and plain nodes, a bare reference point and a data-only node.
    const WorldSource world =
        ReadOrFail("sector World\n  dummy root\n"
                   "    node refpoint Boot class=Framework_Transition_Quick 0x50D3D2A8=3\n"
                   "    node plainnode Skip class=Framework_Transition_Quick 0x50D3D2A8=9\n"
                   "    node refpoint Mark\n"
                   "    node plainnode Debug class=Framework_DebugSettings\n");
    for (bool text : {false, true})
    {
        const std::string name = text ? "drawn_text" : "drawn";
        const std::string output = RunWorld(dir, name, CompileWorld(world, name, text));
        EXPECT_NE(output.find("world " + name + " enters load state 4 (running)"), std::string::npos) << output;
        EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    }

    // The same reference point written without the draw data its class asks for is refused, with the
    // chunk named; with it, it loads.
    const std::vector<CompiledFile> noClasses = CompileWorld(ReadOrFail("sector World\n  dummy d\n"), "x", false);
    for (int32_t withDrawData : {0, 1})
    {
        SCOPED_TRACE(withDrawData);
        WorldFileBuilder b;
        b.Header().Settings({}).SectorHead({}).Int(1);
        WorldNodeDataDesc data;
        data.drawable = withDrawData;
        b.Int(1).TypedNode("refpoint", "Mark", data, 0).End();
        const std::string name = withDrawData ? "withdraw" : "nodraw";
        const std::string output =
            RunWorld(dir, name,
                     {{name + "_fetm.pc",
                       PackageBuilder(16).Add(qkNameHash((name + ".fetm").c_str()), "DATA", b.Binary()).Build()},
                      {name + "_refm.pc", noClasses[1].bytes}});
        const bool refused =
            output.find("world " + name + ": draw data chunk") != std::string::npos &&
            output.find("draw values damaged") != std::string::npos;
        EXPECT_EQ(refused, !withDrawData) << output;
        EXPECT_EQ(output.find("world " + name + " enters load state 4 (running)") != std::string::npos,
                  bool(withDrawData))
            << output;
    }
}
