// Announcements of updatable objects.
#include "framework/mode/Updatable.h"

#include "framework/events/FrameworkChannels.h"
#include "framework/events/FrameworkEvents.h"

Updatable::Updatable()
{
    // Posted from the base constructor, so the object is announced before any derived constructor
    // has finished.
    UpdatableAdded e;
    e.updatable = this;
    PostIfChannel(FrameworkChannel, e);
}

Updatable::~Updatable()
{
    UpdatableRemoved e;
    e.updatable = this;
    PostIfChannel(FrameworkChannel, e);
}
