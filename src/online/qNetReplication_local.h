// Private state of the replication manager shared by its files.
#pragma once

#include "online/qNetReplication.h"

#include <cstdint>

extern NetReplicationState* g_netRep;

namespace netrep
{
uint32_t& W(int n);
float F(int n);
void SetF(int n, float v);
int Players();
bool IsHost();
// Broadcast mode on the host.
bool BroadcastHost();
// Pass limits from the frame budget b.
void ComputeLimits(int b);
void ResetRecord(ReplicationPlayer& p);
// Points the value writer at the manager's quantisation table and frame.
void SetupTarget(int32_t frame);
ReplicatedObject* FindObject(ReplicatedObject* list, int id);
} // namespace netrep
