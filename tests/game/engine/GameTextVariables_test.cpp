// The game's fallback text for markup variables: the named-value registry's value by name hash.
#include <gtest/gtest.h>

#include <string>

#include "app/NamedTimerRegistry.h"
#include "game/engine/GameTextVariables.h"
#include "kernel/qkNameHash.h"

TEST(GameTextVariables, NamedValuesShowAsTextCutToTheVariablesLength)
{
    float delta = 0.5f;
    // The registry reads `delta` by pointer, which is what the "timedelta" case shows as 0.5.
    CreateNamedTimerRegistry(&delta);
    int32_t score = 1234;
    NamedVariable v{};
    v.value = &score;
    v.count = 1;
    v.nameHash = qkNameHash("score");
    v.kind = NAMED_VAR_I32;
    ASSERT_EQ(GetNamedTimerRegistry()->Add(v), 1);
    struct Case
    {
        const char* name;
        uint32_t maxLength;
        const char16_t* shown; // null: no such variable
    };
    // A length of 2 cuts "1234" to "12"; an unknown name gives null.
    const Case cases[] = {
        {"score", 512, u"1234"}, {"score", 2, u"12"}, {"timedelta", 512, u"0.5"}, {"nothing", 512, nullptr}};
    for (const Case& c : cases)
    {
        const char16_t* text = NamedVariableText(qkNameHash(c.name), c.maxLength);
        if (!c.shown)
            EXPECT_EQ(text, nullptr) << c.name;
        else
            EXPECT_EQ(std::u16string(text ? text : u"?"), c.shown) << c.name;
    }
    DestroyNamedTimerRegistry();
    // Once the registry is destroyed, even a registered name gives no text.
    EXPECT_EQ(NamedVariableText(qkNameHash("score"), 512), nullptr);
}
