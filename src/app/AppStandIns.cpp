// Stand-ins: each body does the least the application needs until the real call lands.
#include "app/AppStandIns.h"

