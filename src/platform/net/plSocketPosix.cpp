// POSIX backend of the socket contract.
#include "platform/net/plSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
sockaddr_in ToNative(const PlSockAddr* a)
{
    sockaddr_in n{};
    n.sin_family = AF_INET;
    n.sin_port = a->port;
    n.sin_addr.s_addr = a->address;
    return n;
}

// Packets are small and sent when due: no waiting to coalesce them.
void NoDelay(int fd)
{
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

void FromNative(const sockaddr_in& n, PlSockAddr* a)
{
    std::memset(a, 0, sizeof(*a));
    a->family = PL_AF_INET;
    a->port = n.sin_port;
    a->address = n.sin_addr.s_addr;
}
} // namespace

int plNetStartup()
{
    return 1;
}

void plNetCleanup() {}

int plNetLastError()
{
    return errno;
}

PlSocket plSocketOpen(int type)
{
    int fd = type == PL_SOCK_STREAM ? ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP) : ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return PL_SOCKET_NONE;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (type == PL_SOCK_STREAM)
        NoDelay(fd);
    return fd;
}

int plSocketClose(PlSocket socket)
{
    return socket < 0 ? -1 : (::close(socket) == 0 ? 0 : -1);
}

int plSocketBind(PlSocket socket, const PlSockAddr* address)
{
    sockaddr_in n = ToNative(address);
    return ::bind(socket, reinterpret_cast<sockaddr*>(&n), sizeof(n)) == 0 ? 0 : -1;
}

int plSocketListen(PlSocket socket, int backlog)
{
    return ::listen(socket, backlog) == 0 ? 0 : -1;
}

PlSocket plSocketAccept(PlSocket socket, PlSockAddr* from)
{
    sockaddr_in n{};
    socklen_t length = sizeof(n);
    int fd = ::accept(socket, reinterpret_cast<sockaddr*>(&n), &length);
    if (fd < 0)
        return PL_SOCKET_NONE;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    NoDelay(fd);
    if (from)
        FromNative(n, from);
    return fd;
}

int plSocketConnect(PlSocket socket, const PlSockAddr* address)
{
    sockaddr_in n = ToNative(address);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&n), sizeof(n)) == 0)
        return 0;
    return errno == EINPROGRESS ? 0 : -1;
}

int plSocketShutdown(PlSocket socket)
{
    return ::shutdown(socket, SHUT_RDWR) == 0 ? 0 : -1;
}

int plSocketSetNonBlocking(PlSocket socket, int on)
{
    int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return -1;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(socket, F_SETFL, flags) == 0 ? 0 : -1;
}

int plSocketSetLinger(PlSocket socket, int on, int seconds)
{
    linger l{};
    l.l_onoff = on;
    l.l_linger = seconds;
    return ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &l, sizeof(l)) == 0 ? 0 : -1;
}

int plSocketGetName(PlSocket socket, PlSockAddr* out)
{
    sockaddr_in n{};
    socklen_t length = sizeof(n);
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&n), &length) != 0 || n.sin_family != AF_INET)
        return -1;
    FromNative(n, out);
    return 0;
}

int plSocketSendTo(PlSocket socket, const void* data, int length, const PlSockAddr* to)
{
    if (length < 0 || !to)
        return -1;
    sockaddr_in n = ToNative(to);
    ssize_t sent =
        ::sendto(socket, data, size_t(length), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&n), sizeof(n));
    return sent < 0 ? -1 : int(sent);
}

int plSocketSend(PlSocket socket, const void* data, int length)
{
    if (length < 0)
        return -1;
    ssize_t sent = ::send(socket, data, size_t(length), MSG_NOSIGNAL);
    return sent < 0 ? -1 : int(sent);
}

int plSocketRecvFrom(PlSocket socket, void* buffer, int capacity, PlSockAddr* from)
{
    if (capacity <= 0)
        return -1;
    sockaddr_in n{};
    socklen_t length = sizeof(n);
    ssize_t got = ::recvfrom(socket, buffer, size_t(capacity), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&n),
                             &length);
    if (got < 0)
        return -1;
    if (from)
    {
        if (length >= socklen_t(sizeof(sockaddr_in)) && n.sin_family == AF_INET)
            FromNative(n, from);
        else
            std::memset(from, 0, sizeof(*from));
    }
    return int(got);
}

int plSocketPeek(PlSocket socket, void* buffer, int capacity)
{
    if (capacity <= 0)
        return -1;
    ssize_t got = ::recv(socket, buffer, size_t(capacity), MSG_PEEK | MSG_DONTWAIT);
    return got < 0 ? -1 : int(got);
}

int plSocketPoll(PlSocket socket)
{
    if (socket < 0)
        return -1;
    pollfd p{};
    p.fd = socket;
    p.events = POLLIN | POLLPRI;
    int n = ::poll(&p, 1, 0);
    if (n < 0)
        return -1;
    int result = 0;
    if (p.revents & (POLLIN | POLLHUP))
        result |= PL_POLL_READ;
    if (p.revents & (POLLERR | POLLNVAL | POLLPRI))
        result |= PL_POLL_EXCEPTION;
    return result;
}

uint32_t plNetLocalAddress(char* text, int textSize)
{
    char name[256] = {};
    uint32_t address = 0;
    if (::gethostname(name, sizeof(name) - 1) == 0)
    {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* list = nullptr;
        if (::getaddrinfo(name, nullptr, &hints, &list) == 0 && list)
        {
            for (addrinfo* a = list; a; a = a->ai_next)
                if (a->ai_family == AF_INET && a->ai_addr)
                {
                    address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
                    break;
                }
            ::freeaddrinfo(list);
        }
    }
    plNetAddressText(address, text, textSize);
    return address;
}

int plNetParseAddress(const char* text, uint32_t* out)
{
    in_addr a{};
    if (!text || !text[0] || ::inet_pton(AF_INET, text, &a) != 1)
        return 0;
    if (out)
        *out = a.s_addr;
    return 1;
}

void plNetAddressText(uint32_t address, char* text, int textSize)
{
    if (!text || textSize <= 0)
        return;
    in_addr a{};
    a.s_addr = address;
    char buffer[INET_ADDRSTRLEN] = "0.0.0.0";
    ::inet_ntop(AF_INET, &a, buffer, sizeof(buffer));
    std::snprintf(text, size_t(textSize), "%s", buffer);
}

PlSockAddr plNetMakeAddress(uint32_t hostOrderAddress, uint16_t hostOrderPort)
{
    PlSockAddr a{};
    a.family = PL_AF_INET;
    a.port = htons(hostOrderPort);
    a.address = htonl(hostOrderAddress);
    return a;
}

uint16_t plNetPortOf(const PlSockAddr& address)
{
    return ntohs(address.port);
}
