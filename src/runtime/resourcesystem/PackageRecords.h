// Warehouse records of a loaded package: published after its fix-up, withdrawn before it is released.
#pragma once

#include <cstdint>
#include <vector>

struct QkPackage;
struct PackageRecords;

// Puts every entry of a fixed-up package that holds data into the warehouse (entries whose key already
// holds data from another package are left out, and taken over when that package goes). Null only
// without a package or a warehouse.
PackageRecords* PublishPackageResources(QkPackage* package);
uint32_t PackageRecordCount(const PackageRecords* records);
// Withdraws the records (their watchers hear event 1), releases the kernel records the fix-up made for
// this package, and frees the list; the package itself is left to the caller. Keys that another
// published package also holds are published again from it: those packages are answered, so that
// their waiting resources can be bound again.
std::vector<QkPackage*> WithdrawPackageResources(PackageRecords* records);
