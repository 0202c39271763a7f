// Kept for the sources that still include it; the base lives in v5unknown.h.
#pragma once
#include "v5/core/v5unknown.h"
