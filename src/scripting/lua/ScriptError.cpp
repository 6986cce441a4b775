// One global error text and its flag, shared by every generated wrapper.
#include "scripting/lua/ScriptError.h"

#include <cstdarg>
#include <cstdio>

namespace
{
char sText[512];
bool sSet = false;
} // namespace

bool ScriptErrorCheck(bool condition, const char* format, ...)
{
    if (condition)
        return true;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(sText, sizeof sText, format, arguments);
    va_end(arguments);
    sSet = true;
    return false;
}

void ClearScriptError()
{
    sSet = false;
}

const char* GetScriptError()
{
    return sSet ? sText : nullptr;
}
