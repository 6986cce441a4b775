// The engine random step as a function (the shared generator, safe across threads).
#pragma once

// One step of the shared state: (state >> 16) & 0x7fff.
int qRandom();
