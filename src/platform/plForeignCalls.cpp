/*
 * Holds each thread's count of open plForeignCallScope nestings, starting at zero.
 */
#include "platform/plForeignCalls.h"

constinit thread_local int plForeignCallDepth = 0;
