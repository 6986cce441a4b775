// Objects that want a per-frame update from the core manager: announced on FrameworkChannel when made
// and withdrawn when destroyed.
#pragma once

class Updatable
{
  public:
    Updatable();          // posts UpdatableAdded when the channel exists
    virtual ~Updatable(); // posts UpdatableRemoved when the channel exists
    Updatable(const Updatable&) = delete;
    Updatable& operator=(const Updatable&) = delete;
    virtual void Update() = 0;
};
