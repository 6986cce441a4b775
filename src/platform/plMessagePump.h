// The message queue: host events, posted messages, timers and quit signals in one order.
#pragma once

#include "platform/plMessage.h"

// Takes the next message off the queue; false when the queue is empty. Host events are
// translated on the way (raw events go to the event hooks first). Main thread only.
bool plPeekMessage(plMessage* out);
// Calls the procedure of the message's window; 0 when the window has none.
intptr_t plDispatchMessage(const plMessage& message);
// Calls the window's procedure at once.
intptr_t plSendMessage(const plMessage& message);
// The default handling: PL_MSG_CLOSE destroys the window; everything else answers 0.
intptr_t plDefWindowProc(const plMessage& message);

// Appends a message to the queue. Main thread only (signal handlers use the flag below).
void plPostMessage(const plMessage& message);
void plPostQuitMessage();

// Same name, same id, in PL_MSG_REGISTERED_FIRST..LAST; 0 when the table is full or the name empty.
uint32_t plRegisterWindowMessage(const char* name);

// SIGINT and SIGTERM make the pump post this message to the main window (or, with no window,
// a quit message), once per signal.
void plInstallQuitSignals(uint32_t messageId, plWindowHandle window);
void plRemoveQuitSignals();
// True while a quit signal has arrived that the pump has not yet posted. Main thread only: long work
// between pumps (package fix-ups) asks it to stop early, so the signal is answered.
bool plQuitSignalPending();

// Drops every queued message and timer (tests and shut-down).
void plClearMessageQueue();
