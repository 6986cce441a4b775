// The anim-graph driver factory an actor resource makes its graph driver with.
#include "actor/qAnimPlayers.h"

#include <atomic>
#include <new>

namespace
{
std::atomic<AnimGraphDriverFactory> g_factory{nullptr};
}

void qSetAnimGraphDriverFactory(AnimGraphDriverFactory factory)
{
    g_factory = factory;
}

AnimGraphDriver* qCreateAnimGraphDriver()
{
    if (AnimGraphDriverFactory f = g_factory.load())
        if (AnimGraphDriver* d = f())
            return d;
    return new AnimGraphDriver();
}
