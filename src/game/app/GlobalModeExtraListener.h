// The global mode's extra listener: a game listener kept on the start-up channel while the global mode
// is up. It hears the start-up sequence's completion and does nothing with it.
#pragma once

class EventListener;

class GlobalModeExtraListener
{
  public:
    // Makes the listener and adds it (attach value 0) to the start-up channel when that exists.
    GlobalModeExtraListener();
    // Takes it off the channel and deletes it.
    ~GlobalModeExtraListener();
    GlobalModeExtraListener(const GlobalModeExtraListener&) = delete;
    GlobalModeExtraListener& operator=(const GlobalModeExtraListener&) = delete;

    // Null when memory ran out.
    EventListener* GetListener() const { return m_listener; }

  private:
    EventListener* m_listener = nullptr; // owned
};
