// The query record of ray and sweep tests against a simulation's collision world. Header only, so
// callers above the simulation fill queries without linking it.
#pragma once

#include "physics/collision/ContactRecord.h"

#include <cstdint>
#include <cstring>

// Query flags beyond the contact flags of ContactRecord.h (time, point, normal, depth).
enum : uint32_t
{
    QueryDefault = 0x80,  // set by qCollisionQueryInit
    QueryNearest = 0x100, // keep the nearest hit only
};

struct CollisionQuery
{
    uint32_t flags;
    int32_t maxResults;
    uint32_t filter[2];     // include and exclude words
    ContactRecord* results; // maxResults records; the query's own firstResult after init
    ContactRecord firstResult;
    void* firstHit; // set by the query: the body of the last accepted hit, null for none
};

// flags 0x80, one result (the query's own), no filter.
inline void qCollisionQueryInit(CollisionQuery* query)
{
    if (!query)
        return;
    std::memset(static_cast<void*>(query), 0, sizeof *query);
    query->flags = QueryDefault;
    query->maxResults = 1;
    query->results = &query->firstResult;
}
