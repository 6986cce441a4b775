// The theatre world as the game looks it up: the common sector's shared props with their child nodes, the
// slot board inside the board's corners, the overlays, triggers and cameras of the main sector, the stage
// camera framing the board on a 16:9 screen, and the host's props built into the world's package.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "PackageBundle.h"
#include "WorldSource.h"
#include "kernel/qkNameHash.h"

namespace
{
// A world name maps to CONTENT_SOURCE_DIR/worlds/<name>.world, e.g. "W_Theatre" gives
// ".../worlds/W_Theatre.world".
std::string CtPath(const char* world)
{
    std::string path = CONTENT_SOURCE_DIR;
    path += "/worlds/";
    path += world;
    path += ".world";
    return path;
}

std::string CtSource(const char* world)
{
    // A missing file gives an empty string here, not an error; only the result of ReadWorldSource
    // decides whether the world was read.
    std::ifstream in(CtPath(world));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool CtRead(const char* world, WorldSource* out)
{
    SourceError error;
    // The full path: a world's includes are found beside it.
    const bool read = ReadWorldSource(CtPath(world), CtSource(world), out, &error);
    // The error text is shown only when the read fails.
    EXPECT_TRUE(read) << error.Text();
    return read;
}

// Every node of the sector by name.
void CtIndex(const std::vector<std::unique_ptr<WorldSourceNode>>& nodes,
             std::map<std::string, const WorldSourceNode*>* out)
{
    // Depth first: each node is added, then its children, into one flat map; a later node with the
    // same name replaces the earlier one.
    for (const auto& node : nodes)
    {
        (*out)[node->name] = node.get();
        CtIndex(node->children, out);
    }
}

const WorldSourceSector* CtSector(const WorldSource& world, const char* name)
{
    // Returns the first sector with that name, or nullptr when there is none.
    for (const WorldSourceSector& sector : world.sectors)
        if (sector.name == name)
            return &sector;
    return nullptr;
}

// The male host's prop mesh of each game id 3..29.
const char* const kMaleProps[] = {
    "Windmill",  "Dinosaur",   "Statue", "Cloud",       "UFO",   "HayWagon",    "Penguin",
    "Submarine", "Target",     "Ship",   "Knight",      "Whale", "Sculpture02", "Statue",
    "Robot",     "Instrument", "Monkey", "Sculpture03", "Train", "Statue",      "Clock",
    "Planet",    "Sculpture01", "Girl",  "Rabbit",      "Helmet", "TikiMask"};
} // namespace

TEST(ContentcTheatre, TheCommonSectorsPropsAreSharedModelsWithTheirChildNodes)
{
    WorldSource world;
    ASSERT_TRUE(CtRead("W_Theatre", &world));
    ASSERT_FALSE(world.sectors.empty());
    // The other tests index the main sector as sectors[0] directly.
    EXPECT_EQ(world.sectors[0].name, "World"); // the main sector
    const WorldSourceSector* common = CtSector(world, "common_sector");
    ASSERT_NE(common, nullptr);
    EXPECT_TRUE(common->active);
    std::map<std::string, const WorldSourceNode*> nodes;
    CtIndex(common->nodes, &nodes);

    // Each prop with the suffixes of the children it must have; a child's full name is the prop's
    // name, an underscore and the suffix, e.g. "ANSWERBOX01_TL".
    const struct
    {
        const char* prop;
        std::vector<const char*> children;
    } props[] = {
        {"QuestionBox01", {"TEXT00"}},
        {"ANSWERBOX01", {"TL", "BR"}},
        {"ARROW01", {}},
        {"STRING01", {"STRINGPROP01", "STRINGPROP02"}},
        {"Stick01", {"PROP00", "PROP01"}},
        {"Tick01", {}},
        {"Cross01", {}},
        {"TimeOut01", {}},
        {"SNAPTOSLOT", {}},
        {"empty_prop_at_origin", {}},
    };
    for (const auto& p : props)
    {
        SCOPED_TRACE(p.prop);
        ASSERT_TRUE(nodes.count(p.prop));
        const WorldSourceNode& node = *nodes[p.prop];
        EXPECT_EQ(node.type, "prop"); // every prop node is a shared model
        EXPECT_FALSE(node.model.empty());
        EXPECT_TRUE(node.hidden) << "the game shows its copies";
        std::set<std::string> children;
        for (const auto& child : node.children)
            children.insert(child->name);
        for (const char* child : p.children)
            EXPECT_TRUE(children.count(std::string(p.prop) + "_" + child)) << child;
    }
    // The empty prop must sit exactly at the origin on all three axes.
    EXPECT_EQ(nodes["empty_prop_at_origin"]->position[0], 0.0f);
    EXPECT_EQ(nodes["empty_prop_at_origin"]->position[1], 0.0f);
    EXPECT_EQ(nodes["empty_prop_at_origin"]->position[2], 0.0f);
}

TEST(ContentcTheatre, TheSlotBoardHoldsTwentyNineSlotsInsideTheCornersDeeperRowByRow)
{
    WorldSource world;
    ASSERT_TRUE(CtRead("W_Theatre", &world));
    const WorldSourceSector* common = CtSector(world, "common_sector");
    ASSERT_NE(common, nullptr);
    std::map<std::string, const WorldSourceNode*> nodes;
    CtIndex(common->nodes, &nodes);
    ASSERT_TRUE(nodes.count("SNAPTOSLOT"));
    // Starts far below any real depth, so the first slot always passes the increasing-z check.
    float lastZ = -1e9f;
    for (int i = 1; i <= 29; ++i)
    {
        // "SLOT0" and the number: SLOT01 .. SLOT09, SLOT010 .. SLOT029.
        const std::string name = "SNAPTOSLOT_SLOT0" + std::to_string(i);
        SCOPED_TRACE(name);
        ASSERT_TRUE(nodes.count(name));
        const float* p = nodes[name]->position;
        // Each slot must lie within x -390..390 and y -275..0, the corner box the stage camera
        // test frames.
        EXPECT_GE(p[0], -390.0f);
        EXPECT_LE(p[0], 390.0f);
        EXPECT_LE(p[1], 0.0f);
        EXPECT_GE(p[1], -275.0f);
        // z must rise strictly from SLOT01 to SLOT029, so each row sits deeper than the one
        // before.
        EXPECT_GT(p[2], lastZ);
        lastZ = p[2];
    }
    // Exactly 29 children, so the board holds no slot beyond the named ones.
    EXPECT_EQ(nodes["SNAPTOSLOT"]->children.size(), 29u);
}

TEST(ContentcTheatre, TheMainSectorHoldsTheOverlaysTriggersAndTheStageCameraFramingTheBoard)
{
    WorldSource world;
    ASSERT_TRUE(CtRead("W_Theatre", &world));
    std::map<std::string, const WorldSourceNode*> nodes;
    CtIndex(world.sectors[0].nodes, &nodes);
    for (int i = 1; i <= 10; ++i)
    {
        char name[4];
        // Two digits plus the terminator fit name[4], "10" included.
        snprintf(name, sizeof name, "%02d", i);
        ASSERT_TRUE(nodes.count(name)) << name;
        EXPECT_EQ(nodes[name]->type, "textureoverlay") << name;
    }
    ASSERT_TRUE(nodes.count("01_Red_BG"));
    EXPECT_EQ(nodes["01_Red_BG"]->type, "textureoverlay");
    ASSERT_TRUE(nodes.count("02_Timer_Needle000"));
    EXPECT_EQ(nodes["02_Timer_Needle000"]->type, "overlayset");
    for (const char* trigger : {"02_Stage_to_Man_cam", "04_Organ_to_Man_cam", "trigger_game_ended_sequence"})
    {
        ASSERT_TRUE(nodes.count(trigger)) << trigger;
        EXPECT_FALSE(nodes[trigger]->actions.empty()) << trigger;
        // runs stays false for these triggers: they fire only when the game starts them.
        EXPECT_FALSE(nodes[trigger]->runs) << trigger << " waits for the game";
    }

    ASSERT_TRUE(nodes.count("StageCamera"));
    const WorldSourceNode& camera = *nodes["StageCamera"];
    EXPECT_EQ(camera.type, "camera");
    EXPECT_EQ(camera.fov, 60.0f);
    EXPECT_EQ(camera.farDistance, 1000.0f);
    EXPECT_TRUE(camera.runs) << "the stage camera takes over as the world starts";
    // Looking along +z: both corners lie inside the 16:9 frame, and the board spans most of its width.
    const float halfHeight = std::tan(30.0f * 3.14159265f / 180.0f);
    const float halfWidth = halfHeight * 16.0f / 9.0f;
    const float corners[2][3] = {{-390, 0, 0}, {390, -275, 0}};
    float across[2];
    for (int c = 0; c < 2; ++c)
    {
        // Depth is measured along +z from the camera and must fall between the near and far planes
        // for the corner to be drawn.
        const float depth = corners[c][2] - camera.position[2];
        ASSERT_GT(depth, camera.nearDistance);
        ASSERT_LT(depth, camera.farDistance);
        // A screen position normalised to -1..1, e.g. a corner 390 units right of the camera at
        // depth 500 gives 390 / 500 / 1.026 ≈ 0.76.
        across[c] = (corners[c][0] - camera.position[0]) / depth / halfWidth;
        const float up = (corners[c][1] - camera.position[1]) / depth / halfHeight;
        EXPECT_LT(std::fabs(across[c]), 1.0f) << c;
        EXPECT_LT(std::fabs(up), 1.0f) << c;
    }
    // The corners must lie more than 1.6 apart on the frame's 2.0-wide scale, so the board fills
    // over 80% of the width.
    EXPECT_GT(across[1] - across[0], 1.6f);

    // The front end answers the end-of-game trigger too, with a camera of its own.
    WorldSource frontEnd;
    ASSERT_TRUE(CtRead("w_FrontEnd", &frontEnd));
    std::map<std::string, const WorldSourceNode*> front;
    CtIndex(frontEnd.sectors[0].nodes, &front);
    ASSERT_TRUE(front.count("trigger_game_ended_sequence"));
    EXPECT_FALSE(front["trigger_game_ended_sequence"]->actions.empty());
    bool frontCamera = false;
    // Any node of type camera in the front end's main sector passes this check.
    for (const auto& [name, node] : front)
        frontCamera = frontCamera || node->type == "camera";
    EXPECT_TRUE(frontCamera);
}

TEST(ContentcTheatre, TheHostsPropAndEveryMeshItTakesAreInTheBuiltPackage)
{
    WorldSource world;
    ASSERT_TRUE(CtRead("W_Theatre", &world));
    std::map<std::string, const WorldSourceNode*> nodes;
    CtIndex(world.sectors[0].nodes, &nodes);
    ASSERT_TRUE(nodes.count("MaleHostProp"));
    EXPECT_EQ(nodes["MaleHostProp"]->type, "prop");
    // rfind with position 0 is a starts-with test: the model's name must begin with "M_MaleProp".
    EXPECT_EQ(nodes["MaleHostProp"]->model.rfind("M_MaleProp", 0), 0u);

    std::vector<BundleEntry> entries;
    ASSERT_TRUE(ReadPackageEntries(std::string(KORVO_CONTENT_DIR) + "/packages/W_Theatre.pc", &entries));
    std::set<uint32_t> actors;
    for (const BundleEntry& e : entries)
        if (std::memcmp(&e.tag, "ACTR", 4) == 0)
            actors.insert(e.nameHash);
    for (const char* mesh : kMaleProps)
        EXPECT_TRUE(actors.count(qkNameHash((std::string("M_MaleProp") + mesh).c_str()))) << mesh;
    // Every prop of both sectors must have its model built into the world's package.
    for (const auto& [name, node] : nodes)
        if (node->type == "prop")
            EXPECT_TRUE(actors.count(qkNameHash(node->model.c_str()))) << name;
    std::map<std::string, const WorldSourceNode*> common;
    CtIndex(CtSector(world, "common_sector")->nodes, &common);
    for (const auto& [name, node] : common)
        if (node->type == "prop")
            EXPECT_TRUE(actors.count(qkNameHash(node->model.c_str()))) << name;
}
