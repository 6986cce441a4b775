// The installed box query.
#include "navigation/NavShapeQuery.h"

#include <atomic>

namespace tarsktech::gameai
{

namespace
{
// Null until a query is installed; it is atomic so threads swap and read the pointer whole.
std::atomic<NavBoxQueryFn> sQuery{nullptr};
}

void SetNavBoxQuery(NavBoxQueryFn query)
{
    sQuery.store(query);
}

NavBoxQueryFn GetNavBoxQuery()
{
    return sQuery.load();
}

} // namespace tarsktech::gameai
