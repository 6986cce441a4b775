// The local store client's presence: the signed-in user is the OS user, so the client always runs.
#pragma once

// True while the store client runs (always, for the local implementation).
bool plIsStoreClientRunning();
