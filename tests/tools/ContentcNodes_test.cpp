// contentc's node records: a node that its class makes drawable carries draw data, and the entity-class
// record names the behaviour class its data configures, so that korvo makes the node its class asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ClassParams.h"
#include "NodeDrawing.h"
#include "OutputFile.h"
#include "WorldCompiler.h"
#include "WorldSource.h"
#include "app/ConfigStore.h"
#include "game/KorvoProcess.h"
#include "kernel/qkNameHash.h"
#include "kernel/services/qkPackage.h"
#include "kernel/services/qkPackageFormat.h"
#include "kernel/services/qkResourceTable.h"
#include "registry/WorldSystem.h"
#include "support/LoadedPackage.h"
#include "world/CFMode_World.h"
#include "world/CFWorldNode.h"
#include "world/Transform.h"
#include "world/WorldNodePools.h"
#include "writers/RefDataImage.h"
#include "writers/ControllerRecord.h"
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

// Each source form reads into what the record needs: sector classes, quoted names, parameters of every
// kind the framework types store, action parameters and controller channels.
TEST(ContentcNodes, SourceFormsReadIntoTheirRecords)
{
    const WorldSource world = ReadOrFail(
        "sector World class=Framework_BootLoad_Mode 0x154E84E6=9 ScreenFade=\"Screen Fade\" 0xD11B1879=panel:2\n"
        "  dummy root\n"
        "    node plainnode \"Screen Fade\" class=Framework_ScreenFade_FullFade\n"
        "    node plainnode p class=Framework_MenuPage 0x3063374E=2 0xC6E96100=ffFramework_IsInGame|ffFramework_IsPaused"
        " 0xF4032868=Korvo_Framework_Strings:fe_play size=800,600\n"
        "      on 0xB55022D0: faFramework_MenuPage_MoveToPageByID 3\n"
        "      on 0xB55022D0: faFramework_MenuPage_MoveToPageByID PageID=4 Instant=1\n"
        "    node controller pad pad=0x30000 perpad=1\n"
        "      channel select bind=116 bind=130 bind=304\n"
        "      channel vertical range=32760 repeat=0.4,0.1 bind=174 bind=173:A bind=289\n");
    ASSERT_EQ(world.sectors.size(), 1u);
    const WorldSourceSector& sector = world.sectors[0];
    EXPECT_EQ(sector.entityClass, "Framework_BootLoad_Mode");
    ASSERT_EQ(sector.params.size(), 3u);
    EXPECT_EQ(sector.params[0].a, 9u);
    EXPECT_EQ(sector.params[1].a, qkNameHash("Screen Fade"));
    EXPECT_EQ(sector.params[2].a, qkNameHash("panel"));
    EXPECT_EQ(sector.params[2].b, 2u);
    const auto& nodes = sector.nodes[0]->children;
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0]->name, "Screen Fade");
    const WorldSourceNode& page = *nodes[1];
    ASSERT_EQ(page.params.size(), 4u);
    EXPECT_EQ(page.params[1].op, 1);
    ASSERT_EQ(page.params[1].calls.size(), 2u);
    EXPECT_EQ(page.params[1].calls[1].name, "ffFramework_IsPaused");
    EXPECT_EQ(page.params[2].a, qkNameHash("Korvo_Framework_Strings"));
    EXPECT_EQ(page.params[2].b, qkNameHash("fe_play"));
    ASSERT_EQ(page.params[3].calls.size(), 2u);
    const SourceCall& move = page.params[3].calls[1];
    EXPECT_EQ(move.layout, 0xBF31A58Au);
    ASSERT_EQ(move.settings.size(), 2u);
    EXPECT_EQ(move.settings[0].a, 4u);
    EXPECT_EQ(move.settings[1].a, 1u);
    EXPECT_EQ(page.overlay.width, 800.0f);
    EXPECT_EQ(NodeOverlayRecord(page.type, page.runtimeClassHash), OverlayRecordKind::Set);
    const ControllerRecordDesc& pad = nodes[2]->controller;
    EXPECT_EQ(pad.padCode, 0x30000);
    EXPECT_EQ(pad.perPad, 1);
    ASSERT_EQ(pad.channels.size(), 2u);
    EXPECT_EQ(pad.channels[0].bindings.size(), 3u);
    EXPECT_EQ(pad.channels[1].range, 32760);
    EXPECT_EQ(pad.channels[1].repeat, 1);
    EXPECT_EQ(pad.channels[1].interval, 0.1f);
    EXPECT_EQ(pad.channels[1].bindings[1].first, 173);
    EXPECT_EQ(pad.channels[1].bindings[1].flagA, 1);
}

// A node parameter left out of an action is written as the engine's own default would be: the menu-node
// reference searches for the running menu node (mode 6), "$self" from the running node (mode 1).
TEST(ContentcNodes, LeftOutNodeParametersCarryTheirDefaultSearchMode)
{
    struct Case
    {
        std::vector<std::string> words;
        uint32_t hash;
        int32_t mode;
    };
    const Case cases[] = {{{"faFramework_MenuItem_MoveSelection", "1"}, 0x8C17DB9Du, 6},
                          {{"faFramework_MenuPage_MoveToPageByID", "3"}, 0x8C17DB9Du, 6}};
    for (const Case& c : cases)
    {
        SourceCall call;
        std::string why;
        ASSERT_TRUE(ParseCall(c.words, false, &call, &why)) << why;
        TokenWriter written(TokenWriter::Text), reference(TokenWriter::Text);
        WriteActionList(written, {call});
        reference.Hex(c.hash).Int(c.mode);
        const std::vector<uint8_t>& w = written.Bytes();
        const std::vector<uint8_t>& r = reference.Bytes();
        EXPECT_NE(std::search(w.begin(), w.end(), r.begin(), r.end()), w.end()) << c.words[0];
    }
}

// The controller record, byte for byte against the order the behaviour reads it in.
TEST(ContentcNodes, ControllerRecordFollowsTheBehavioursReadingOrder)
{
    ControllerRecordDesc d;
    ControllerChannel c;
    c.name = "select";
    c.repeat = 1;
    c.delay = 0.5f;
    c.interval = 0.25f;
    c.bindings.push_back({116, 0, 0, 1, 0});
    d.channels.push_back(c);
    d.sticks[1] = {3, 4, 0.2f};
    TokenWriter written(TokenWriter::Text), expected(TokenWriter::Text);
    WriteControllerRecord(written, d);
    expected.Int(0xE0000).Int(0).Int(1).String("select").Int(1).Float(0.5f).Float(0.25f).Int(0).Int(1);
    expected.Int(116).Int(0).Int(0).Int(1).Int(0);
    expected.Int(0).Int(0).Float(0.0f).Int(3).Int(4).Float(0.2f);
    EXPECT_EQ(written.Bytes(), expected.Bytes());
}

// A world of every record contentc now writes loads in korvo with no fault line: a mode's settings on its
// main sector, a menu sector with pages and items, a highlight, string overlays and data tables. (Action
// lists and expressions inside class parameters are left out: korvo does not free them yet.)
TEST(ContentcNodes, SectorClassesPagesItemsAndOverlaysLoadInKorvo)
{
    KorvoTempFolder temp("contentc-menu");
    ASSERT_TRUE(temp.Made());
    const WorldSource world = ReadOrFail(
        "sector World class=Framework_Menu_Mode\n"
        "  dummy root\n"
        "    node plainnode \"Menu Properties\" class=Framework_Menu_Properties\n"
        "sector Pages class=Framework_Menu_Sector\n"
        "  dummy pages\n"
        "    node plainnode Bar class=Framework_Menu_HighLight drawable=1 size=400,48 texture=bar\n"
        "    node stringoverlay Head size=800,80 font=f text=t:head\n"
        "    node plainnode Page class=Framework_MenuPage 0x3063374E=2 size=800,600\n"
        "      node plainnode \"Play It\" class=Framework_MenuItem drawable=1 0x46373685=Quit size=400,48\n"
        "        node stringoverlay PlayText size=400,48 font=f text=t:play\n"
        "      node plainnode Quit class=Framework_MenuItem drawable=1 0xCEC54B41=\"Play It\" size=400,48\n"
        "    node datatable Table\n"
        "      row class=Framework_DebugSettings SkipFrontEnd=1\n"
        "      row class=Framework_Menu_Properties\n"
        "    node datatable EmptyTable\n");
    for (bool text : {false, true})
    {
        const std::string name = text ? "menu_text" : "menu";
        const std::string output = RunWorld(temp.Path(), name, CompileWorld(world, name, text));
        EXPECT_NE(output.find("world " + name + " enters load state 4 (running)"), std::string::npos) << output;
        EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
        EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
    }
}

// A sector's bundles land in its package, named as the loader names it; a bundle not built is refused.
TEST(ContentcNodes, SectorBundlesMakeItsPackage)
{
    KorvoTempFolder temp("contentc-bundle");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    const std::vector<uint8_t> strings =
        PackageBuilder(16).Add(qkNameHash("s_uk"), "STAB", {1, 2, 3}).Add(qkNameHash("s_us"), "STAB", {4}).Build();
    const std::vector<uint8_t> texture = PackageBuilder(16).Add(qkNameHash("bar"), "TEXR", {5, 6}).Build();
    ASSERT_TRUE(WriteOutputFile(dir + "/strings.pc", strings));
    ASSERT_TRUE(WriteOutputFile(dir + "/bar.pc", texture));
    // Another build of "bar" as it stands, and one that differs.
    const std::vector<uint8_t> twin =
        PackageBuilder(16).Add(qkNameHash("bar"), "TEXR", {5, 6}).Add(qkNameHash("baz"), "TEXR", {8}).Build();
    const std::vector<uint8_t> other = PackageBuilder(16).Add(qkNameHash("bar"), "TEXR", {9}).Build();
    ASSERT_TRUE(WriteOutputFile(dir + "/twin.pc", twin));
    ASSERT_TRUE(WriteOutputFile(dir + "/other.pc", other));
    PackageBuilder streams(16);
    streams.Add(qkNameHash("music"), "ASTR", std::vector<uint8_t>(148, 0)).AddStreamed({7, 7});
    ASSERT_TRUE(WriteOutputFile(dir + "/streams.pc", streams.Build()));
    const BundleReader reader = [&dir](const std::string& name, std::vector<BundleEntry>* entries)
    { return ReadPackageEntries(dir + "/" + name + ".pc", entries); };
    struct Case
    {
        const char* source;
        const char* package; // the sector package written, or null when refused
        size_t entries;
        const char* message;
    };
    const Case cases[] = {
        {"sector World bundle=strings,bar\n  dummy d\n", "w.pc", 3, ""},
        {"sector World package=x/pages bundle=bar\n  dummy d\n", "pages.pc", 1, ""},
        {"sector World\n  dummy d\n", "w.pc", 0, ""}, // the world's own package, empty
        {"sector World bundle=strings,missing\n  dummy d\n", nullptr, 0,
         "w.world:1: bundle 'missing' is not built before this world"},
        {"sector World bundle=bar,bar\n  dummy d\n", nullptr, 0,
         "w.world:1: bundle 'bar' holds an entry another bundle holds"},
        // Models built apart carry the same shaders: an identical entry is kept once.
        {"sector World bundle=bar,twin\n  dummy d\n", "w.pc", 2, ""},
        {"sector World bundle=bar,other\n  dummy d\n", nullptr, 0,
         "w.world:1: bundle 'other' holds an entry another bundle holds"},
        // A stream's data is in its own package's streamed part, which a bundle does not carry.
        {"sector World bundle=streams\n  dummy d\n", nullptr, 0,
         "w.world:1: bundle 'streams' holds a stream, which plays only from its own package"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.source);
        std::vector<CompiledFile> files;
        SourceError error;
        const bool built = CompileWorld(ReadOrFail(c.source), "w", false, "w.world", reader, &files, &error);
        EXPECT_EQ(built, c.message[0] == 0);
        EXPECT_EQ(error.Text(), c.message[0] ? c.message : error.Text());
        if (!built)
            continue;
        ASSERT_EQ(files.size(), c.package ? 3u : 2u);
        if (!c.package)
            continue;
        EXPECT_EQ(files[2].name, c.package);
        if (c.entries == 0)
            continue; // empty: nothing to read back
        ASSERT_TRUE(WriteOutputFile(dir + "/out.pc", files[2].bytes));
        std::vector<BundleEntry> entries;
        ASSERT_TRUE(ReadPackageEntries(dir + "/out.pc", &entries));
        EXPECT_EQ(entries.size(), c.entries);
        for (const BundleEntry& e : entries)
            if (e.nameHash == qkNameHash("bar"))
                EXPECT_EQ(e.data, std::vector<uint8_t>({5, 6}));
    }
}

// The reference data's flags word says what the engine must do with a class's values: acquire them on
// activation, resolve their references, free what they own. A class of plain values needs none.
TEST(ContentcNodes, ReferenceDataFlagsFollowTheParameterKinds)
{
    struct Case
    {
        std::vector<uint8_t> kinds;
        uint32_t flags;
    } cases[] = {
        {{PK_FLOAT, PK_INT32, PK_STRING, PK_COLOUR}, 0x0},
        {{PK_FLOAT, PK_ACTION_LIST}, 0x7},
        {{PK_EXPRESSION}, 0x7},
        {{PK_RESOURCE}, 0x5},
        {{PK_NODE}, 0x2},
        {{PK_NODE, PK_TRANSFORM}, 0x6},
        {{PK_ENTITY_CLASS, PK_FLOAT}, 0x7},
    };
    for (const Case& c : cases)
    {
        std::vector<RefDataParam> params;
        for (uint8_t kind : c.kinds)
            params.push_back({uint32_t(params.size() + 1), kind, 1});
        EXPECT_EQ(RefDataFlagsOf(params), c.flags) << int(c.kinds.back());
        const std::vector<uint8_t> image = RefDataImage("CFTestClass", params);
        uint32_t stored = 0;
        std::memcpy(&stored, image.data() + kReflectionFlagsAt, 4);
        EXPECT_EQ(stored, c.flags) << "written where the engine reads it";
    }
    // A menu page has action lists: its compiled class frees them.
    const std::vector<RefDataParam> page = RefDataParamsOf("Framework_MenuPage");
    EXPECT_EQ(RefDataFlagsOf(page) & 0x4u, 0x4u);
}

// A camera node's lens, a node loaded hidden and a node whose list runs on load read into their fields;
// a bad value is refused at its line; and the world they make runs in korvo.
TEST(ContentcNodes, CameraLensVisibilityAndRunSwitchesReadAndLoad)
{
    const WorldSource world = ReadOrFail("sector World\n"
                                         "  dummy root\n"
                                         "    node camera Cam fov=60 near=5 far=1000 position=0,-137.5,-380 run=1\n"
                                         "      on actions: faSetActiveCamera Cam\n"
                                         "    node plainnode Hidden visible=0\n"
                                         "    node camera Plain\n");
    ASSERT_EQ(world.sectors.size(), 1u);
    const auto& nodes = world.sectors[0].nodes[0]->children;
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0]->fov, 60.0f);
    EXPECT_EQ(nodes[0]->nearDistance, 5.0f);
    EXPECT_EQ(nodes[0]->farDistance, 1000.0f);
    EXPECT_TRUE(nodes[0]->runs);
    EXPECT_FALSE(nodes[0]->hidden);
    EXPECT_EQ(nodes[0]->position[1], -137.5f);
    EXPECT_TRUE(nodes[1]->hidden);
    EXPECT_FALSE(nodes[1]->runs);
    EXPECT_EQ(nodes[2]->fov, 60.0f); // the defaults
    EXPECT_EQ(nodes[2]->farDistance, 1000.0f);

    const struct
    {
        const char* line;
        const char* message;
    } bad[] = {
        {"  node camera C fov=180", "w.world:2: fov wants a positive number of degrees below 180"},
        {"  node camera C near=0", "w.world:2: near wants a positive number"},
        {"  node camera C near=20 far=10", "w.world:2: far wants more than near"},
        {"  node plainnode P visible=2", "w.world:2: visible wants 0 or 1"},
        {"  node plainnode P run=yes", "w.world:2: run wants 0 or 1"},
        {"  node plainnode P fov=60", "w.world:2: unknown parameter 'fov'"}, // a lens only on a camera
    };
    for (const auto& b : bad)
    {
        SCOPED_TRACE(b.line);
        WorldSource refused;
        SourceError error;
        ASSERT_FALSE(ReadWorldSource("w.world", std::string("sector World\n") + b.line + "\n", &refused, &error));
        EXPECT_EQ(error.Text(), b.message);
    }

    // A second sector marked active runs and shows from the start, as the first does.
    EXPECT_TRUE(ReadOrFail("sector World\n  dummy a\nsector Props active=1\n  dummy b\n").sectors[1].active);
    EXPECT_FALSE(ReadOrFail("sector World\n  dummy a\nsector Props\n  dummy b\n").sectors[1].active);
    {
        WorldSource refused;
        SourceError error;
        ASSERT_FALSE(ReadWorldSource("w.world", "sector World active=2\n", &refused, &error));
        EXPECT_EQ(error.Text(), "w.world:1: active wants 0 or 1");
    }

    KorvoTempFolder temp("contentc-camera");
    ASSERT_TRUE(temp.Made());
    const std::string output = RunWorld(temp.Path(), "cam", CompileWorld(world, "cam", false));
    EXPECT_NE(output.find("world cam enters load state 4 (running)"), std::string::npos) << output;
    EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    EXPECT_EQ(output.find("unknown action"), std::string::npos) << output;
}

namespace
{
// Loads the world file of a compiled world package in process, to look at the nodes it makes.
class PlacedDummyWorld : public ::testing::TestWithParam<bool>
{
  protected:
    void SetUp() override
    {
        qkClearResources();
        ConfigStore::Create();
        ResetWorldNodeHooks();
        WorldNodePoolsInit(100, 8, 0, 1, 0);
        CreateBehaviourFactoryTable(16);
        world = new CFMode_World();
        snprintf(world->worldName, sizeof world->worldName, "%s", "placed");
        world->loadBudgetMs = 0.0f;
    }
    void TearDown() override
    {
        delete world;
        CreateBehaviourFactoryTable(0);
        WorldNodePoolsShutdown();
        ResetWorldNodeHooks();
        ConfigStore::Destroy();
        qkClearResources();
    }
    void Load(const WorldSource& source)
    {
        const std::vector<CompiledFile> files = CompileWorld(source, "placed", GetParam());
        ASSERT_FALSE(files.empty());
        package = LoadPackageFromBytes(files[0].bytes, files[0].name.c_str());
        ASSERT_EQ(package->status, QK_PAK_OK);
        const int index = qkFindPackageEntry(package->package, qkNameHash("placed.fetm"));
        ASSERT_GE(index, 0);
        QkPakEntry entry;
        ASSERT_TRUE(qkPackageEntry(package->package, uint32_t(index), &entry));
        const auto* data = static_cast<const uint8_t*>(qkPackageEntryData(package->package, uint32_t(index)));
        ASSERT_NE(data, nullptr);
        bytes.assign(data, data + entry.unpackedSize);
        ASSERT_EQ(world->OpenWorldFile(bytes.data(), bytes.size(), 0), 1);
        ASSERT_EQ(world->ReadWorldChunks(), 1);
    }
    CFWorldNode* Node(const char* name) { return world->FindNode(qkNameHash(name), nullptr, nullptr, 0); }

    CFMode_World* world = nullptr;
    std::unique_ptr<LoadedPackage> package;
    std::vector<uint8_t> bytes;
};
} // namespace

// A dummy given a place keeps it in the loaded world, as the corner and place nodes hung under props need;
// a dummy without one is still the bare record, and children load under either.
TEST_P(PlacedDummyWorld, ADummyKeepsThePositionItIsGiven)
{
    Load(ReadOrFail("sector World\n"
                    "  dummy root\n"
                    "    node plainnode Box position=10,20,30\n"
                    "      dummy Box_TL position=-5,25,30\n"
                    "        dummy Inner\n"
                    "      dummy Box_BR position=15,-5.5,30\n"
                    "    dummy Bare\n"));
    const struct
    {
        const char* name;
        bool placed;
        float position[3];
    } cases[] = {
        {"Box", true, {10, 20, 30}},
        {"Box_TL", true, {-5, 25, 30}},
        {"Box_BR", true, {15, -5.5f, 30}},
        {"root", false, {}},
        {"Inner", false, {}},
        {"Bare", false, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CFWorldNode* node = Node(c.name);
        ASSERT_NE(node, nullptr);
        Transform* t = node->CommittedTransform();
        ASSERT_EQ(t != nullptr, c.placed);
        if (!t)
            continue;
        EXPECT_EQ(t->position.x, c.position[0]);
        EXPECT_EQ(t->position.y, c.position[1]);
        EXPECT_EQ(t->position.z, c.position[2]);
        EXPECT_TRUE(node->StateFlags() & NODE_STATE_VISIBLE);
        EXPECT_FALSE(node->StateFlags() & NODE_STATE_DRAWABLE);
    }
    CFWorldNode* inner = Node("Inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(CFWorldNode::FromLink(inner->Parent()), Node("Box_TL"));
}

INSTANTIATE_TEST_SUITE_P(Forms, PlacedDummyWorld, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Text" : "Binary"; });
