// AllPadsInOne: whatever the record asks, one controller bound to every pad.
#include <gtest/gtest.h>

#include "../../support/TokenWriter.h"
#include "app/ClassFactory.h"
#include "app/contexts/CFCameraContext.h"
#include "app/contexts/CFController.h"
#include "framework/controller/AllPadsInOne.h"
#include "framework/controller/ControllerSet.h"
#include "kernel/qkNameHash.h"
#include "world/SectorTestWorld.h"
#include "world/TokenStream.h"

// Builds a binary token record, loads it into an AllPadsInOne that has no node, and checks the
// result. The loaded object must have perPad 0 and one controller on the all-pads port, and every
// pad index from 0 to 3 must resolve to that controller. The factory table is created only when
// none exists yet, and the camera classes are registered before the load.
TEST_F(SectorWorld, AllPadsInOneMergesEveryPadWhateverTheRecordSays)
{
    if (GetRefCountedFactoryTable()->capacity == 0)
        CreateRefCountedFactoryTable(16);
    RegisterCameraClasses();
    TokenWriter w(TokenWriter::Binary);
    w.Int(1).Int(1).Int(1).String("Accept").Int(0).Float(0).Float(0).Int(0).Int(0);
    w.Int(0).Int(0).Float(0).Int(0).Int(0).Float(0);
    // The object is built with no owner node, so the test sees only what Load makes from the token
    // stream.
    AllPadsInOne pads(nullptr);
    TokenStream s(world, w.Bytes().data(), w.Size(), TOKEN_BINARY);
    pads.Load(&s);
    EXPECT_EQ(pads.perPad, 0) << "a per-pad record still makes one controller";
    ASSERT_NE(pads.controllers[0], nullptr);
    EXPECT_EQ(uint32_t(pads.controllers[0]->port), kAllPadsCode);
    for (int32_t pad = 0; pad < 4; ++pad)
        EXPECT_EQ(pads.PadController(pad), pads.controllers[0]);
    EXPECT_TRUE(pads.IsA(qkNameHash("AllPadsInOne")));
    EXPECT_TRUE(pads.IsA(qkNameHash("CFBehaviourController")));
    // A null map list with a count of 0 resolves to no map.
    EXPECT_EQ(ResolveBehaviourControllerMap(nullptr, 0), nullptr);
}
