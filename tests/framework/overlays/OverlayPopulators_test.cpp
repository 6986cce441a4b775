// Populators: lists built from a node's rows (counts, kinds, rows of another type as outside input),
// string tables looked up or left null, entries put into overlays by index, and the lists' growth.
#include "framework/overlays/FrameworkOverlayFixture.h"

#include <vector>

#include "behaviours/overlay/BehaviourStringOverlay.h"
#include "behaviours/overlay/BehaviourTextureOverlay.h"
#include "framework/overlays/COverlayPopulator.h"
#include "framework/overlays/OverlayPopulatorNodes.h"
#include "kernel/services/qkResourceTable.h"
#include "runtime/resourcesystem/CFTextureResource.h"
#include "runtime/resourcesystem/CFTypedResources.h"
#include "runtime/resourcesystem/ResourceManager.h"

using namespace tarsktech::framework::overlays::populator;
using tarsktech::overlay::BehaviourStringOverlay;
using tarsktech::overlay::BehaviourTextureOverlay;

namespace
{
// Parameter keys on the row and node data types: StringRow stores a table hash and an id under
// kRowStringParam, TextureRow sets a resource reference under kRowTextureParam, and PopulatorNode
// sets kPoolParam on the node's data.
constexpr uint32_t kRowStringParam = 0xE664BBECu;
constexpr uint32_t kRowTextureParam = 0xA130A605u;
constexpr uint32_t kPoolParam = 0x41C208FEu;

// Layout written into a string row: the hash of a string table's name, then the text id within
// that table.
struct HashPair
{
    uint32_t table;
    uint32_t id;
};

class Populators : public FrameworkOverlayFixture
{
  protected:
    // Builds a fresh resource manager, registers the one string table rows can find, makes two
    // textures and puts a string overlay and a texture overlay on a single set node that every
    // test populates.
    void SetUp() override
    {
        FrameworkOverlayFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The manager is created here and destroyed last in TearDown, so a table registered in one
        // test cannot be found by the next.
        ASSERT_NE(ResourceManager::CreateWith(64, 8), nullptr);
        // Registered under the hash of "MenuTexts", so rows naming that table resolve to it while
        // rows naming any other table find nothing.
        menuTable = static_cast<CFStringTableResource*>(ResourceManager::Instance()->Register(
            new CFStringTableResource(RES_NO_PACKAGE, qkNameHash("MenuTexts")), true, true));
        ASSERT_NE(menuTable, nullptr);
        for (const char* name : {"red", "green"})
            textures.push_back(new CFTextureResource(0, qkNameHash(name)));
        CFWorldNode* setNode = nullptr;
        MakeSet(&setNode);
        text = Overlay<BehaviourStringOverlay>("tarsktech::overlay::BehaviourStringOverlay", setNode);
        picture = Overlay<BehaviourTextureOverlay>("tarsktech::overlay::BehaviourTextureOverlay", setNode);
    }
    // The overlays drop their table and texture first and the fixture then frees the lists, so
    // each entry's and overlay's reference is given back before the test's own rows, textures and
    // table are released, and the manager goes last.
    void TearDown() override
    {
        text->SetStringTable(nullptr, 0, 0);
        picture->SetTexture(nullptr);
        FrameworkOverlayFixture::TearDown(); // the node behaviours free their lists
        for (CFEntityClass* row : rows)
            row->Release();
        for (CFTextureResource* t : textures)
            t->Release();
        if (menuTable)
            menuTable->Release();
        ResourceManager::Destroy();
    }

    // Makes a row of the string row type holding a table hash and an id, and keeps it in rows so
    // TearDown releases it.
    CFEntityClass* StringRow(const char* table, uint32_t id)
    {
        CFEntityClass* row = MakeData("Framework_OverlayPopulator_String");
        Set<HashPair>(row, kRowStringParam, {qkNameHash(table), id});
        rows.push_back(row);
        return row;
    }
    // Points the row's resource reference at the texture; the list built from the row takes its
    // own reference, as the count of 3 checked in the texture test shows.
    CFEntityClass* TextureRow(CFTextureResource* texture)
    {
        CFEntityClass* row = MakeData("Framework_OverlayPopulator_Texture");
        static_cast<ResourceRef*>(FrameworkDataParam(row, kRowTextureParam))->resource = texture;
        rows.push_back(row);
        return row;
    }
    // A populator node of that data type with the rows, taken through stage 0.
    template <class T> T* PopulatorNode(const char* type, const std::vector<CFEntityClass*>& tableRows)
    {
        CFWorldNode* n = Node(nullptr);
        CFEntityClass* data = MakeData(type);
        Set<int32_t>(data, kPoolParam, 14);
        GiveData(n, data);
        T* b = Add<T>(n);
        // The rows must be assigned before stage 0, because the list is built from them while the
        // node is initialised.
        EXPECT_TRUE(b->table.Assign(tableRows.data(), uint32_t(tableRows.size())));
        b->InitialiseStage(nullptr, 0);
        return b;
    }

    CFStringTableResource* menuTable = nullptr;
    std::vector<CFTextureResource*> textures;
    std::vector<CFEntityClass*> rows;
    BehaviourStringOverlay* text = nullptr;
    BehaviourTextureOverlay* picture = nullptr;
};

// Trace: rows with ids 11, 22 and 33 give a list of 3, and index 1 puts id 22 and the MenuTexts
// table into the string overlay, returning 1.
TEST_F(Populators, StringListsCountTheirRowsAndPutRowNIntoAStringOverlay)
{
    auto* b = PopulatorNode<COverlayPopulatorStringWorldNode>(
        "Framework_PopulatorNode_String",
        {StringRow("MenuTexts", 11), StringRow("MenuTexts", 22), StringRow("MenuTexts", 33)});
    ASSERT_NE(b->list, nullptr);
    EXPECT_EQ(b->list->GetCount(), 3u);
    EXPECT_EQ(GetNodePopulator(b->node), b->list);
    EXPECT_EQ(b->list->Populate(text, 1), 1);
    EXPECT_EQ(text->table, menuTable);
    EXPECT_EQ(text->textId, 22u);
    // The wrong kind of overlay, or an index outside the list: 0 and nothing changes.
    EXPECT_EQ(b->list->Populate(picture, 2), 0);
    EXPECT_EQ(picture->texture, nullptr);
    EXPECT_EQ(b->list->Populate(text, 3), 0);
    EXPECT_EQ(b->list->Populate(nullptr, 0), 0);
    EXPECT_EQ(text->textId, 22u);
    EXPECT_EQ(menuTable->m_refs, 1 + 3 + 1); // ours, one per entry, the overlay's
}

// A table name that resolves to nothing still gives an entry, with a null table; populating from
// that entry replaces the table the overlay held, so the overlay has no text to refresh.
TEST_F(Populators, AMissingStringTableLeavesANullEntryAndNoText)
{
    auto* b = PopulatorNode<COverlayPopulatorStringWorldNode>("Framework_PopulatorNode_String",
                                                              {StringRow("NoSuchTable", 5), StringRow("MenuTexts", 6)});
    ASSERT_NE(b->list, nullptr);
    auto* strings = static_cast<COverlayPopulatorString*>(b->list);
    ASSERT_EQ(strings->GetCount(), 2u);
    EXPECT_EQ(strings->entries[0].table, nullptr);
    EXPECT_EQ(strings->entries[1].table, menuTable);
    // Index 1 first gives the overlay a real table, so the call with index 0 shows that the null
    // entry overwrites it rather than being skipped.
    EXPECT_EQ(strings->Populate(text, 1), 1);
    EXPECT_EQ(strings->Populate(text, 0), 1);
    EXPECT_EQ(text->table, nullptr);
    EXPECT_FALSE(text->RefreshText());
}

// Rows are outside input: the list ends at the first row of another type, and a wrong first row builds
// nothing; an empty table builds nothing either.
TEST_F(Populators, RowsOfAnotherTypeEndTheList)
{
    struct Case
    {
        const char* name;
        std::vector<CFEntityClass*> tableRows;
        int expected; // -1: no list
    };
    const Case cases[] = {
        {"no rows", {}, -1},
        {"first row of the texture type", {TextureRow(textures[0]), StringRow("MenuTexts", 1)}, -1},
        {"third row of another type", {StringRow("MenuTexts", 1), StringRow("MenuTexts", 2), MakeData("Framework_PopulatorNode")}, 2},
        {"a row without data", {StringRow("MenuTexts", 1), nullptr}, 1},
    };
    // This row is made with MakeData rather than StringRow, so it is added to rows here to be
    // released in TearDown.
    rows.push_back(cases[2].tableRows[2]);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Null entries are dropped before assigning, so "a row without data" becomes a table of
        // one string row and expects a list of 1.
        std::vector<CFEntityClass*> tableRows;
        for (CFEntityClass* r : c.tableRows)
            if (r)
                tableRows.push_back(r);
        auto* b = PopulatorNode<COverlayPopulatorStringWorldNode>("Framework_PopulatorNode_String", tableRows);
        if (c.expected < 0)
            EXPECT_EQ(b->list, nullptr);
        else
        {
            ASSERT_NE(b->list, nullptr);
            EXPECT_EQ(int(b->list->GetCount()), c.expected);
        }
    }
}

// Index 1 puts the second texture into the picture overlay; the string overlay and index 2, past
// the end of two entries, are refused with 0 and leave the picture unchanged.
TEST_F(Populators, TextureListsPutTheirTextureIntoATextureOverlayOnly)
{
    auto* b = PopulatorNode<COverlayPopulatorTextureWorldNode>(
        "Framework_PopulatorNode_Texture", {TextureRow(textures[0]), TextureRow(textures[1])});
    ASSERT_NE(b->list, nullptr);
    EXPECT_EQ(b->list->GetCount(), 2u);
    EXPECT_EQ(b->list->Populate(text, 0), 0);
    EXPECT_EQ(b->list->Populate(picture, 1), 1);
    EXPECT_EQ(picture->texture, textures[1]);
    EXPECT_EQ(textures[1]->m_refs, 3); // ours, the entry's, the overlay's
    EXPECT_EQ(b->list->Populate(picture, 2), 0);
    EXPECT_EQ(picture->texture, textures[1]);
    // A string list on a texture node's rows builds nothing.
    auto* wrong = PopulatorNode<COverlayPopulatorStringWorldNode>("Framework_PopulatorNode_String",
                                                                  {TextureRow(textures[0])});
    EXPECT_EQ(wrong->list, nullptr);
}

// The list is found through the node's data: clearing the node's entity class, or passing no node,
// gives no populator, and the behaviour answers IsA for both the populator node name and the data
// table name.
TEST_F(Populators, OnlyPopulatorNodeDataGivesAList)
{
    auto* b = PopulatorNode<COverlayPopulatorStringWorldNode>("Framework_PopulatorNode_String",
                                                              {StringRow("MenuTexts", 1)});
    EXPECT_NE(GetNodePopulator(b->node), nullptr);
    b->node->SetEntityClass(nullptr);
    EXPECT_EQ(GetNodePopulator(b->node), nullptr);
    EXPECT_EQ(GetNodePopulator(nullptr), nullptr);
    EXPECT_TRUE(b->IsA(qkNameHash("COverlayPopulatorWorldNode")));
    EXPECT_TRUE(b->IsA(qkNameHash("CFBehaviourDataTable")));
}

// Appends grow to one and a half times, rounded up (1 from empty); Reserve never shrinks; Clear keeps
// the storage and gives the tables back.
TEST_F(Populators, ListsGrowByHalfAndClearKeepsStorage)
{
    COverlayPopulatorString list(8);
    std::vector<uint32_t> capacities;
    // Worked growth: capacity goes from 0 to 1, 1 to 2, 2 to 3, 3 to 5 (4.5 rounded up), stays 5
    // for the fifth append, then 5 to 8 (7.5 rounded up) and stays 8 for the seventh.
    for (uint32_t i = 0; i < 7; ++i)
    {
        ASSERT_TRUE(list.Append(menuTable, i));
        capacities.push_back(list.entries.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 3, 5, 5, 8, 8}));
    // Reserve below the capacity keeps 8 and the count of 7; Reserve above it sets the capacity to
    // exactly 20.
    EXPECT_TRUE(list.Reserve(2));
    EXPECT_EQ(list.entries.Capacity(), 8u);
    EXPECT_EQ(list.GetCount(), 7u);
    EXPECT_TRUE(list.Reserve(20));
    EXPECT_EQ(list.entries.Capacity(), 20u);
    // One reference is the test's and one belongs to each of the seven entries; after Clear only
    // the test's is left while the capacity stays 20.
    EXPECT_EQ(menuTable->m_refs, 8);
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.entries.Capacity(), 20u);
    EXPECT_EQ(menuTable->m_refs, 1);
}
} // namespace
