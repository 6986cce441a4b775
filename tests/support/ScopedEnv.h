// Sets or clears an environment variable for one scope and puts the old value (or its absence) back.
#pragma once

#include <cstdlib>
#include <string>

class ScopedEnv
{
  public:
    // A null value clears the variable for the scope; with overwrite false a set variable keeps its value.
    ScopedEnv(const char* name, const char* value, bool overwrite = true) : name(name)
    {
        const char* old = getenv(name);
        hadValue = old != nullptr;
        if (hadValue)
            oldValue = old;
        if (!value)
            unsetenv(name);
        else if (overwrite || !hadValue)
            setenv(name, value, 1);
    }
    ~ScopedEnv()
    {
        if (hadValue)
            setenv(name.c_str(), oldValue.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name;
    std::string oldValue;
    bool hadValue = false;
};
