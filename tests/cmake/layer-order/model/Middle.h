#pragma once
#include "base/Low.h"
#include "backup/High.h"
