// CSV parameter tables. A whole CSV file is parsed into a table of text cells; loaded tables
// sit in one registry, the newest first, and are searched by key columns (first the newest
// table, within it the topmost row), then read as text, integers, floats or booleans. A
// table is readable only while someone holds a use on it. Numbers are read in the C locale.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/vxstream.h"

constexpr int32_t vxTABLE_MAXCHARS = 64;  // most characters a cell can take
constexpr uint32_t vxTABLE_NAME_SIZE = 16;
constexpr uint32_t vxTABLE_MAX_CELLS = 1u << 22;  // larger tables are refused

struct VxTable {
  int32_t rowCount;
  int32_t columnCount;
  char*** rows;  // rows[row][column]: the cell text, null for an empty cell
  int32_t useCount;
  VxTable* next;  // registry links
  VxTable* prev;
  char name[vxTABLE_NAME_SIZE];  // the file title
  void* memory;                  // the unit "CSV table memory" holding rows, cells and texts
  int32_t listed;                // where the table is linked (below)
};

enum : int32_t {
  vxTABLE_UNLISTED = 0,
  vxTABLE_IN_REGISTRY = 1,
  vxTABLE_ORPHANED = 2,  // left the registry while in use: goes with its last release
};

struct VxTableKey {
  int32_t column;
  const char* text;
};

int VxTableSystemOpen();
int VxTableSystemClose();
int VxTableListOpen();
int VxTableListClose();

// Parses the whole stream (its position is kept); the table is not registered and has no
// use. Null on failure.
VxTable* VxTableReadCsv(VxStream* stream);
// Parses and registers the file, named after its title: 2 when it was opened (parsed or not),
// 1 when it could not be opened.
int VxTableLoadFile(const char* path);
// Loads every file of the folder that matches the pattern; 1.
int VxTableLoadFolder(const char* folder, const char* pattern);
// Reads the chunk-18 tables of a table set with the registered reader (its object is a
// VxTable** that receives the table). No reader of our own exists, so without one nothing is
// read and the result is 0.
int VxTableReadBinary(VxStream* stream);

int VxTableListAdd(VxTable* table);
// Destroys every registered table that nobody uses; tables still in use leave the registry
// and go with their last release.
int VxTableListDestroyAll();
int VxTableDestroy(VxTable* table);
int VxTableGetCount();

int VxTableAddRef(VxTable* table);
int VxTableRelease(VxTable* table);

// 1 with the first matching row (from the top, or after *row), 0 when none, -1 (FindRow) or
// 0 (FindNextRow) when the table is not in use. A row matches when the cell in any key's
// column equals that key's text, ignoring case.
int VxTableFindRow(VxTable* table, int32_t keyCount, const VxTableKey* keys, int32_t* row);
int VxTableFindNextRow(VxTable* table, int32_t keyCount, const VxTableKey* keys, int32_t* row);
// Searches the registry, newest first; the table found keeps one use for the caller.
int VxTableFindSection(int32_t keyCount, const VxTableKey* keys, VxTable** table, int32_t* row);
// Goes on after *row in *table, then in the tables after it; the use moves with the hit.
int VxTableFindNextSection(int32_t keyCount, const VxTableKey* keys, VxTable** table, int32_t* row);

// 1 read, 0 row or column out of range, -1 table not in use (GetBool: 0).
int VxTableGetString(VxTable* table, int32_t row, int32_t column, char* out, size_t size);
// Decimal, as the C library's text-to-long (clamped to 32 bits); an empty cell gives 0.
int VxTableGetInt32(VxTable* table, int32_t row, int32_t column, int32_t* out);
// "%f"; an empty cell gives 0, a cell that does not parse leaves out as it was.
int VxTableGetFloat(VxTable* table, int32_t row, int32_t column, float* out);
// The bool words: 1 when recognised (or the cell is empty: out 0), else 0 and out unchanged.
int VxTableGetBool(VxTable* table, int32_t row, int32_t column, int32_t* out);
