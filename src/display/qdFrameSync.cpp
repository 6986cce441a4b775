// Frame synchronisation at shut-down. The host device presents synchronously: nothing is left in flight.
#include "display/qdFrameSync.h"

void qdFlush() {}

int qdFramesPending()
{
    return 0;
}
