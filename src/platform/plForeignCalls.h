// Calls into host libraries that allocate through the process's global operator new (the GL driver and its
// shader compiler, SDL's video set-up). The driver keeps some of those blocks until it is unloaded, long after
// the engine's heaps are gone, so while a thread is inside such a call the kernel's operator new takes plain
// process blocks instead of heap blocks (operator delete tells the two apart).
#pragma once

extern constinit thread_local int plForeignCallDepth;

// Marks the current thread as inside a host library call for its lifetime; nests.
struct plForeignCallScope
{
    plForeignCallScope() { ++plForeignCallDepth; }
    ~plForeignCallScope() { --plForeignCallDepth; }
    plForeignCallScope(const plForeignCallScope&) = delete;
    plForeignCallScope& operator=(const plForeignCallScope&) = delete;
};
