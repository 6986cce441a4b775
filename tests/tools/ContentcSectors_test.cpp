// The game's sector worlds as the games look them up: each sector holds every prop its games name, once, as
// a hidden shared model, and no prop besides; boxes and sticks carry their child nodes on the board; the
// scenery stands behind the board and inside the stage camera's reach; no name clashes with the theatre's.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "WorldSource.h"

namespace
{
std::string CsPath(const std::string& world)
{
    std::string path = CONTENT_SOURCE_DIR;
    path += "/worlds/";
    path += world;
    path += ".world";
    return path;
}

bool CsRead(const std::string& world, WorldSource* out)
{
    std::ifstream in(CsPath(world));
    std::stringstream text;
    text << in.rdbuf();
    SourceError error;
    // The full path: a world's includes are found beside it.
    const bool read = ReadWorldSource(CsPath(world), text.str(), out, &error);
    EXPECT_TRUE(read) << error.Text();
    return read;
}

void CsCollect(const std::vector<std::unique_ptr<WorldSourceNode>>& nodes,
               std::multimap<std::string, const WorldSourceNode*>* out)
{
    for (const auto& node : nodes)
    {
        out->insert({node->name, node.get()});
        CsCollect(node->children, out);
    }
}

// A node name as the game looks it up: the name hash folds case, so "STICK01" finds Stick01.
std::string Folded(std::string name)
{
    for (char& c : name)
        c = char(tolower((unsigned char)c));
    return name;
}

std::multiset<std::string> FoldedNames(const std::multimap<std::string, const WorldSourceNode*>& nodes)
{
    std::multiset<std::string> names;
    for (const auto& entry : nodes)
        names.insert(Folded(entry.first));
    return names;
}

// "<stem>1" .. "<stem><last>": the counted names, as "VILLAGERS0" gives VILLAGERS01 .. VILLAGERS014.
std::vector<std::string> Counted(const std::string& stem, int first, int last)
{
    std::vector<std::string> names;
    for (int i = first; i <= last; ++i)
        names.push_back(stem + std::to_string(i));
    return names;
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct SectorRow
{
    const char* world; // under content/worlds
    const char* sector;
    std::vector<std::string> scenery; // still pictures
    std::vector<std::string> questionBoxes;
    std::vector<std::string> answerBoxes;
    std::vector<std::string> sticks;
    std::vector<std::string> pieces = {};                           // pictures a game moves about the board
    std::vector<std::pair<std::string, std::string>> children = {}; // further child nodes a game looks up
};

// The names the games look up, sector by sector.
std::vector<SectorRow> Rows()
{
    return {
        {"sectors/Farm",
         "Sector_Farm",
         Join({{"FARM_SKY01", "CLOUD01", "CLOUD02", "CLOUD03", "HOUSE01", "HILLS01", "HILLS02", "HEDGE01",
                "HEDGE02", "FIELD01", "FIELD02", "CORN01", "BUSH01", "BUSH02"},
               Counted("FARM_TREE0", 1, 5),
               {"WINDMILL01", "WINDMILLSAILS01", "WINDTURBINE01", "WINDTRBSAILS_Rt", "PYLONS01",
                "PHONEMAST01", "POWERSTATION01", "WICKERMAN01"},
               Counted("VILLAGERS0", 1, 14),
               Counted("FLAMES0", 1, 8)}),
         // The shuffled words' "QUESTIONBOX01" and "STICK01" are the theatre's QuestionBox01 and Stick01.
         {},
         {"FARM_ANSWER_LONG", "FARM_ANSWER_BOX_01"},
         {}},
        {"sectors/ComicBookOld",
         "Sector_ComicBook",
         Join({{"SPACE01"},
               Counted("ROCKS0", 0, 8),
               {"BASE01", "PLANET01", "UFO01", "UFO02", "UFO03", "ROCKETSHIP01", "WOMAN01", "ASTEROID00",
                "ASTEROID01", "FLOATINGROCKS00"}}),
         {"CB_questionBox01", "EMPTYQUESTIONBOX01"},
         {"Answerbox00"},
         {"Alien01"},
         // The face game's parts and its answer pictures.
         Join({Counted("ROBOTHEAD0", 1, 4),
               Counted("ROBOTEYES0", 1, 4),
               Counted("ROBOTNOSE0", 1, 4),
               Counted("ROBOTMOUTH0", 1, 4),
               {"ROBOT_BACKGROUND"},
               Counted("HUMANHAIR0", 1, 4),
               Counted("HUMANEYES0", 1, 4),
               Counted("HUMANNOSE0", 1, 4),
               Counted("HUMANMOUTH0", 1, 4),
               {"HUMAN_BACKGROUND"},
               Counted("RobotAnswerHead0", 1, 4),
               Counted("RobotAnswerEyes0", 1, 4),
               Counted("RobotAnswerNose0", 1, 4),
               Counted("RobotAnswerMouth0", 1, 4),
               Counted("HumanAnswerHair0", 1, 4),
               Counted("HumanAnswerEyes0", 1, 4),
               Counted("HumanAnswerNose0", 1, 4),
               Counted("HumanAnswerMouth0", 1, 4)})},
        {"sectors/Penguins",
         "Sector_Penguins",
         Join({{"PENPIRATES_SKY02", "PENSEA01", "PENPIRATES_SUNSET02", "PENPIRATES_ISLANDS01",
                "PENPIRATES_PIRATESHIP01", "PENPIRATES_ROWINGBOAT01", "PENSINKINGSHIP01", "PENSHIPFLAMES01"},
               Counted("PENWAVE0", 1, 4),
               Counted("PENPIRATES_ROCK0", 1, 4),
               Counted("PENPIRATES_BARREL0", 1, 4)}),
         {"PENPirates_QBox01"},
         {"PENPirates_ABox01"},
         Counted("PENStick", 1, 4)},
        {"sectors/Brick",
         "Sector_brick",
         Join({{"BRICK_SKY00", "WALL00"},
               Counted("BUILDING0", 0, 9),
               Counted("BRICK_TREE0", 0, 5),
               {"CROWD00", "CROWD01", "CROWD02", "TRAIN00"}}),
         {"BRICK_QBOX"},
         {"BRICK_ABOX"},
         // Player i's stick is Character0i.
         Counted("Character0", 0, 3)},
        {"sectors/OldGallery",
         "Sector_OldGallery",
         Join({Counted("OGStatue_0", 1, 4),
               {"OGMouse", "OGCat", "OGGuard01", "OGGuard02", "OGCatburglar01", "OGCatburglar02",
                "OGScenery_D", "OGScenery_C", "OGScenery_B", "OGScenery_A"}}),
         {"OGQuestionBox00"},
         // Boxes and sticks 01..04 for the four-answer games, 05 for the mixed-up words.
         Counted("OGAnswerbox0", 1, 5),
         Counted("OGStick0", 1, 5)},
        {"sectors/Islands",
         "Sector_Islands",
         Join({{"M_ISLPIRATES_SKY02", "M_ISLSEA01", "M_ISLSUN01"},
               Counted("M_ISLWAVE0", 1, 4),
               Counted("M_ISLISLAND0", 1, 6),
               {"M_ISLBOAT01", "M_ISLBOAT02", "M_ISLSUBMARINE01", "M_ISLFISH01", "M_ISLOCTOPUS01"}}),
         {"M_ISLQuBox"},
         {"M_ISLAnswerBox01"},
         {"M_ISLStick03"}},
        {"sectors/Medieval",
         "Sector_Medieval",
         Join({{"O_MME_SKY00", "O_MME_HOUSE00", "O_MME_DAMSEL00", "O_MME_WALL00", "O_MME_SACKS00",
                "O_MME_BARRELS00", "O_MME_TARGET00", "O_MME_FENCE00"},
               Counted("O_MME_GRASS0", 0, 9)}),
         {"MME_QuBo01"},
         {"O_MME_ANSWERBOX00", "Target_AnswerBox"},
         // The fractions' knights alternate by answer; the target practice's stick is a target.
         {"O_MME_KNIGHT00", "O_MME_KNIGHT01", "o_MME_Target01"}},
        {"sectors/Museum",
         "Sector_Museum",
         Join({{"MUSDino_A", "MUSDino_B", "MUSDino_C", "MUSScenery_A", "MUSScenery_B", "MUSScenery_C",
                "MUSScenery_D"},
               // The missing letters' gentlemen and the tune game's band.
               {"MUSGent_A", "MUSGent_B", "MUSGent_C", "MUSGent_D"},
               {"MUSDrummer", "MUSGuitarist", "MUSViolinist", "MUSSaxophonist"}}),
         {"MUSqbox01"},
         {"MUSanswerBox01", "MUSCacophony_ABox"},
         {"MUSstick01"},
         // The tune game's instrument catalogue.
         {"MUSTRIANGLE01", "MUSPIANO01", "MUSMARACAS01", "MUSDRUM", "MUSGUITAR01", "MUSTRUMPET01",
          "MUSHARMONICA01", "MUSCYMBALS01"}},
        {"sectors/ZooCapers",
         "Sector_ZooCapers",
         Join({{"ZCSKY01", "ZCLAVA01", "ZCVOLCANO01", "ZCCLOUD01", "ZCHILL02", "ZCHILL01", "ZCTREE01",
                "ZCTREE02", "ZCBUSH01", "ZCBUSH02"},
               Counted("ZCGRASS0", 1, 5)}),
         {"ZCQUESTIONBOX01"},
         {"ZCANSWERBOX01"},
         {},
         // The parade: the ball and the animals.
         {"ZCBALL01", "ZCMONKEY01", "ZCELEPHANT01", "ZCSNAKE01", "ZCLION01", "ZCALLIGATOR01", "ZCPANDA01"}},
        {"sectors/HareTortoise",
         "Sector_HareTortoise",
         {"HTSKY01", "HTSTONEHEAD00", "HTPALMTREE00", "HTPLANTROW00", "HTPLANTROW01"},
         {"HTQUESTIONBOX01"},
         {"HTANSWERTORTOISE", "HTANSWERHARE"},
         {},
         // The racers and the pathways they run.
         {"HTTORTOISE", "HTHARE", "HTPATHWAY01A", "HTPATHWAY01B", "HTPATHWAY02A", "HTPATHWAY02B"}},
        {"sectors/JungleJapes",
         "Sector_Jungle_Japes",
         Join({{"JJ_BACKGROUND", "JJ_SKY", "FLOWER01", "FLOWER02", "FLOWER03", "FLOWER04", "FLOWER06",
                "FLOWER07", "FLOWER08", "FLOWER09"},
               Counted("FOLIAGE0", 1, 9),
               Counted("PLANT0", 1, 9),
               {"EXPLORER", "FROG", "PARROT", "TIGER"}}),
         {"JJ_QBox"},
         // The masks the player picks from are the answer boxes.
         Counted("MASK0", 1, 8),
         {"MASKSTICK"},
         // The question box's masks and the node that holds the mask places.
         Join({Counted("QUESTIONMASK_0", 1, 8), {"JJ"}}),
         {{"JJ", "Position01"},
          {"JJ", "Position02"},
          {"JJ", "Position03"},
          {"JJ", "Position04"},
          {"JJ", "Position05"},
          {"JJ", "Position06"},
          {"JJ", "Position07"},
          {"JJ", "Position08"},
          {"JJ_QBox", "Mask_01"},
          {"JJ_QBox", "Mask_02"},
          {"JJ_QBox", "Mask_03"},
          {"JJ_QBox", "Mask_04"}}},
        {"sectors/LineUp",
         "Sector_lineup",
         {"SHIL01", "SHIL03", "BACK_WALL", "FRONT_WALL"},
         {"LU_QBOX"},
         // The characters are the answer boxes.
         {"Strongman", "Meerkat", "Orangutan", "Astro", "Girl", "Granny"},
         {},
         {},
         {{"Strongman", "Hat"},    {"Strongman", "Waist"},  {"Strongman", "Shoe_L"}, {"Strongman", "Shoe_R"},
          {"Meerkat", "Hat"},      {"Meerkat", "Waist"},    {"Meerkat", "Shoe_L"},   {"Meerkat", "Shoe_R"},
          {"Orangutan", "Hat"},    {"Orangutan", "Waist"},  {"Orangutan", "Shoe_L"}, {"Orangutan", "Shoe_R"},
          {"Astro", "Hat"},        {"Astro", "Waist"},      {"Astro", "Shoe_L"},     {"Astro", "Shoe_R"},
          {"Girl", "Hat"},         {"Girl", "Waist"},       {"Girl", "Shoe_L"},      {"Girl", "Shoe_R"},
          {"Granny", "Hat"},       {"Granny", "Waist"},     {"Granny", "Shoe_L"},    {"Granny", "Shoe_R"},
          {"LU_QBOX", "Hat_01"},   {"LU_QBOX", "Hat_02"},   {"LU_QBOX", "Hat_03"},   {"LU_QBOX", "Waist_01"},
          {"LU_QBOX", "Waist_02"}, {"LU_QBOX", "Waist_03"}, {"LU_QBOX", "ShoeL_01"}, {"LU_QBOX", "ShoeL_02"},
          {"LU_QBOX", "ShoeL_03"}, {"LU_QBOX", "ShoeR_01"}, {"LU_QBOX", "ShoeR_02"}, {"LU_QBOX", "ShoeR_03"},
          {"LU_QBOX", "Plus0"},    {"LU_QBOX", "Plus01"}}},
        {"sectors/Divezedavorez", "Sector_Divezedavorez", {}, {}, {}, {}},
        {"sectors/ModernGallery",
         "Sector_ModernGallery",
         {"MGstatue_01", "MGstatue_03", "MGstatue_04", "MGperson_01", "MGperson_02", "MGperson_03",
          "MGperson_04", "MGbackdrop", "MGrearbarrier_01", "MGcollum_03", "MGfrontbarrier"},
         // The banner, and the symbol sums' own question box.
         {"MGtext_banner", "MGSymSumsQ"},
         // Each game's boxes and sticks: the symbol tiles' MGANSWERBOX01..04, which are also the sums', the
         // chain's and the odd cards' MGAnswerBox01, 02 and 04; sticks 01..04 and the chain's 05.
         Counted("MGANSWERBOX0", 1, 4),
         Join({Counted("MGStick_0", 1, 4), {"MGStick05"}})},
        {"sectors/Canada",
         "Sector_Canada",
         Join({{"CAN_PIRATES_SKY02", "CAN_SEA01", "CAN_SUN01"},
               Counted("CAN_WAVE0", 1, 4),
               Counted("CAN_ICEBERG0", 1, 6),
               {"CAN_ISLAND01", "CAN_ISLAND02", "CAN_BOAT01", "CAN_BOAT02", "CAN_SHARK01", "CAN_WHALE01",
                "CAN_SPOUT01", "CAN_FISH01", "CAN_WHALINGHUTS01", "CAN_DISTANTBUILDINGS01", "CAN_POLARBEAR01",
                "CAN_POLARBEAR02"}}),
         {"CAN_QuestionBox01"},
         {"CAN_AnswerBox01"},
         // Players 1 and 2 share the middle stick.
         {"CAN_CanadaStick01", "CAN_CanadaStick02", "CAN_CanadaStick03"}},
    };
}

const WorldSourceSector* CsSector(const WorldSource& world, const std::string& name)
{
    for (const WorldSourceSector& sector : world.sectors)
        if (sector.name == name)
            return &sector;
    return nullptr;
}

bool HasChild(const WorldSourceNode& node, const std::string& child, const WorldSourceNode** out)
{
    for (const auto& c : node.children)
        if (c->name == node.name + "_" + child)
        {
            *out = c.get();
            return true;
        }
    return false;
}
} // namespace

TEST(ContentcSectors, EachSectorHoldsEveryNamedPropOnceAndNoOtherProp)
{
    for (const SectorRow& row : Rows())
    {
        SCOPED_TRACE(row.world);
        WorldSource world;
        ASSERT_TRUE(CsRead(row.world, &world));
        const WorldSourceSector* sector = CsSector(world, row.sector);
        ASSERT_NE(sector, nullptr);
        std::multimap<std::string, const WorldSourceNode*> all, inSector;
        for (const WorldSourceSector& s : world.sectors)
            CsCollect(s.nodes, &all);
        CsCollect(sector->nodes, &inSector);

        const std::vector<std::string> names =
            Join({row.scenery, row.questionBoxes, row.answerBoxes, row.sticks, row.pieces});
        const std::set<std::string> named(names.begin(), names.end());
        EXPECT_EQ(named.size(), names.size()) << "a name twice in the table";
        const std::multiset<std::string> folded = FoldedNames(all);
        for (const std::string& name : names)
        {
            SCOPED_TRACE(name);
            EXPECT_EQ(folded.count(Folded(name)), 1u) << "another node answers to this name";
            ASSERT_EQ(inSector.count(name), 1u);
            const WorldSourceNode& node = *inSector.find(name)->second;
            EXPECT_EQ(node.type, "prop"); // a shared model
            EXPECT_FALSE(node.model.empty());
            EXPECT_TRUE(node.hidden) << "the game shows its copies";
        }
        // The game hides the whole sector and shows only props it names, so any other prop is never seen.
        for (const auto& [name, node] : inSector)
            if (node->type == "prop")
                EXPECT_TRUE(named.count(name)) << name << " is a prop no game names";
    }
}

TEST(ContentcSectors, BoxesAndSticksSitOnTheBoardWithTheirChildNodes)
{
    for (const SectorRow& row : Rows())
    {
        SCOPED_TRACE(row.world);
        WorldSource world;
        ASSERT_TRUE(CsRead(row.world, &world));
        const WorldSourceSector* sector = CsSector(world, row.sector);
        ASSERT_NE(sector, nullptr);
        std::multimap<std::string, const WorldSourceNode*> nodes;
        CsCollect(sector->nodes, &nodes);
        const WorldSourceNode* child = nullptr;
        for (const std::string& name : row.answerBoxes)
        {
            SCOPED_TRACE(name);
            ASSERT_EQ(nodes.count(name), 1u);
            const WorldSourceNode& box = *nodes.find(name)->second;
            EXPECT_TRUE(box.clips) << "an answer box plays its Active and Pressed clips";
            ASSERT_TRUE(HasChild(box, "TL", &child));
            const float* tl = child->position;
            ASSERT_TRUE(HasChild(box, "BR", &child));
            const float* br = child->position;
            // Inside the board's corners (-390, 0) .. (390, -275), top left above and left of bottom right.
            EXPECT_GE(tl[0], -390.0f);
            EXPECT_LE(tl[1], 0.0f);
            EXPECT_LE(br[0], 390.0f);
            EXPECT_GE(br[1], -275.0f);
            EXPECT_LT(tl[0], br[0]);
            EXPECT_GT(tl[1], br[1]);
        }
        for (const std::string& name : row.questionBoxes)
        {
            SCOPED_TRACE(name);
            ASSERT_EQ(nodes.count(name), 1u);
            EXPECT_TRUE(HasChild(*nodes.find(name)->second, "TEXT00", &child));
        }
        for (const auto& [prop, name] : row.children)
        {
            SCOPED_TRACE(prop + "_" + name);
            ASSERT_EQ(nodes.count(prop), 1u);
            EXPECT_TRUE(HasChild(*nodes.find(prop)->second, name, &child));
        }
        for (const std::string& name : row.sticks)
        {
            SCOPED_TRACE(name);
            ASSERT_EQ(nodes.count(name), 1u);
            const WorldSourceNode& stick = *nodes.find(name)->second;
            ASSERT_TRUE(HasChild(stick, "PROP00", &child));
            const float foot = child->position[1];
            ASSERT_TRUE(HasChild(stick, "PROP01", &child));
            EXPECT_GT(child->position[1], foot) << "PROP01 is the stick's top";
        }
    }
}

TEST(ContentcSectors, SceneryStandsBehindTheBoardInsideTheCamerasReachAndShareNoNameWithTheTheatre)
{
    WorldSource theatre;
    ASSERT_TRUE(CsRead("W_Theatre", &theatre));
    std::multimap<std::string, const WorldSourceNode*> theatreNodes;
    for (const WorldSourceSector& s : theatre.sectors)
        if (s.name != "Sector_64PixFont01" && s.name != "Sector_Divezedavorez")
            CsCollect(s.nodes, &theatreNodes);
    const std::multiset<std::string> theatreNames = FoldedNames(theatreNodes);
    ASSERT_TRUE(theatreNames.count("questionbox01"));

    for (const SectorRow& row : Rows())
    {
        SCOPED_TRACE(row.world);
        WorldSource world;
        ASSERT_TRUE(CsRead(row.world, &world));
        const WorldSourceSector* sector = CsSector(world, row.sector);
        ASSERT_NE(sector, nullptr);
        std::multimap<std::string, const WorldSourceNode*> nodes;
        CsCollect(sector->nodes, &nodes);
        for (const auto& [name, node] : nodes)
            EXPECT_EQ(theatreNames.count(Folded(name)), 0u) << name << " is the theatre's";
        for (const std::string& name : row.scenery)
        {
            SCOPED_TRACE(name);
            ASSERT_EQ(nodes.count(name), 1u);
            const WorldSourceNode& prop = *nodes.find(name)->second;
            // The stage camera stands at z = -400 and sees 1000 ahead; the board lies at z = 0.
            EXPECT_GT(prop.position[2], 0.0f);
            EXPECT_LT(prop.position[2] + 400.0f, 1000.0f);
            EXPECT_FALSE(prop.clips) << "a still picture";
        }
        // A game's moving pictures wait on the board, inside its corners and near its plane.
        for (const std::string& name : row.pieces)
        {
            SCOPED_TRACE(name);
            ASSERT_EQ(nodes.count(name), 1u);
            const float* p = nodes.find(name)->second->position;
            EXPECT_GE(p[0], -390.0f);
            EXPECT_LE(p[0], 390.0f);
            EXPECT_LE(p[1], 0.0f);
            EXPECT_GE(p[1], -275.0f);
            EXPECT_LT(std::fabs(p[2]), 50.0f);
        }
    }
}
