// Condition expressions: operators with early stop, reporting modes with edges, the stored form.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../support/TokenWriter.h"
#include "behaviours/ActionContext.h"
#include "behaviours/ConditionExpression.h"
#include "kernel/qkMemory.h"
#include "registry/ActionRegistry.h"
#include "registry/ActionTableRecord.h"
#include "registry/CFActionListEntry.h"
#include "world/TokenStream.h"

namespace
{

// Layout tag for ScriptedCondition. Stored leaves carry a layout, and a leaf written with any
// other layout (0x1 in Write) is read back unresolved.
constexpr uint32_t kCondLayout = 0xC0DE0001;

// A condition answering a scripted sequence (the last answer repeats) and logging its evaluations.
class ScriptedCondition : public CFActionListEntry
{
  public:
    ScriptedCondition() : CFActionListEntry(kCondLayout) {}
    void ReadParams(TokenStream* stream) override { id = stream->ReadInt(); }
    // Copies the id and the script, but not calls, so a clone answers from the start of its script
    // even if the original has already been evaluated.
    void CopyParamsTo(CFActionListEntry* target, void*, void*, void*) override
    {
        auto* t = static_cast<ScriptedCondition*>(target);
        t->id = id;
        t->answers = answers;
    }
    int32_t id = 0;
    std::vector<bool> answers;
    size_t calls = 0;
};

// Ids of the leaves in the order Answer was called; cleared before each case, so it shows where an
// operator stopped early.
std::vector<int32_t> gEvaluated;

// Picks answer min(calls, size - 1): with answers {F, F, T}, calls 0 to 4 give F, F, T, T, T. An
// empty script always answers false.
int Answer(CFActionListEntry* e)
{
    auto* c = static_cast<ScriptedCondition*>(e);
    gEvaluated.push_back(c->id);
    const bool v = c->answers.empty() ? false : c->answers[std::min(c->calls, c->answers.size() - 1)];
    ++c->calls;
    return v ? 1 : 0;
}

CFActionListEntry* CreateScripted(const AllocDesc* desc)
{
    return CreateActionEntry<ScriptedCondition>(desc);
}

// Record used by leaves built in memory; MakeExpression points every resolved leaf at it.
ActionTableRecord gCondRecord{&Answer, 0x2222, &CreateScripted, "ffScripted"};

// One leaf for MakeExpression: its script, its reporting mode, and whether to leave it with no
// record or instance.
struct LeafDef
{
    std::vector<bool> answers;
    int32_t mode = 0;
    bool unresolved = false;
};

// An expression over leaves with ids 0, 1, 2...
ConditionExpression MakeExpression(int32_t op, int32_t threshold, int32_t mode,
                                   const std::vector<LeafDef>& leaves)
{
    // Mode 3 starts with state bit 0x2 set, for the node here and for each leaf below; the reader
    // produces the same for mode 3 (the nested node and its first leaf in
    // StoredFormInEveryFormReadsTheSame).
    ConditionExpression x{op, threshold, int32_t(leaves.size()), mode, mode == 3 ? 0x2u : 0u, nullptr};
    if (!leaves.empty())
    {
        // Zeroed after allocation, so an unresolved leaf keeps a null record and instance;
        // FreeConditionExpression releases this block and leaves children null.
        x.children = qkAllocate(sizeof(ConditionChild) * leaves.size());
        memset(x.children, 0, sizeof(ConditionChild) * leaves.size());
    }
    for (size_t i = 0; i < leaves.size(); ++i)
    {
        ConditionChild& c = static_cast<ConditionChild*>(x.children)[i];
        c.kind = CONDITION_CHILD_LEAF;
        c.mode = leaves[i].mode;
        c.state = leaves[i].mode == 3 ? 0x2u : 0u;
        if (leaves[i].unresolved)
            continue;
        auto* s = static_cast<ScriptedCondition*>(CreateScripted(nullptr));
        s->id = int32_t(i);
        s->answers = leaves[i].answers;
        c.leaf.record = &gCondRecord;
        c.leaf.instance = s;
    }
    return x;
}

} // namespace

// Operators by number, as the cases show: 0 and, 1 or, 2 nor, 3 exactly one, 4 more than
// threshold, 5 fewer than threshold, 6 exactly threshold, 7 first child. 8 is false without
// evaluating anything.
TEST(ConditionExpression, OperatorsStopEarly)
{
    const bool T = true, F = false;
    struct Case
    {
        const char* name;
        int32_t op, threshold;
        std::vector<bool> leaves;
        bool expected;
        std::vector<int32_t> evaluated;
    };
    // Trace of "fewer than 2 stops at reaching", threshold 2 over {T, T, F}: after leaves 0 and 1
    // the count is 2, so the result is already false and leaf 2 is never asked.
    const Case cases[] = {
        {"and, none", 0, 0, {}, T, {}},
        {"or, none", 1, 0, {}, F, {}},
        {"nor, none", 2, 0, {}, T, {}},
        {"exactly 0 of none", 6, 0, {}, T, {}},
        {"first, none", 7, 0, {}, F, {}},
        {"and stops at false", 0, 0, {T, F, T}, F, {0, 1}},
        {"and all true", 0, 0, {T, T}, T, {0, 1}},
        {"or stops at true", 1, 0, {F, T, T}, T, {0, 1}},
        {"nor stops at true", 2, 0, {F, T, F}, F, {0, 1}},
        {"exactly one stops at second true", 3, 0, {T, F, T, T}, F, {0, 1, 2}},
        {"exactly one", 3, 0, {F, T, F}, T, {0, 1, 2}},
        {"more than 1: t f t", 4, 1, {T, F, T}, T, {0, 1, 2}},
        {"more than 1: t t f", 4, 1, {T, T, F}, T, {0, 1}},
        {"fewer than 2 stops at reaching", 5, 2, {T, T, F}, F, {0, 1}},
        {"fewer than 2", 5, 2, {T, F, F}, T, {0, 1, 2}},
        {"exactly 1 stops past it", 6, 1, {T, T, F}, F, {0, 1}},
        {"exactly 1", 6, 1, {F, T, F}, T, {0, 1, 2}},
        {"first child only", 7, 0, {T, F}, T, {0}},
        {"operator out of range", 8, 0, {T}, F, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<LeafDef> leaves;
        for (bool v : c.leaves)
            leaves.push_back({{v}});
        ConditionExpression x = MakeExpression(c.op, c.threshold, 0, leaves);
        gEvaluated.clear();
        ActionContext context;
        EXPECT_EQ(EvaluateConditionExpression(&x, &context), c.expected);
        EXPECT_EQ(gEvaluated, c.evaluated);
        FreeConditionExpression(&x);
        EXPECT_EQ(x.children, nullptr);
    }
}

// Node modes as the cases show: 1 negates, 2 reports a rise, 3 reports a fall, 4 reports the level
// without remembering it, and 9 reports false. On a node, the first evaluation reports no edge. On
// a leaf, the first true (mode 2) or first false (mode 3) counts as an edge.
TEST(ConditionExpression, ModesAndEdges)
{
    const bool T = true, F = false;
    struct Case
    {
        const char* name;
        int32_t op, nodeMode;
        std::vector<LeafDef> leaves;
        std::vector<bool> reports; // one per evaluation
    };
    const Case cases[] = {
        {"node rising edge over false, false, true", 7, 2, {{{F, F, T, T}}}, {F, F, T, F}},
        {"node rising edge over true from the start", 7, 2, {{{T}}}, {F, F, F}},
        {"node falling edge", 7, 3, {{{T, F, F}}}, {F, T, F}},
        {"node negated", 7, 1, {{{T, F}}}, {F, T}},
        {"node level not remembered", 7, 4, {{{T, F}}}, {T, F}},
        {"node mode out of range", 7, 9, {{{T}}}, {F}},
        {"leaf rising edge true at first", 0, 0, {{{T, T, F, T}, 2}}, {T, F, F, T}},
        {"leaf falling edge false at first", 0, 0, {{{F, F, T, F}, 3}}, {T, F, F, T}},
        {"leaf level not remembered", 0, 0, {{{T, F}, 4}}, {T, F}},
        {"unresolved leaf under or", 1, 0, {{{}, 0, true}, {{T}}}, {T}},
        {"unresolved leaf under and", 0, 0, {{{}, 0, true}, {{T}}}, {F}},
        // The second child's rise while the first is false is seen when evaluation reaches it.
        {"and leaves an unreached edge", 0, 0, {{{F, T, T}}, {{T}, 2}}, {F, T, F}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ConditionExpression x = MakeExpression(c.op, 0, c.nodeMode, c.leaves);
        ActionContext context;
        for (size_t i = 0; i < c.reports.size(); ++i)
            EXPECT_EQ(EvaluateConditionExpression(&x, &context), c.reports[i]) << "evaluation " << i + 1;
        FreeConditionExpression(&x);
    }
}

// A nested child in mode 4 passes its inner expression's level through each time and leaves state
// bit 0x2 clear.
TEST(ConditionExpression, NestedChildInModeFourReportsItsLevel)
{
    ConditionExpression x{0, 0, 1, 0, 0, qkAllocate(sizeof(ConditionChild))};
    memset(x.children, 0, sizeof(ConditionChild));
    ConditionChild& c = *static_cast<ConditionChild*>(x.children);
    c.kind = CONDITION_CHILD_NESTED;
    c.mode = 4;
    c.nested = MakeExpression(7, 0, 0, {{{true, false}}});
    ActionContext context;
    EXPECT_TRUE(EvaluateConditionExpression(&x, &context));
    EXPECT_FALSE(EvaluateConditionExpression(&x, &context));
    EXPECT_EQ(c.state & 0x2u, 0u) << "not remembered";
    FreeConditionExpression(&x);
}

// After one evaluation (leaf false), the clone keeps state 0x1 and its own copy of the leaf. The
// reset makes the next evaluation a first one, so the leaf's rise to true reports no edge and sets
// both low state bits.
TEST(ConditionExpression, ResetForgetsFirstEvaluationAndCloneCopies)
{
    ConditionExpression x = MakeExpression(7, 0, 2, {{{false, true}}});
    ActionContext context;
    EXPECT_FALSE(EvaluateConditionExpression(&x, &context));
    ConditionExpression copy{};
    CloneConditionExpression(&x, &copy, nullptr, nullptr, nullptr);
    ResetConditionExpression(&x);
    EXPECT_FALSE(EvaluateConditionExpression(&x, &context))
        << "no edge at the first evaluation after a reset";
    EXPECT_EQ(x.state & 0x3u, 0x3u);

    ASSERT_NE(copy.children, nullptr);
    ASSERT_NE(copy.children, x.children);
    auto* leaf = static_cast<ConditionChild*>(copy.children)->leaf.instance;
    ASSERT_NE(leaf, static_cast<ConditionChild*>(x.children)->leaf.instance);
    EXPECT_EQ(static_cast<ScriptedCondition*>(leaf)->answers, (std::vector<bool>{false, true}));
    EXPECT_EQ(copy.state, 0x1u);
    FreeConditionExpression(&x);
    FreeConditionExpression(&copy);
}

// --- Stored form ------------------------------------------------------------------------------------

namespace
{

constexpr uint32_t kCondGroup = 0xC07D1u;

class ConditionReadTest : public ::testing::Test
{
  protected:
    // Slot 0 is an empty record and slot 1 the scripted condition; known is read from records[1]
    // after registration and used as the class hash of resolvable leaves.
    void SetUp() override
    {
        InitActionRegistries();
        records[0] = ActionTableRecord{nullptr, 0, nullptr, nullptr};
        records[1] = ActionTableRecord{&Answer, 0, &CreateScripted, "ffScriptedRead"};
        ASSERT_NE(RegisterConditionTable(kCondGroup, 2, records), nullptr);
        known = records[1].nameHash;
    }
    void TearDown() override { ShutdownActionRegistries(); }

    // A leaf in the stored form: class hash, group, table size 2 and layout, followed by the id
    // that ReadParams reads and the leaf's mode.
    void Leaf(TokenWriter& w, bool verbose, uint32_t hash, uint32_t layout, int32_t id, int32_t mode)
    {
        w.ConditionLeaf(hash, kCondGroup, 2, layout, verbose).Int(id).Int(mode);
    }
    // or(leaf 1, unknown leaf, nested exactly-1-of(leaf 2 in mode 3, mismatched leaf)) in mode 1.
    void Write(TokenWriter& w, bool verbose)
    {
        // Node header in the order op, threshold, mode, child count: or, 0, mode 1, three
        // children, matching what the test reads back.
        w.ExpressionNode(1, 0, 1, 3, verbose);
        Leaf(w, verbose, known, kCondLayout, 1, 0);
        Leaf(w, verbose, 0x0BADF00D, kCondLayout, 9, 0);
        // A nested child: the kind marker, then its node (op 6, threshold 1, mode 3, two
        // children), its children, and finally its own mode.
        w.Int(CONDITION_CHILD_NESTED).ExpressionNode(6, 1, 3, 2, verbose);
        Leaf(w, verbose, known, kCondLayout, 2, 3);
        Leaf(w, verbose, known, 0x1, 3, 0);
        w.Int(2); // the nested child's mode
    }
    ActionTableRecord records[2];
    uint32_t known = 0;
};

} // namespace

// Each form and verbosity must read to the same tree. The trailing 0x4242 proves the reader
// stopped exactly at the end. The two unresolved classes are the unknown hash and the layout
// mismatch.
TEST_F(ConditionReadTest, StoredFormInEveryFormReadsTheSame)
{
    for (TokenWriter::Form form : {TokenWriter::Binary, TokenWriter::Text})
        for (bool verbose : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "form " << form << " verbose " << verbose);
            TokenWriter w(form);
            Write(w, verbose);
            w.Int(0x4242);
            TokenStream s(nullptr, w.Bytes().data(), w.Size(),
                          form == TokenWriter::Binary ? TOKEN_BINARY : 0);
            // The non-verbose writer omits layout detail, and the reader is told so through
            // TOKEN_COMPACT_LAYOUT.
            if (!verbose)
                s.flags |= TOKEN_COMPACT_LAYOUT;
            ConditionExpression x{};
            ASSERT_TRUE(ReadConditionExpression(&s, &x));
            EXPECT_EQ(s.ReadInt(), 0x4242);
            EXPECT_EQ(s.unresolvedClasses, 2);
            EXPECT_EQ(x.op, 1);
            EXPECT_EQ(x.mode, 1);
            ASSERT_EQ(x.childCount, 3);
            auto* c = static_cast<ConditionChild*>(x.children);
            ASSERT_NE(c[0].leaf.instance, nullptr);
            EXPECT_EQ(static_cast<ScriptedCondition*>(c[0].leaf.instance)->id, 1);
            EXPECT_EQ(c[1].leaf.instance, nullptr);
            EXPECT_EQ(c[2].kind, CONDITION_CHILD_NESTED);
            EXPECT_EQ(c[2].mode, 2);
            EXPECT_EQ(c[2].nested.op, 6);
            EXPECT_EQ(c[2].nested.threshold, 1);
            EXPECT_EQ(c[2].nested.mode, 3);
            EXPECT_EQ(c[2].nested.state, 0x2u);
            auto* n = static_cast<ConditionChild*>(c[2].nested.children);
            ASSERT_EQ(c[2].nested.childCount, 2);
            EXPECT_EQ(static_cast<ScriptedCondition*>(n[0].leaf.instance)->id, 2);
            EXPECT_EQ(n[0].state, 0x2u);
            EXPECT_EQ(n[1].leaf.instance, nullptr) << "layout mismatch leaves it unresolved";
            FreeConditionExpression(&x);
        }
}

// A refused record must leave loadState at 2 and no children allocated.
TEST_F(ConditionReadTest, OverCountedTruncatedAndDeepRecordsAreRefused)
{
    auto expectRefused = [](const TokenWriter& w)
    {
        TokenStream s(nullptr, w.Bytes().data(), w.Size());
        s.flags |= TOKEN_COMPACT_LAYOUT;
        ConditionExpression x{};
        EXPECT_FALSE(ReadConditionExpression(&s, &x));
        EXPECT_EQ(s.loadState, 2);
        EXPECT_EQ(x.children, nullptr);
    };
    {
        SCOPED_TRACE("over-counted");
        TokenWriter w(TokenWriter::Binary);
        // Op 0, threshold 0, then a child count of 100000 with nothing after it.
        w.Int(0).Int(0).Int(100000);
        expectRefused(w);
    }
    {
        SCOPED_TRACE("nested too deep");
        TokenWriter w(TokenWriter::Binary);
        // Forty levels of single nested children, each an and with threshold 0; this depth is
        // refused.
        for (int i = 0; i < 40; ++i)
            w.Int(0).Int(0).Int(1).Int(CONDITION_CHILD_NESTED);
        expectRefused(w);
    }
    {
        TokenWriter w(TokenWriter::Binary);
        Write(w, false);
        // Cuts the stream every third byte. The result is not checked, only that the reader never
        // moves past the cut, and whatever it built is freed.
        for (size_t cut = 1; cut < w.Size(); cut += 3)
        {
            TokenStream s(nullptr, w.Bytes().data(), cut);
            s.flags |= TOKEN_COMPACT_LAYOUT;
            ConditionExpression x{};
            ReadConditionExpression(&s, &x);
            EXPECT_LE(s.Position(), cut);
            FreeConditionExpression(&x);
        }
    }
}
