// Every anim-graph test runs with the engine's type table registered, as the game does at start-up: the graph
// item bind looks the stored component objects up in it.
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
    }
};

const ::testing::Environment* const g_engineTypeTable =
    ::testing::AddGlobalTestEnvironment(new EngineTypeTableEnvironment);
} // namespace
