// A registration with the store client: one listener record per callback id or pending call.
#pragma once

#include "platform/online/plStoreApi.h"

#include <cstdint>

using OnlineListenerHandler = void (*)(void* owner, const void* payload);
using OnlineCallResultHandler = void (*)(void* owner, const void* payload, bool ioFailure);

// {flags, callback id} live in the base; owner and handler here. A call result also keeps its handle.
class OnlineListener final : public StoreCallbackBase
{
  public:
    void Run(const void* payload) override
    {
        if (handler && payload)
            handler(owner, payload);
    }
    void RunResult(const void* payload, bool ioFailure, uint64_t call) override
    {
        if (call == pendingCall)
            pendingCall = 0;
        if (resultHandler)
            resultHandler(owner, payload, ioFailure);
    }

    void* owner = nullptr;
    OnlineListenerHandler handler = nullptr;
    OnlineCallResultHandler resultHandler = nullptr;
    uint64_t pendingCall = 0;
};

// Registers the listener for a callback id.
void qOnlineListen(OnlineListener* listener, int32_t id, void* owner, OnlineListenerHandler handler);
void qOnlineStopListening(OnlineListener* listener);
