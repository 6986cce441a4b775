// Start-up, wiring and shut-down of the resource layer: warehouse, resource manager and package handler.
#pragma once

class CFPackageHandler;
class ModeStack;

// Registers the layer's classes in the ref-counted class-factory table ("CFPackageHandler").
void RegisterResourceSystemClasses();
// Creates the warehouse and the resource manager (reading "resourcelinks" and
// "maxresourceclienttablepackages"). 1 on success.
int ResourceSystemStartup();
// The stock stereoscopy materials, switched with the display manager's presets; null outside start-up
// and shut-down.
class StereoscopyMaterials;
StereoscopyMaterials* GetStereoscopyMaterials();
// Creates the package handler through the class-factory table by the name hash of "CFPackageHandler" and
// initialises it; null when the class is not registered or the start fails.
CFPackageHandler* CreatePackageHandlerByName();
// Package events reach the modes of the stack (and its "packagecallback" event); a requesting owner that
// is a stacked mode with the world flag becomes the owning mode of its package. Null disconnects.
void ConnectPackageHandlerToModeStack(ModeStack* stack);
// Requests every "package" option value with priority 4 and no owner; answers how many were accepted.
int RequestPackagesFromOptions();
// Adds the global callback that logs every package event.
void LogPackageEvents(bool on);
// Unloads every package, then destroys the handler, the resource manager and the warehouse.
void ResourceSystemShutdown();
