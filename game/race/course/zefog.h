// The course fog.
#pragma once
#include <cstdint>

// Applies the course's fog again (after a restart).
int ZeFogReapply();
