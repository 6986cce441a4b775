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

bool AtOrigin(const WorldSourceNode& node)
{
    return node.position[0] == 0.0f && node.position[1] == 0.0f && node.position[2] == 0.0f;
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
            // The game places the box: it stands at the origin, its corners round it as plain nodes (a dummy
            // keeps no place). Authored anywhere else, the place would be added to every place the game gives.
            EXPECT_TRUE(AtOrigin(box)) << "an answer box stands at the origin";
            EXPECT_EQ(child->type, "plainnode");
            EXPECT_LT(tl[0], 0.0f);
            EXPECT_GT(tl[1], 0.0f);
            EXPECT_GT(br[0], 0.0f);
            EXPECT_LT(br[1], 0.0f);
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
            const float* carry = child->position;
            ASSERT_TRUE(HasChild(stick, "PROP01", &child));
            // The game places the stick: it stands at the origin and carries at its foot, its text node just
            // before what hangs there.
            EXPECT_TRUE(AtOrigin(stick)) << "a stick stands at the origin";
            EXPECT_EQ(child->type, "plainnode");
            EXPECT_LT(carry[1], 0.0f) << "PROP00 at the stick's foot";
            EXPECT_EQ(child->position[1], carry[1]);
            EXPECT_LT(child->position[2], carry[2]) << "PROP01 before PROP00";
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
        // A game's moving pictures wait on the board, inside its corners and near its plane; a picture answer
        // (one with corners) is hung on a stick by the game, so it stands at the origin.
        for (const std::string& name : row.pieces)
        {
            SCOPED_TRACE(name);
            ASSERT_EQ(nodes.count(name), 1u);
            const WorldSourceNode& piece = *nodes.find(name)->second;
            const WorldSourceNode* corner = nullptr;
            if (HasChild(piece, "TL", &corner))
            {
                EXPECT_TRUE(AtOrigin(piece)) << "a picture answer stands at the origin";
                EXPECT_EQ(corner->type, "plainnode");
            }
            const float* p = piece.position;
            EXPECT_GE(p[0], -390.0f);
            EXPECT_LE(p[0], 390.0f);
            EXPECT_LE(p[1], 0.0f);
            EXPECT_GE(p[1], -275.0f);
            EXPECT_LT(std::fabs(p[2]), 50.0f);
        }
    }
}

// The IQ test's two worlds, by the names the test and its script actions look up: the level world's models
// (the paper, the answer sheets with their text and mark places, the answer buttons and the review marks)
// and page lists; the UI world's menu items, overlays and action lists in its sector "Exam_UI".
namespace
{
enum class IqKind
{
    Model,   // a hidden shared model
    Button,  // a hidden shared model that plays clips, with its TL and BR corners
    Place,   // a child node of a model: "<model>_<place>"
    List,    // a node whose own list runs the call
    Item,    // a menu item whose select list runs the call (with the value, when given)
    Overlay, // an overlay node
};

struct IqName
{
    IqKind kind;
    std::string name;
    std::string call = {};
    uint32_t key = 0; // the call's value to check, by parameter key
    uint32_t value = 0;
};

struct IqWorldRow
{
    const char* world;
    const char* sector;
    std::vector<IqName> names;
};

void IqAdd(std::vector<IqName>* out, IqKind kind, const std::vector<std::string>& names, const std::string& call = {})
{
    for (const std::string& name : names)
        out->push_back({kind, name, call});
}

std::vector<std::string> IqPlaces(const std::string& sheet, const std::vector<std::string>& places)
{
    std::vector<std::string> names;
    for (const std::string& place : places)
        names.push_back(sheet + "_" + place);
    return names;
}

std::vector<IqWorldRow> IqRows()
{
    std::vector<IqName> level;
    IqAdd(&level, IqKind::Model,
          {"M_ex_Paper", "M_ex_PaperNextCorner", "Numeric", "S01", "S02", "S03", "ALCHEMY", "Tick", "Cross",
           "Green_Mark", "Red_Mark", "Red_Mark_02"});
    IqAdd(&level, IqKind::Button, {"exam_A01", "exam_A03", "exam_A04", "exam_a02"});
    // Every sheet takes the title, the question and the tick or cross; a number sheet "Answer =", the typed
    // number at Answer_A and the right one at Mark_A; a choice sheet a button and a mark place per answer.
    IqAdd(&level, IqKind::Place,
          IqPlaces("Numeric", {"Title", "Question", "Mark", "Answer_String", "Answer_A", "Mark_A"}));
    for (const char* sheet : {"S01", "S02", "S03"})
        IqAdd(&level, IqKind::Place,
              IqPlaces(sheet, {"Title", "Question", "Mark", "Answer_A", "Answer_B", "Answer_C", "Answer_D", "Mark_A",
                               "Mark_B", "Mark_C", "Mark_D"}));
    IqAdd(&level, IqKind::Place,
          IqPlaces("ALCHEMY",
                   {"Title", "Question", "Mark", "Answer_A", "Answer_B", "Answer_C", "Mark_A", "Mark_B", "Mark_C"}));
    IqAdd(&level, IqKind::List, {"AL_Exam_Next", "AL_Exam_Previous"}, "korvo_iq_test_post_page_turn_finished_event");

    std::vector<IqName> ui;
    IqAdd(&ui, IqKind::Item, {"FE_030_Next_Button", "FE_030_Finish_Button"}, "korvo_iq_test_goto_next_question");
    IqAdd(&ui, IqKind::Item, {"FE_030_Previous_Button"}, "korvo_iq_test_goto_previous_question");
    constexpr uint32_t kButtonPressed = 0x92365E97u; // "m_button_pressed"
    for (uint32_t k = 0; k < 10; ++k)
        ui.push_back({IqKind::Item, "FE_030_Calculator_Butt_0" + std::to_string(k),
                      "korvo_iq_test_keypad_button_pressed", kButtonPressed, k});
    ui.push_back({IqKind::Item, "FE_030_Butt_C", "korvo_iq_test_keypad_button_pressed", kButtonPressed, 10});
    ui.push_back({IqKind::Item, "FE_030_Butt_OK", "korvo_iq_test_keypad_button_pressed", kButtonPressed, 11});
    constexpr uint32_t kQuestionIndex = 0x69C5010Bu; // "m_question_index", 1-based
    for (uint32_t q = 1; q <= 30; ++q)
    {
        const std::string key = std::string(q < 10 ? "FE_030_Butt_0" : "FE_030_Butt_") + std::to_string(q);
        ui.push_back({IqKind::Item, key, "korvo_iq_test_set_current_question", kQuestionIndex, q});
        ui.push_back({IqKind::Overlay, key + "_Button"});
    }
    IqAdd(&ui, IqKind::Overlay,
          {"FE_030_Key_Number", "FE_030_Calculator_Total", "FE_030_01_Timer", "FE_030_01_Timer_Screen",
           "FE_030_02_Timer_Digit_00", "FE_030_02_Timer_Digit_01", "FE_030_02_Timer_Digit_02",
           "FE_030_02_Timer_Digit_03", "FE_030_04_Certificate_Name", "FE_030_04_Certificate_Date",
           "FE_030_04_Certificate_Result"});
    // The highlight sets: a frame per answer and the box of the answer chosen first.
    for (const std::string set : {"Exam_Highlights_Style_01", "Exam_Highlights_Style_02", "Exam_Highlights_Style_03",
                                  "Exam_Highlights_Alchemy"})
    {
        const int answers = set == "Exam_Highlights_Alchemy" ? 3 : 4;
        ui.push_back({IqKind::Overlay, set});
        for (int i = 1; i <= answers; ++i)
        {
            ui.push_back({IqKind::Overlay, set + "_0" + std::to_string(i)});
            ui.push_back({IqKind::Overlay, set + "_t0" + std::to_string(i) + "b"});
        }
    }
    IqAdd(&ui, IqKind::List, {"AL_Exam_Next", "AL_Exam_Previous"}, "korvo_iq_test_post_page_turn_finished_event");
    IqAdd(&ui, IqKind::List, {"AL_Show_Overview"}, "faFramework_MenuPage_MoveToPageByID");
    IqAdd(&ui, IqKind::List,
          {"AL_Calc_Off_To_Active", "AL_Calc_Off_To_Inactive", "AL_Calc_Inactive_To_Active",
           "AL_Calc_Active_To_Inactive"},
          "korvo_iq_test_update_keypad_state");
    return {{"W_IQ_Test_Game_Level", "Exam_Desk", level}, {"W_IQ_Test_UI", "Exam_UI", ui}};
}

const ParamSetting* IqParam(const WorldSourceNode& node, uint32_t hash)
{
    for (const ParamSetting& p : node.params)
        if (p.hash == hash)
            return &p;
    return nullptr;
}

// The call of that name among the list's, or null.
const SourceCall* IqCall(const std::vector<SourceCall>& calls, const std::string& name)
{
    for (const SourceCall& call : calls)
        if (call.name == name)
            return &call;
    return nullptr;
}

constexpr uint32_t kIqSelectList = 0x1D181F23u;
constexpr uint32_t kIqLockedAtStart = 0x9B971F1Au;
constexpr uint32_t kIqPageId = 0x3063374Eu;
} // namespace

TEST(ContentcIqWorlds, EachWorldHoldsEveryNameTheTestLooksUpOnceInItsForm)
{
    for (const IqWorldRow& row : IqRows())
    {
        SCOPED_TRACE(row.world);
        WorldSource world;
        ASSERT_TRUE(CsRead(row.world, &world));
        const WorldSourceSector* sector = CsSector(world, row.sector);
        ASSERT_NE(sector, nullptr);
        std::multimap<std::string, const WorldSourceNode*> all;
        for (const WorldSourceSector& s : world.sectors)
            CsCollect(s.nodes, &all);
        const std::multiset<std::string> folded = FoldedNames(all);
        for (const IqName& entry : row.names)
        {
            SCOPED_TRACE(entry.name);
            ASSERT_EQ(folded.count(Folded(entry.name)), 1u) << "the name is missing or taken twice";
            const WorldSourceNode& node = *all.find(entry.name)->second;
            const WorldSourceNode* child = nullptr;
            switch (entry.kind)
            {
            case IqKind::Model:
            case IqKind::Button:
                EXPECT_EQ(node.type, "prop");
                EXPECT_FALSE(node.model.empty());
                EXPECT_TRUE(node.hidden) << "the test shows its copies";
                if (entry.kind == IqKind::Button)
                {
                    EXPECT_TRUE(node.clips) << "a button plays Idle, Active and Pressed";
                    ASSERT_TRUE(HasChild(node, "TL", &child));
                    const float* tl = child->position;
                    ASSERT_TRUE(HasChild(node, "BR", &child));
                    EXPECT_LT(tl[0], child->position[0]);
                    EXPECT_GT(tl[1], child->position[1]);
                }
                break;
            case IqKind::Place: {
                const std::string model = entry.name.substr(0, entry.name.find('_'));
                ASSERT_EQ(all.count(model), 1u);
                EXPECT_TRUE(HasChild(*all.find(model)->second, entry.name.substr(model.size() + 1), &child))
                    << "not a child of " << model;
                break;
            }
            case IqKind::List:
                EXPECT_NE(IqCall(node.actions, entry.call), nullptr) << entry.call;
                break;
            case IqKind::Item: {
                EXPECT_EQ(node.entityClass, "Framework_MenuItem");
                const ParamSetting* select = IqParam(node, kIqSelectList);
                ASSERT_NE(select, nullptr) << "no select list";
                const SourceCall* call = IqCall(select->calls, entry.call);
                ASSERT_NE(call, nullptr) << entry.call;
                if (entry.key)
                {
                    bool found = false;
                    for (const ParamSetting& s : call->settings)
                        if (s.hash == entry.key)
                        {
                            found = true;
                            EXPECT_EQ(s.a, entry.value);
                        }
                    EXPECT_TRUE(found) << "the call's value is not given";
                }
                break;
            }
            case IqKind::Overlay:
                EXPECT_NE(node.type.find("overlay"), std::string::npos) << node.type;
                break;
            }
        }
    }
}

TEST(ContentcIqWorlds, TheUiOpensOnItsMenuPageAndTheLastPageCanStillAskForTheNext)
{
    WorldSource world;
    ASSERT_TRUE(CsRead("W_IQ_Test_UI", &world));
    const WorldSourceSector* sector = CsSector(world, "Exam_UI");
    ASSERT_NE(sector, nullptr);
    std::multimap<std::string, const WorldSourceNode*> nodes;
    CsCollect(sector->nodes, &nodes);
    // The UI mode opens its menu id, 59, as a page.
    bool opens = false;
    for (const auto& [name, node] : nodes)
        if (const ParamSetting* id = IqParam(*node, kIqPageId))
            opens = opens || (node->entityClass == "Framework_MenuPage" && id->a == 59u);
    EXPECT_TRUE(opens) << "no page 59";
    // On the last question the test locks and hides the next button; an item that is never locked still
    // asks for the next page, which there opens the overview.
    int unlocked = 0;
    for (const auto& [name, node] : nodes)
    {
        const ParamSetting* select = IqParam(*node, kIqSelectList);
        const ParamSetting* locked = IqParam(*node, kIqLockedAtStart);
        if (select && IqCall(select->calls, "korvo_iq_test_goto_next_question") && !(locked && locked->a))
            ++unlocked;
    }
    EXPECT_EQ(unlocked, 1);
    // The page buttons and the calculator's keys start locked: the test unlocks what a page offers.
    for (const char* name : {"FE_030_Next_Button", "FE_030_Previous_Button", "FE_030_Butt_C", "FE_030_Butt_OK",
                             "FE_030_Calculator_Butt_00", "FE_030_Calculator_Butt_09"})
    {
        SCOPED_TRACE(name);
        ASSERT_EQ(nodes.count(name), 1u);
        const ParamSetting* locked = IqParam(*nodes.find(name)->second, kIqLockedAtStart);
        ASSERT_NE(locked, nullptr);
        EXPECT_EQ(locked->a, 1u);
    }
}
