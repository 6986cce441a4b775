// Socket contract: IPv4 datagram and stream sockets, non-blocking use and zero-wait polls.
#pragma once

#include <cstdint>

using PlSocket = int32_t;
constexpr PlSocket PL_SOCKET_NONE = -1;

// The 16-byte IPv4 socket address as packets carry it: family (2) little-endian, then port and
// address in network order, then eight zero bytes.
struct PlSockAddr
{
    uint16_t family;
    uint16_t port;    // network order
    uint32_t address; // network order
    uint8_t zero[8];
};
static_assert(sizeof(PlSockAddr) == 16, "socket addresses travel as 16 bytes");

constexpr uint16_t PL_AF_INET = 2;
constexpr int PL_SOCKADDR_SIZE = 16;

// Socket types. Type 0 opens a datagram socket.
enum : int
{
    PL_SOCK_DEFAULT = 0,
    PL_SOCK_STREAM = 1,
    PL_SOCK_DGRAM = 2,
};

// Poll results.
enum : int
{
    PL_POLL_READ = 0x1,
    PL_POLL_EXCEPTION = 0x2,
};

// Start and clean-up of the socket layer: nothing to do on this host; the start always succeeds.
int plNetStartup();
void plNetCleanup();
// errno of the calling thread's last failed call.
int plNetLastError();

// -1 on failure. Every function below answers -1 on failure unless it says otherwise. Stream
// sockets (opened or accepted) send at once, without waiting to coalesce small writes.
PlSocket plSocketOpen(int type);
int plSocketClose(PlSocket socket);
int plSocketBind(PlSocket socket, const PlSockAddr* address);
int plSocketListen(PlSocket socket, int backlog);
// The accepted socket, or -1 when none is waiting; from may be null.
PlSocket plSocketAccept(PlSocket socket, PlSockAddr* from);
int plSocketConnect(PlSocket socket, const PlSockAddr* address);
// Both directions.
int plSocketShutdown(PlSocket socket);
int plSocketSetNonBlocking(PlSocket socket, int on);
int plSocketSetLinger(PlSocket socket, int on, int seconds);
int plSocketGetName(PlSocket socket, PlSockAddr* out);
// Bytes sent. Stream sends never raise SIGPIPE.
int plSocketSendTo(PlSocket socket, const void* data, int length, const PlSockAddr* to);
int plSocketSend(PlSocket socket, const void* data, int length);
// Bytes received (a longer datagram is cut to capacity), or -1 when nothing waits or on error;
// from may be null. A closed stream answers 0.
int plSocketRecvFrom(PlSocket socket, void* buffer, int capacity, PlSockAddr* from);
// Copies waiting stream bytes without taking them: bytes, 0 when the stream is closed, -1 when none.
int plSocketPeek(PlSocket socket, void* buffer, int capacity);
// PL_POLL_* bits of one socket without waiting; -1 on error.
int plSocketPoll(PlSocket socket);

// The host's first IPv4 address (network order) from its name, 0 when unknown; text gets the
// dotted form, "0.0.0.0" when unknown (textSize at least 16).
uint32_t plNetLocalAddress(char* text, int textSize);
// Dotted text to a network-order address; 0 for text that is no address (the empty text too).
int plNetParseAddress(const char* text, uint32_t* out);
void plNetAddressText(uint32_t address, char* text, int textSize);
// An IPv4 socket address from host-order parts.
PlSockAddr plNetMakeAddress(uint32_t hostOrderAddress, uint16_t hostOrderPort);
uint16_t plNetPortOf(const PlSockAddr& address);
