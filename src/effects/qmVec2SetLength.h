// Two-component vector scaled to a length.
#pragma once

// out = in scaled to length, or a copy of in when its length is below the smallest normal float.
void qmVec2SetLength(float out[2], const float in[2], float length);
