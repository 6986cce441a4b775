// The engine random step as a function.
#include "actor/qRandom.h"

#include "kernel/services/qkSharedRandom.h"

int qRandom()
{
    return qkSharedRandom();
}
