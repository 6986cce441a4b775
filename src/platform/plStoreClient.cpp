// The local store client's presence.
#include "platform/plStoreClient.h"

bool plIsStoreClientRunning()
{
    return true;
}
