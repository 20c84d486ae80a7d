#pragma once
#include "model/Middle.h"
