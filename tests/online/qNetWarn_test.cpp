// Warnings about refused datagrams: one line per sender per second, then the count of those not logged.
#include "NetTestSupport.h"

using namespace nettest;

namespace
{

class WarnTest : public NetTest
{
  protected:
    // Runs the host until its inbox is read, and answers the lines about refused datagrams.
    int DroppedLines(std::string* log = nullptr)
    {
        testing::internal::CaptureStderr();
        Updates(20);
        std::string text = testing::internal::GetCapturedStderr();
        int lines = 0;
        for (size_t at = text.find("dropped"); at != std::string::npos; at = text.find("dropped", at + 1))
            ++lines;
        if (log)
            *log = text;
        return lines;
    }
};

TEST_F(WarnTest, OneLinePerSenderPerSecondWithACount)
{
    NetSession* h = HookHost(4);
    ASSERT_NE(h, nullptr);
    const PlSockAddr first = plNetMakeAddress(0x0A000050, 2000);
    const PlSockAddr second = plNetMakeAddress(0x0A000051, 2001);
    const std::vector<uint8_t> malformed[] = {
        Bytes({1, 2, 3}),                   // short
        Bytes({100, 8, 40, 0, 0, 0, 1, 0}), // claims more than arrived
        Bytes({3, 0, 8, 0, 0, 0, 0, 0}),    // join request of the wrong size
        Bytes({100, 8, 8, 0, 0, 0, 1, 0}),  // a peer that is not at this address
    };
    for (int i = 0; i < 40; ++i)
    {
        net.Inject(h, malformed[i % 4], first);
        net.Inject(h, malformed[(i + 1) % 4], second);
    }
    EXPECT_EQ(DroppedLines(), 2);

    struct Step
    {
        const char* what;
        double advanceMs;
        int datagrams; // from the first sender
        int lines;
        const char* count; // in the line, when one is written
    };
    const Step steps[] = {
        {"within the second", 500, 3, 0, nullptr},
        {"the second is over", 501, 1, 1, "(42 more from 10.0.0.80:2000 not logged)"},
        {"a new second starts from that line", 999, 5, 0, nullptr},
        {"its count", 2, 1, 1, "(5 more from 10.0.0.80:2000 not logged)"},
        {"a quiet sender has no count", 5000, 1, 1, nullptr},
    };
    for (const Step& k : steps)
    {
        AdvanceMs(k.advanceMs);
        for (int i = 0; i < k.datagrams; ++i)
            net.Inject(h, malformed[i % 4], first);
        std::string log;
        EXPECT_EQ(DroppedLines(&log), k.lines) << k.what << ": " << log;
        if (k.count)
            EXPECT_NE(log.find(k.count), std::string::npos) << k.what << ": " << log;
        else
            EXPECT_EQ(log.find("not logged"), std::string::npos) << k.what << ": " << log;
    }
    EXPECT_EQ(h->connectedCount, 1);
}

} // namespace
