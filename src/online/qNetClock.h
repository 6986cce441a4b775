// The network clock: the host's time for every peer, kept by the "Network Clock Thread".
#pragma once

#include <cstdint>

struct NetSession;

constexpr uint32_t QNET_CLOCK_MODULE_KEY = 0x20000;
constexpr uint16_t QNET_CLOCK_MARK = 50956;
constexpr uint16_t QNET_CLOCK_DEFAULT_PORT = 52048;

// The port the clock binds and asks the host at (0 binds a port the system chooses and asks at
// the port it got). Read by qNetClockStart.
void qNetClockSetPort(uint16_t port);
uint16_t qNetClockGetPort();

// Main thread. Start does nothing when the clock exists; without its socket there is no clock.
void qNetClockStart();
// Waits for the thread to end; closes the socket and frees the record.
void qNetClockStop();
int qNetClockExists();
void qNetClockTick();
void qNetClockSetSession(NetSession* session);
void qNetClockReset();
// Drops the session when the clock asks its host (called when a session is destroyed).
void qNetClockForgetSession(NetSession* session);
int32_t qNetClockLocalMs();
// The host's time as this machine sees it (any thread).
int32_t qNetClockNetworkMs();
int32_t qNetClockOffsetMs();
int qNetClockSampleCount();
// One reply's sample taken at local time nowMs against the last request's send time.
void qNetClockTakeSample(int32_t remoteMs, int32_t nowMs);
// The local time the last request went out (tests set it).
void qNetClockSetRequestSentMs(int32_t ms);
