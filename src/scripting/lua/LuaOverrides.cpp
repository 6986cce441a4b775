// The override scripts the engine carries as text: node methods and helpers, Vector, math additions.
#include "scripting/lua/LuaScriptState.h"

// Lua source for the node helpers. WorldNode methods wrap TarskTech calls on self.node.
// SetReflectableParams sets each params entry through Set, unpacking a table value into several
// arguments. A non-table params raises at level 3, which blames the caller of the wrapper. Ray
// results sort by hit time ascending, with equal times putting the larger penetration first.
// RegisterAction and RegisterFunction add a method only under a name WorldNode lacks, so existing
// methods are kept. GatherChildren recurses unless recursive is false. SetupScriptMetamethod takes
// out the two raw fields. Reads then try the class table before the entity class, and writes go to
// the entity class when SetIfExists accepts them, else onto the table.
const char kOverridesNode[] = R"LUA(-- Overrides_Node.lua
WorldNode = {}
WorldNode.__index = WorldNode

function TarskTech.SetReflectableParams(reflectableClass, params)
    if params ~= nil and type(params) ~= "table" then
        error("Expected a table, but got " .. type(params), 3)
    end
    if params then
        for name, value in pairs(params) do
            if type(value) == "table" then
                reflectableClass:Set(name, unpack(value))
            else
                reflectableClass:Set(name, value)
            end
        end
    end
end

function TarskTech.TestFunction(functionTester, params)
    TarskTech.SetReflectableParams(functionTester, params)
    return functionTester:Test()
end

function TarskTech.RunAction(actionRunner, params)
    TarskTech.SetReflectableParams(actionRunner, params)
    actionRunner:Run()
end

function TarskTech.SortRayTestResults(rayResults)
    if rayResults then
        table.sort(rayResults, function(a, b)
            local hitA, hitB = a[1], b[1]
            if hitA.time ~= hitB.time then
                return hitA.time < hitB.time
            end
            return hitA.penetration > hitB.penetration
        end)
    end
end

function WorldNode:ActionRunner(actionName, params)
    local runner = TarskTech.ActionRunner(self.node, actionName)
    TarskTech.SetReflectableParams(runner, params)
    return runner
end

function WorldNode:FunctionTester(functionName, params)
    local tester = TarskTech.FunctionTester(self.node, functionName)
    TarskTech.SetReflectableParams(tester, params)
    return tester
end

function WorldNode:RunAction(actionName, params)
    local runner = self:ActionRunner(actionName, params)
    runner:Run()
    return runner
end

function WorldNode:TestFunction(functionName, params)
    local tester = self:FunctionTester(functionName, params)
    return tester:Test(), tester
end

function WorldNode:Event(eventName, params)
    local event = TarskTech.Event(self.node, eventName)
    TarskTech.SetReflectableParams(event, params)
    return event
end

function WorldNode:TriggerEvent(event, params, targetNode, sourceNode)
    if event == nil then
        error("TriggerEvent was given a nil event", 2)
    end
    if type(event) == "string" then
        event = self:Event(event)
    end
    TarskTech.SetReflectableParams(event, params)
    return self:RunAction("FaTriggerEvent", { event = event, targetNode = targetNode, sourceNode = sourceNode })
end

function WorldNode:RegisterEventResponse(eventType, luaFunctionName, options)
    if type(luaFunctionName) ~= "string" then
        error("RegisterEventResponse should be given a function name (string) to call", 2)
    end
    if type(eventType) ~= "userdata" and type(eventType) ~= "string" then
        error("RegisterEventResponse should be given an event type (entity class or string) to listen for", 2)
    end
    if options ~= nil and type(options) ~= "table" then
        error("RegisterEventResponse's optional 3rd parameter should be a table or nil", 2)
    end
    options = options or {}
    if options.filterByTarget and not options.targetNodeFilter then
        error("RegisterEventResponse needs a 'targetNodeFilter' node if 'filterByTarget' is enabled", 2)
    end
    if options.filterBySource and not options.sourceNodeFilter then
        error("RegisterEventResponse needs a 'sourceNodeFilter' node if 'filterBySource' is enabled", 2)
    end
    return self:RunAction("FaRegisterEventResponseLua", {
        targetNode = self.node,
        targetNodeFilter = options.targetNodeFilter,
        sourceNodeFilter = options.sourceNodeFilter,
        eventType = eventType,
        functionName = luaFunctionName,
    })
end

-- Registered actions and functions close over their name: names are never compiled into code.
function WorldNode:RegisterAction(action_name)
    if WorldNode[action_name] == nil then
        WorldNode[action_name] = function(node, params)
            return node:RunAction(action_name, params)
        end
    end
end

function WorldNode:RegisterFunction(function_name)
    if WorldNode[function_name] == nil then
        WorldNode[function_name] = function(node, params)
            return node:TestFunction(function_name, params)
        end
    end
end

function WorldNode:FindNode(nodeName)
    return TarskTech.FindNode(self.node, nodeName)
end

function TarskTech.CallFunctionOnChildren(parentNode, callback, recursive)
    for index = 1, parentNode:GetNumberOfChildren() do
        local child = parentNode:GetChild(index)
        callback(child)
        if recursive then
            TarskTech.CallFunctionOnChildren(child, callback, recursive)
        end
    end
end

function WorldNode:GatherChildren(nodeFilter, recursive)
    local results = {}
    if recursive == nil then
        recursive = true
    end
    TarskTech.CallFunctionOnChildren(self.node, function(child)
        local behaviour = nil
        if nodeFilter and nodeFilter.behaviourClass then
            behaviour = child:GetBehaviour(nodeFilter.behaviourClass)
            if not behaviour then
                return
            end
        end
        if nodeFilter and nodeFilter.callback and not nodeFilter.callback(child, behaviour) then
            return
        end
        results[#results + 1] = { node = child, behaviour = behaviour }
    end, recursive)
    return results
end

function WorldNode:NodeEntityClass()
    return TarskTech.NodeEntityClass(self.node)
end

function WorldNode:NodeScriptEntityClass()
    return TarskTech.NodeScriptEntityClass(self.node)
end

function WorldNode.SetupScriptMetamethod(nodeTable)
    local entityClass = rawget(nodeTable, "_script_ec_fallback_")
    local classTable = rawget(nodeTable, "_script_class_table_")
    rawset(nodeTable, "_script_ec_fallback_", nil)
    rawset(nodeTable, "_script_class_table_", nil)
    local meta = getmetatable(nodeTable)
    if not meta then
        meta = {}
        setmetatable(nodeTable, meta)
    end
    meta.__index = function(t, key)
        local value = classTable and classTable[key]
        if value then
            return value
        end
        if entityClass then
            return entityClass:GetIfExists(key)
        end
    end
    meta.__newindex = function(t, key, value)
        if entityClass and entityClass:SetIfExists(key, value) then
            return
        end
        rawset(t, key, value)
    end
end
)LUA";

// Calling Vector(...) goes through the metatable's __call, which forwards every argument to
// TarskTech.Vector3. __index is one vector built when this text runs, so looking up Vector.Dot or
// another method reads it from that instance. TarskTech.Vector3 must therefore already exist at
// load.
const char kOverridesVector[] = R"LUA(-- Overrides_Vector.lua
Vector = {}
_globalVectorMetaTable_ = {}
_globalVectorMetaTable_.__call = function(_, ...)
    return TarskTech.Vector3(...)
end
setmetatable(Vector, _globalVectorMetaTable_)
-- Vector methods (Dot and the others) are reached through one vector.
_globalVectorMetaTable_.__index = TarskTech.Vector3()
)LUA";

// math.lerp gives x + (y - x) * t. For example, lerp(2, 10, 0.25) = 2 + 8 * 0.25 = 4. A nil x
// raises at the caller's level rather than failing inside the arithmetic. The remaining entries
// are the TarskTech natives stored under math names, so they must be registered before this text
// runs.
const char kOverridesMaths[] = R"LUA(-- Overrides_Maths.lua
function math.lerp(x, y, t)
    if x == nil then
        error("math.lerp first parameter was nil", 2)
    end
    return x + (y - x) * t
end

math.angledelta = TarskTech.AngleDelta
math.angleslerp = TarskTech.AngleSlerp
math.angleslerpatfixedspeed = TarskTech.AngleSlerpAtFixedSpeed
math.clamp = TarskTech.Clamp
)LUA";
