// The factories actor resources make their graph drivers and clip playbacks with.
#include "actor/qAnimPlayers.h"

#include <atomic>
#include <new>

namespace
{
// Atomic, so a factory installed on one thread is seen by creations on another; null means none is
// installed.
std::atomic<AnimGraphDriverFactory> g_factory{nullptr};
std::atomic<AnimClipPlaybackFactory> g_clipFactory{nullptr};
} // namespace

void qSetAnimClipPlaybackFactory(AnimClipPlaybackFactory factory)
{
    g_clipFactory = factory;
}

AnimClipPlayback* qCreateAnimClipPlayback()
{
    const AnimClipPlaybackFactory f = g_clipFactory.load();
    // Without a clip factory there is no playback, and the player plays nothing.
    return f ? f() : nullptr;
}

void qSetAnimGraphDriverFactory(AnimGraphDriverFactory factory)
{
    g_factory = factory;
}

AnimGraphDriver* qCreateAnimGraphDriver()
{
    // A missing factory or a null result falls back to the plain driver.
    if (AnimGraphDriverFactory f = g_factory.load())
        if (AnimGraphDriver* d = f())
            return d;
    return new AnimGraphDriver();
}
