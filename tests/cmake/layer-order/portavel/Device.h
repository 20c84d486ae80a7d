#pragma once
#include "app/Start.h"
