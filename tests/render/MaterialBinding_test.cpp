// Material bindings: one per description, shared and reference counted; pass types by the pass flags.
#include "display/qdMaterial.h"
#include "render/MaterialBinding.h"
#include "render/RenderCommand.h"

#include <gtest/gtest.h>

namespace
{
Mesh Description(std::initializer_list<uint16_t> passFlags)
{
    Mesh m;
    MaterialSet set;
    set.nameHash = 1;
    for (uint16_t flags : passFlags)
    {
        Material pass{};
        pass.flags = flags;
        pass.passCount = 1;
        set.materials.push_back(pass);
    }
    m.sets.push_back(set);
    return m;
}

const uint8_t* ProgramOf(const uint8_t* binding, uint32_t index)
{
    return rcPointer(binding, rc::MAT_PROGRAMS + index * RC_PTR);
}
} // namespace

TEST(MaterialBinding, TwoUsersShareOneBindingUntilTheLastRelease)
{
    Mesh material = Description({0});
    const uint32_t live = MaterialBinding::LiveCount();
    const uint8_t* first = MaterialBinding::Acquire(&material, 0, nullptr);
    ASSERT_NE(first, nullptr);
    const uint8_t* second = MaterialBinding::Acquire(&material, 0, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(MaterialBinding::References(first), 2);
    EXPECT_EQ(MaterialBinding::LiveCount(), live + 1);
    MaterialBinding::Release(second);
    // Still alive: read through it (a freed block shows under the address sanitiser).
    EXPECT_EQ(first[0], RC_MATERIAL);
    EXPECT_EQ(MaterialBinding::DescriptionOf(first), &material);
    MaterialBinding::Release(first);
    EXPECT_EQ(MaterialBinding::LiveCount(), live);
    // Built again from scratch afterwards.
    const uint8_t* again = MaterialBinding::Acquire(&material, 0, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(MaterialBinding::References(again), 1);
    MaterialBinding::Release(again);
}

TEST(MaterialBinding, PassTypesFollowThePassFlags)
{
    Mesh none;
    EXPECT_EQ(MaterialBinding::Acquire(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(MaterialBinding::Acquire(&none, 0, nullptr), nullptr); // no passes: no binding
    // Pass 0 for every type; pass 1 only for type 1 (0x400).
    Mesh material = Description({0, 0x400});
    const uint8_t* b = MaterialBinding::Acquire(&material, 0, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[rc::MAT_PASSES], 6);
    EXPECT_EQ(b[2], 4); // programs built
    for (uint32_t t = 0; t < 3; ++t)
        EXPECT_NE(ProgramOf(b, t), nullptr) << t;
    EXPECT_EQ(ProgramOf(b, 3), nullptr);
    EXPECT_NE(ProgramOf(b, 4), nullptr);
    EXPECT_EQ(ProgramOf(b, 5), nullptr);
    EXPECT_EQ(ProgramOf(b, 4)[0], RC_PASS_PROGRAM);
    EXPECT_EQ(ProgramOf(b, 4)[rc::PP_SUBPASS], 1);
    EXPECT_EQ(ProgramOf(b, 4)[rc::PP_RUN], RC_SET_SHADERS);
    MaterialBinding::Release(b);
    // A repeating pass makes the multi-pass command.
    Mesh repeated = Description({0});
    repeated.sets[0].materials[0].passCount = 3;
    const uint8_t* r = MaterialBinding::Acquire(&repeated, 0, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[0], RC_MATERIAL_PASSES);
    MaterialBinding::Release(r);
}
