// Sampled function tables: a function is sampled once over [minimum, maximum] in equal
// steps, and later looked up in constant time (a clamp and one multiplication, no
// interpolation). Tables are added between the system's open and VxFuncTableFinish.
#pragma once
#include <cstdint>

using VxFuncTableFunction = float (*)(float x);

// Opens with room for this many tables and samples, and opens additions; 0 when the
// storage cannot be had. A second open changes nothing.
int VxFuncTableSystemOpen(uint32_t recordCapacity, uint32_t sampleCapacity);
int VxFuncTableSystemClose();

// Samples function at each step's middle (the first) and at each step's end, the last at
// maximum: steps + 1 samples. The table's index, or -1 when additions are closed, the range
// is empty or not finite, steps is 0, or there is no memory.
int32_t VxFuncTableAdd(VxFuncTableFunction function, float minimum, float maximum, uint32_t steps);
// Closes additions.
int VxFuncTableFinish();
// The sample of table index at x (clamped to the table's range); 0 for an unknown index.
float VxFuncTableLookup(int32_t index, float x);
// Number of tables.
uint32_t VxFuncTableGetCount();
