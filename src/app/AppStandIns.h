// Stand-ins for calls into subsystems that are not here yet; each is replaced by the real call.
#pragma once

#include <cstdint>


