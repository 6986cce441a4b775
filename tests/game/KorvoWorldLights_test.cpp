// korvo runs a world whose nodes are engine and deferred lights of every kind, read from their records,
// and exits cleanly.
#include <gtest/gtest.h>

#include <string>

#include "KorvoProcess.h"
#include "KorvoWorldPackages.h"
#include "support/WorldFileBuilder.h"

TEST(KorvoWorldLights, LightNodesOfEveryKindLoadRunAndEnd)
{
    KorvoTempFolder temp("korvo-lights");
    ASSERT_TRUE(temp.Made());
    const std::string dir = temp.Path();
    struct Kind
    {
        const char* node;
        const char* type;
        const char* entityClass; // null: none
        const char* behaviour;
        uint32_t layout;
        // Zero selects the matrix record below. The values 1, 2 and 3 each add a different tail of
        // floats after the shared fields.
        int lightType;
    };
    // The first entry has no entity class, so only its behaviour record describes it. The other
    // four each add an entity class record.
    static const Kind kinds[] = {
        {"engine", "dynamic_light", nullptr, nullptr, 0, 2},
        {"sun", "dynamic_light", "ec_stock_Dir_Light", "tarsktech::lighting::DirLightBehaviour", 0x692d0620u,
         1},
        {"bulb", "dynamic_light", "ec_stock_Point_Light", "tarsktech::lighting::PointLightBehaviour",
         0xd8c56e16u, 2},
        {"torch", "dynamic_light", "ec_stock_Spot_Light", "tarsktech::lighting::SpotLightBehaviour",
         0xd0efcd53u, 3},
        {"volume", "light_matrix", "ec_stock_Matrix_Light", "tarsktech::lighting::MatrixLightBehaviour",
         0x34b35b2eu, 0},
    };
    WorldSectorDesc sector;
    sector.items22to29[0] = 1;
    WorldFileBuilder world;
    world.Header().Settings({}).SectorHead(sector);
    // Five nodes, all at the top level, matching the size of kinds.
    world.Int(5).Int(5);
    for (const Kind& k : kinds)
    {
        WorldNodeDataDesc node;
        // When there is no entity class, node.entityClass stays unset and no record is written for
        // it.
        if (k.entityClass)
            node.entityClass = [&k](TokenWriter& w)
            { w.EntityClassRecord(k.entityClass, 1, k.behaviour, k.layout, 0); };
        // Every dynamic_light entry has a nonzero lightType. Only "volume" falls through to the
        // matrix record.
        if (k.lightType)
            node.behaviourData = [&k](TokenWriter& w)
            {
                w.Int(0).Int(0).Int(1).Int(0).Int(0); // shadow settings on
                // The light type is the last field of this group, and it decides how many floats
                // follow. For example, torch (3) writes 0.5, 1.0 and 0.0 before the projector
                // flag.
                w.Hex(0x1234).Int(255).Int(0).Int(0).Int(k.lightType);
                // Type 1 adds two floats, type 2 adds one and type 3 adds three.
                if (k.lightType == 1)
                    w.Float(1.0f).Float(0.0f);
                if (k.lightType == 2)
                    w.Float(0.0f);
                if (k.lightType == 3)
                    w.Float(0.5f).Float(1.0f).Float(0.0f);
                w.Int(0); // no projector
            };
        else
            node.behaviourData = [](TokenWriter& w)
            {
                w.Int(0); // the matrix's package mode and box
                // The first three values are -10 and the last three are 10, a span of 20 on each
                // axis.
                for (float f : {-10.0f, -10.0f, -10.0f, 10.0f, 10.0f, 10.0f})
                    w.Float(f);
            };
        // The light_matrix type is written with the matrix record built above.
        world.TypedNode(k.type, k.node, node, 0);
    }
    world.End();
    ASSERT_NO_FATAL_FAILURE(WriteKorvoWorld(dir, "lights", world.Binary()));

    std::string output;
    const int status =
        RunKorvo({"addsearchpath=" + dir, "world=lights", "timeout=3"}, dir + "/out.txt", &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("world lights enters load state 4 (running)"), std::string::npos) << output;
    EXPECT_EQ(output.find("node could not be created"), std::string::npos) << output;
    // Any "CFBehaviourLight::Load" line in the output means a light record was misread, even if
    // korvo still exits 0.
    EXPECT_EQ(output.find("CFBehaviourLight::Load"), std::string::npos) << output;
    EXPECT_EQ(output.find("allocations live"), std::string::npos) << output;
}
