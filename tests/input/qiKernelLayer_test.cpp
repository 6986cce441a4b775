// The input layer started through its kernel layer hooks registers its events with the kernel.
#include "qiTestSupport.h"

#include "input/qiKernelLayer.h"
#include "input/qiStorage.h"
#include "kernel/qkKernel.h"
#include "kernel/services/qkEvent.h"

TEST(InputKernelLayer, StartsWithKernelEventsAndStops)
{
    qiSetEventHooks(nullptr);
    qiSetDeviceBackend(PL_INPUT_NULL);
    const KernelLayerHooks hooks = qiKernelLayerHooks();
    ASSERT_NE(hooks.init, nullptr);
    ASSERT_NE(hooks.shutdown, nullptr);
    KernelStartArgs args{};
    ASSERT_EQ(hooks.init(&args), 1);
    EXPECT_EQ(qiIsStarted(), 1);
    for (const char* name : qiSystemEventNames)
        EXPECT_EQ(qkEventExists(name), 1) << name;
    EXPECT_STREQ(qiStorageGetFolder(), qkGetSavePath());

    // A pad arriving reaches the kernel's clients of "_PadChange".
    EventClient* client = qkAddEventClientQueue("_PadChange", 4, 0, 1);
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(plInputInjectPadAttach(0x1234), 0);
    qiUpdate(1.0f / 60);
    EXPECT_EQ(qkEventQueueCount(client), 1u);
    qkRemoveEventClient(&client);

    hooks.shutdown();
    for (const char* name : qiSystemEventNames)
        EXPECT_EQ(qkEventExists(name), 0) << name;
    qiSetDeviceBackend(PL_INPUT_SDL);
}
