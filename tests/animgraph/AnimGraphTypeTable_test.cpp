// Every anim-graph test runs with the engine's type table registered and the module's graph item callbacks
// installed, as the game does at start-up: images built before a test's own set-up are bound too.
#include "animgraph/AnimGraphModule.h"
#include "registry/TypeRegistry.h"
#include "world/types/EngineTypes.h"

#include <gtest/gtest.h>

namespace
{
struct EngineTypeTableEnvironment : ::testing::Environment
{
    void SetUp() override
    {
        uint32_t count = 0;
        TypeTableRecord* table = EngineTypeTable(&count);
        RegisterTypeTable(count, table, EngineTypeParams());
        RegisterAnimGraphModule();
    }
};

const ::testing::Environment* const g_engineTypeTable =
    ::testing::AddGlobalTestEnvironment(new EngineTypeTableEnvironment);
} // namespace
