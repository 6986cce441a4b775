// The stock actions' tween values over the application's tween pool.
#pragma once

#include "registry/stock/StockWorld.h"

// One instance; install it as StockWorld::alters.
StockAlterServices* GetStockAlterPoolServices();
