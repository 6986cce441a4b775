// Waiting for the device at shut-down: a finish of the submitted work and the count of frames in flight.
#pragma once

// Waits until the device has finished what was submitted.
void qdFlush();
// Frames submitted but not yet presented. Presents complete before they return, so none are left.
int qdFramesPending();
