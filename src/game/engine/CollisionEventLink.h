// The collision-event poster: a node's collision event generator posts its event as a script event.
#pragma once

void InstallCollisionEventPoster();
