// Script-object parameters: script records read into holders, copied, activated and freed with
// the parameter that holds them.
#pragma once

// Installs the reader and the value operations into the registry's parameter services.
void InstallScriptObjectParam();
