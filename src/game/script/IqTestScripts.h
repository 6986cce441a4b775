// The IQ test's script actions and its review condition: each takes the session's game 2 and calls its
// operation.
#pragma once

class IqTestLevel;

// The session's IQ test, or null when the session has none.
IqTestLevel* ScriptIqTest();
void RegisterIqTestScriptHandlers();
