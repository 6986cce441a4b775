// Warehouse records of a loaded package: published after its fix-up, withdrawn before it is released.
#pragma once

#include <cstdint>

struct QkPackage;
struct PackageRecords;

// Puts every entry of a fixed-up package that holds data into the warehouse (entries whose key already
// holds data elsewhere are left out). Null when the package gave nothing.
PackageRecords* PublishPackageResources(QkPackage* package);
uint32_t PackageRecordCount(const PackageRecords* records);
// Withdraws the records (their watchers hear event 1), releases the kernel records the fix-up made for
// this package, and frees the list. The package itself is left to the caller.
void WithdrawPackageResources(PackageRecords* records);
