// Item loops in page lists: bodies repeated per item (in order or reversed), a for-each without a
// next-item marker, a lone next-item marker, and references to other nodes kept.
#include "MenuComponentWorld.h"

#include "framework/actions/FrameworkActions.h"
#include "framework/actions/FrameworkConditions.h"
#include "framework/data/FrameworkDataTypes.h"
#include "framework/menu/ExpandItemLoops.h"
#include "framework/menu/MenuItemContainer.h"
#include "registry/ActionRegistry.h"
#include "registry/ParamValues.h"
#include "registry/ReflectedParam.h"
#include "registry/TypeRegistry.h"
#include "world/NodeReferences.h"

namespace
{
using namespace componenttest;
using namespace tarsktech::framework::menu;

constexpr uint32_t kListKey = 0x26ED1681u;
constexpr uint32_t kReverseKey = 0x6DA05977u;
constexpr uint32_t kHandleNodeKey = 0x7BA06A6Du; // "HandleNode"

class ItemLoops : public ComponentWorld
{
  protected:
    void SetUp() override
    {
        ComponentWorld::SetUp();
        if (HasFatalFailure())
            return;
        InitActionRegistries();
        RegisterFrameworkDataTypes();
        RegisterFrameworkActionTables();
        templ = DataNode(pageNode, nullptr, "Template");
        other = DataNode(pageNode, nullptr, "Other");
        for (int i = 0; i < 3; ++i)
        {
            items.push_back(Item(0.0f, -40.0f * float(i)));
            items.back()->node->NameHash() = qkNameHash(("Item" + std::to_string(i)).c_str());
        }
        Ready();
    }
    void TearDown() override
    {
        if (list)
            list->Destroy();
        SetFrameworkConditionServices(nullptr);
        ShutdownActionRegistries();
        ClearTypeRegistry();
        ComponentWorld::TearDown();
    }

    CFAction* Make(const char* name)
    {
        const ActionTableRecord* r = FindAction(qkNameHash(name), kFrameworkActionGroup);
        EXPECT_NE(r, nullptr) << name;
        auto* a = static_cast<CFAction*>(r->create(nullptr));
        a->InitParams();
        a->m_record = r; // as the list reader leaves it
        return a;
    }
    NodeReference* Reference(CFAction* a, uint32_t key)
    {
        ReflectedParam p{};
        EXPECT_TRUE(a->FindParam(key, &p));
        return p.GetNodeReference(0);
    }
    // Appends an entry: 'F' for-each (reverse when 'R'), 'N' next-item, 'T' an action naming the
    // template, 'O' one naming another node.
    void Build(const std::string& shape)
    {
        for (char c : shape)
        {
            CFAction* a = nullptr;
            if (c == 'F' || c == 'R')
            {
                a = Make("faFramework_LoopForEachItem");
                SetNodeReference(Reference(a, kListKey), templ);
                ReflectedParam p{};
                ASSERT_TRUE(a->FindParam(kReverseKey, &p));
                *static_cast<uint8_t*>(p.value) = c == 'R' ? 1 : 0;
            }
            else if (c == 'N')
                a = Make("faFramework_LoopNextItem");
            else
            {
                a = Make("faFramework_MenuComponent_Handle_ResetHandle");
                SetNodeReference(Reference(a, kHandleNodeKey), c == 'T' ? templ : other);
            }
            if (list)
                CFAction::InsertAtTail(list, a);
            else
                list = a;
        }
    }
    // The list as letters: the item number an entry names, 'o' for the other node, 'F'/'N' markers.
    std::string Shape()
    {
        std::string out;
        if (!list)
            return out;
        CFAction* a = list;
        do
        {
            const uint32_t hash = a->m_record ? a->m_record->nameHash : 0;
            if (hash == qkNameHash("faFramework_LoopForEachItem"))
                out += 'F';
            else if (hash == qkNameHash("faFramework_LoopNextItem"))
                out += 'N';
            else
            {
                NodeReference* r = Reference(a, kHandleNodeKey);
                char c = '?';
                if (r->nameHash == other->NameHash())
                    c = 'o';
                for (size_t i = 0; i < items.size(); ++i)
                    if (r->nameHash == items[i]->node->NameHash() &&
                        NodeReferenceResolve(r, pageNode) == items[i]->node)
                        c = char('1' + i);
                if (r->nameHash == templ->NameHash())
                    c = 't';
                out += c;
            }
            a = a->m_next;
        } while (a != list);
        return out;
    }

    CFWorldNode* templ = nullptr;
    CFWorldNode* other = nullptr;
    std::vector<MenuItem*> items;
    CFAction* list = nullptr;
};

TEST_F(ItemLoops, BodiesRepeatPerItem)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"FTONT", "1o2o3ot"}, // two actions per item, then the rest of the list as it was
        {"RTON", "3o2o1o"},   // reversed: the last item first
        {"OFT", "o123"},      // no next-item marker: the body runs to the end of the list
        {"TNO", "to"},        // a lone next-item marker goes, nothing repeats
        {"FTNFON", "123ooo"}, // two loops, one after the other
        {"FN", ""},           // an empty body leaves nothing
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        if (list)
            list->Destroy();
        list = nullptr;
        Build(c.in);
        ExpandItemLoops(page, &list);
        EXPECT_EQ(Shape(), c.out);
    }
}

TEST_F(ItemLoops, NothingWithoutAPageOrAList)
{
    Build("FTN");
    ExpandItemLoops(nullptr, &list);
    EXPECT_EQ(Shape(), "FtN");
    CFAction* none = nullptr;
    ExpandItemLoops(page, &none);
    EXPECT_EQ(none, nullptr);
}

} // namespace
