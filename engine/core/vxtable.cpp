/*
 * Reads comma or semicolon separated text into tables, keeps them in a registry, and answers
 * searches and typed cell reads. A load measures the text, allocates one block, then fills it in a
 * second pass over the same fields. VxTableSystemOpen supplies the pool and VxTableListOpen allows
 * registration, so both come before loading files. Row searches and cell reads need a use count
 * above 0, which VxTableAddRef or a section search gives and VxTableRelease takes back. A table in
 * use when the registry is emptied moves to a second list until its last release or the system's
 * close.
 */
#include "engine/core/vxtable.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "engine/core/vxbio.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxfile.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxstring.h"

namespace {

struct State {
  int systemOpened = 0;
  int listOpened = 0;
  VxMemManager* pool = nullptr;
  VxTable* first = nullptr;    // the registry, newest first
  // Both lists link through the same prev and next fields, so a table can be in one of them at
  // most, and its listed field says which.
  VxTable* orphans = nullptr;  // left the registry while in use
} g_tables;

bool IsSeparator(char c) { return c == ',' || c == ';'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

char Fold(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (Fold(*a) != Fold(*b)) return false;
  // Reached when at least one text has ended; they are equal if both have, so "ab" and "abc"
  // differ.
  return *a == *b;
}

// One line end: CR LF and LF CR are one, as is a lone CR or LF.
const char* OneLineEnd(const char* p) {
  char c = *p++;
  if (IsLineEnd(*p) && *p != c) ++p;
  return p;
}

// A line end, and with it one blank line right after (in either line-end style).
const char* SkipLineEnd(const char* p) {
  p = OneLineEnd(p);
  if (IsLineEnd(*p)) p = OneLineEnd(p);
  return p;
}

// Copies the next field into field (vxTABLE_MAXCHARS + 1 bytes); its length.
size_t NextField(const char*& p, char* field, bool report) {
  // p moves past the field and the separator or line end that closes it, so repeated calls walk
  // the text. Quotes are dropped and protect separators: "a,b";c gives a,b and then c. A line end
  // closes the field even inside quotes.
  size_t k = 0;
  bool quoted = false;
  for (;;) {
    char c = *p;
    if (c == 0) break;  // end of the text: this and every later field are empty
    if (c == '"') {
      if (p[1] == '"') {
        p += 2;  // a doubled quote neither toggles nor produces anything
      } else {
        quoted = !quoted;
        ++p;
      }
      continue;
    }
    if (!quoted && IsSeparator(c)) {
      ++p;
      break;
    }
    if (IsLineEnd(c)) {
      p = SkipLineEnd(p);
      break;
    }
    if (k == size_t(vxTABLE_MAXCHARS)) {
      // The rest of the text is read as the next field.
      if (report) VxErrorReport("increase vxTABLE_MAXCHARS");
      break;
    }
    field[k++] = c;
    ++p;
  }
  field[k] = 0;
  return k;
}

int32_t CountColumns(const char* text) {
  if (!*text || IsLineEnd(*text)) return -1;
  int32_t n = 1;
  bool quoted = false;
  // Follows the quote rules of NextField so that both see the same separators: a;"b,c",d has 3
  // columns.
  for (const char* p = text; *p && !IsLineEnd(*p); ++p) {
    if (*p == '"') {
      if (p[1] == '"')
        ++p;
      else
        quoted = !quoted;
    } else if (!quoted && IsSeparator(*p)) {
      ++n;
    }
  }
  return n;
}

int32_t CountRows(const char* text) {
  if (!*text || IsLineEnd(*text)) return -1;
  // Line feeds are counted, also one that ends the text: two lines that both end in a line feed
  // give 3 rows, and the cells of the third are empty because NextField finds no more text.
  int64_t n = 1;
  for (const char* p = text; *p; ++p)
    if (*p == '\n') ++n;
  return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

// Every row x column field in order; the bytes the table's memory needs.
uint64_t MemorySize(const char* text, int32_t rows, int32_t columns, char* field) {
  // With 8 byte pointers, 2 rows of 3 columns take 16 + 48 = 64 bytes before the texts. Reporting
  // is off in this pass so that an overlong field is reported once, by Fill.
  uint64_t size = uint64_t(rows) * sizeof(char**) + uint64_t(rows) * columns * sizeof(char*);
  const char* p = text;
  for (int64_t i = 0; i < int64_t(rows) * columns; ++i) {
    size_t k = NextField(p, field, false);
    if (k) size += k + 2;
  }
  return size;
}

void Fill(VxTable* t, const char* text, char* field) {
  // The block holds the row pointers, then the cell pointers, then the texts. This has to agree
  // with the sum in MemorySize, or the texts would run past the end.
  auto* base = static_cast<uint8_t*>(t->memory);
  t->rows = reinterpret_cast<char***>(base);
  char** cells = reinterpret_cast<char**>(base + size_t(t->rowCount) * sizeof(char**));
  char* texts = reinterpret_cast<char*>(cells + size_t(t->rowCount) * t->columnCount);
  const char* p = text;
  for (int32_t r = 0; r < t->rowCount; ++r) {
    t->rows[r] = cells + size_t(r) * t->columnCount;
    for (int32_t c = 0; c < t->columnCount; ++c) {
      // Fields are taken in sequence without regard to where lines end, so each line needs as many
      // fields as the first: a shorter one takes its last cells from the next line.
      size_t k = NextField(p, field, true);
      if (!k) {
        t->rows[r][c] = nullptr;
        continue;
      }
      std::memcpy(texts, field, k);
      texts[k] = 0;
      texts[k + 1] = 0;
      t->rows[r][c] = texts;
      texts += k + 2;
    }
  }
}

void Unlink(VxTable* t, VxTable*& head) {
  if (t->prev)
    t->prev->next = t->next;
  else if (head == t)
    head = t->next;
  if (t->next) t->next->prev = t->prev;
  t->next = t->prev = nullptr;
}

void PushFront(VxTable* t, VxTable*& head) {
  t->prev = nullptr;
  t->next = head;
  if (head) head->prev = t;
  head = t;
}

bool InUse(const VxTable* t) { return t && t->useCount > 0; }

// -1 not in use, 0 out of range, 1 with the cell's text ("" when empty).
int Cell(const VxTable* t, int32_t row, int32_t column, const char** text) {
  if (!InUse(t)) return -1;
  if (row < 0 || row >= t->rowCount || column < 0 || column >= t->columnCount) return 0;
  const char* s = t->rows[row][column];
  *text = s ? s : "";
  return 1;
}

// Keys are alternatives: a row is a hit as soon as one key's column holds its text. A null key
// text matches an empty cell. A column outside the table ends the whole search with 0 once it is
// reached.
int Search(VxTable* t, int32_t keyCount, const VxTableKey* keys, int32_t start, int32_t* row) {
  if (!keys || keyCount <= 0) return 0;
  for (int32_t r = start; r < t->rowCount; ++r) {
    for (int32_t k = 0; k < keyCount; ++k) {
      int32_t c = keys[k].column;
      if (c < 0 || c >= t->columnCount) return 0;
      const char* cell = t->rows[r][c];
      if (EqualNoCase(cell ? cell : "", keys[k].text ? keys[k].text : "")) {
        if (row) *row = r;
        return 1;
      }
    }
  }
  return 0;
}

// The first hit from the table on along the registry; the hit keeps its use.
int SearchFrom(VxTable* t, int32_t keyCount, const VxTableKey* keys, VxTable** table,
               int32_t* row) {
  for (; t; t = t->next) {
    // The use is held during the search and given back on a miss. On a hit it passes to the
    // caller, who returns it with VxTableRelease.
    ++t->useCount;
    int32_t r = 0;
    if (Search(t, keyCount, keys, 0, &r) == 1) {
      if (table) *table = t;
      if (row) *row = r;
      return 1;
    }
    --t->useCount;
  }
  return 0;
}

int LoadFileCallback(const char* path, void*, void*) { return VxTableLoadFile(path); }

}  // namespace

int VxTableSystemOpen() {
  if (g_tables.systemOpened) return 1;
  g_tables.pool = VX_MEM_MANAGER_CREATE(sizeof(VxTable), 4, "VxTable mem manager");
  if (!g_tables.pool) return 0;
  g_tables.systemOpened = 1;
  return 1;
}

int VxTableSystemClose() {
  if (!g_tables.systemOpened) return 1;
  // Has to come first: it moves tables in use to the orphans, which are destroyed next, and the
  // pool they live in goes last. Table pointers still held elsewhere are invalid afterwards.
  VxTableListClose();
  // Tables that were still in use when their registry closed.
  while (g_tables.orphans) VxTableDestroy(g_tables.orphans);
  VxMemManagerDestroy(g_tables.pool);
  g_tables.pool = nullptr;
  g_tables.systemOpened = 0;
  return 1;
}

int VxTableListOpen() {
  g_tables.listOpened = 1;
  return 1;
}

int VxTableListClose() {
  if (!g_tables.listOpened) return 1;
  VxTableListDestroyAll();
  g_tables.listOpened = 0;
  return 1;
}

// Parses the stream from its start, whatever its position, and then seeks back to that position.
// The result is in no list and has use count 0, so the caller has to add it or destroy it.
VxTable* VxTableReadCsv(VxStream* stream) {
  if (!g_tables.systemOpened || !stream) return nullptr;
  auto* t = static_cast<VxTable*>(VxMemManagerAllocate(g_tables.pool));
  if (!t) {
    VxErrorReport("no memory");
    return nullptr;
  }
  std::memset(t, 0, sizeof *t);
  uint32_t noted = 0, length = 0;
  VxStreamTell(stream, &noted);
  // The end position gives the length; the limit keeps length + 2 from wrapping in 32 bits.
  if (!VxStreamSeek(stream, 0, 2) || !VxStreamTell(stream, &length) ||
      !VxStreamSeek(stream, 0, 0) || length > 0xFFFFFFF0u) {
    VxStreamSeek(stream, int32_t(noted), 0);
    VxErrorReport("bad table format");
    VxMemManagerFree(g_tables.pool, t);
    return nullptr;
  }
  // A text larger than the temporary stack's room is read into a heap block instead.
  auto* text = static_cast<char*>(MEM_ALLOCATE_TMP(length + 2, "Temp stream buf"));
  bool onHeap = false;
  if (!text && (text = static_cast<char*>(VX_MEM_ALLOCATE(length + 2, "CSV text")))) onHeap = true;
  if (!text) {
    VxStreamSeek(stream, int32_t(noted), 0);
    VxErrorReport("no memory");
    VxMemManagerFree(g_tables.pool, t);
    return nullptr;
  }
  // The zero bytes after the text stop the parsing, and looking one character ahead stays inside
  // the buffer.
  std::memset(text, 0, length + 2);
  int read = VxStreamRead(stream, text, length);
  VxStreamSeek(stream, int32_t(noted), 0);

  char* field = nullptr;
  const char* error = nullptr;
  int32_t columns = CountColumns(text), rows = CountRows(text);
  if (!read || columns < 1 || rows < 1) {
    error = "bad table format";
  } else if (uint64_t(rows) * uint64_t(columns) > vxTABLE_MAX_CELLS) {
    error = "No memory for CSV table";
  } else if (!(field = static_cast<char*>(MEM_ALLOCATE_TMP(vxTABLE_MAXCHARS + 1, "CSV string")))) {
    error = "no memory";
  } else {
    uint64_t size = MemorySize(text, rows, columns, field);
    t->memory = size <= 0x7FFFFFFFu ? VX_MEM_ALLOCATE(uint32_t(size), "CSV table memory") : nullptr;
    if (!t->memory) {
      error = "No memory for CSV table";
    } else {
      t->rowCount = rows;
      t->columnCount = columns;
      Fill(t, text, field);
    }
  }
  // Freed before the text because it was taken from the temporary stack after it.
  if (field) MemFreeTmp(field);
  if (onHeap)
    VxMemFree(text);
  else
    MemFreeTmp(text);
  // An error means that no table memory was allocated, so just the pool entry has to go back.
  if (error) {
    VxErrorReport("%s", error);
    VxMemManagerFree(g_tables.pool, t);
    return nullptr;
  }
  return t;
}

// Answers 1 when the file could not be opened and 2 otherwise, even when parsing failed. A table
// that the registry does not take is destroyed here, as nothing else refers to it.
int VxTableLoadFile(const char* path) {
  VxStream* s =
      path ? VxStreamOpen(vxSTREAM_FILENAME, vxSTREAM_READ, const_cast<char*>(path)) : nullptr;
  if (!s) return 1;
  VxTable* t = VxTableReadCsv(s);
  if (t) {
    char title[vxPATH_MAX];
    VxStringGetFileTitle(path, title, sizeof title);
    VxStringCopyN(t->name, title, sizeof t->name);
    if (!VxTableListAdd(t)) VxTableDestroy(t);
  }
  VxStreamClose(s, nullptr);
  return 2;
}

int VxTableLoadFolder(const char* folder, const char* pattern) {
  VxFileForAllInFolder(folder, pattern, LoadFileCallback, nullptr, nullptr);
  return 1;
}

int VxTableReadBinary(VxStream* stream) {
  // The table-set payload has no reader of our own; without one, nothing is read.
  if (!VxBioFindCallback(vxBIO_READ, vxCHUNK_TABLE)) return 0;
  while (VxBioFindChunk(stream, vxCHUNK_TABLE)) {
    VxTable* t = nullptr;
    if (!VxBioReadChunk(stream, vxCHUNK_TABLE, &t, nullptr)) break;
    if (t && !VxTableListAdd(t)) VxTableDestroy(t);
  }
  return 1;
}

int VxTableListAdd(VxTable* table) {
  // A table already in a list is refused, since a second insertion would break the links of the
  // first.
  if (!g_tables.listOpened || !table || table->listed) return 0;
  PushFront(table, g_tables.first);
  table->listed = vxTABLE_IN_REGISTRY;
  return 1;
}

int VxTableListDestroyAll() {
  // Both branches take the head out of the registry, so the loop comes to an end. A table in use
  // is moved, not freed, and its users can go on reading it.
  while (VxTable* t = g_tables.first) {
    if (t->useCount > 0) {
      Unlink(t, g_tables.first);
      PushFront(t, g_tables.orphans);
      t->listed = vxTABLE_ORPHANED;
    } else {
      VxTableDestroy(t);
    }
  }
  return 1;
}

// Does not look at the use count, so the caller makes sure that no user is left.
int VxTableDestroy(VxTable* table) {
  if (!table || !g_tables.systemOpened) return 0;
  if (table->listed == vxTABLE_IN_REGISTRY)
    Unlink(table, g_tables.first);
  else if (table->listed == vxTABLE_ORPHANED)
    Unlink(table, g_tables.orphans);
  if (table->memory) VxMemFree(table->memory);
  VxMemManagerFree(g_tables.pool, table);
  return 1;
}

int VxTableGetCount() {
  int n = 0;
  for (VxTable* t = g_tables.first; t; t = t->next) ++n;
  return n;
}

int VxTableAddRef(VxTable* table) {
  if (!table) return 0;
  ++table->useCount;
  return 1;
}

int VxTableRelease(VxTable* table) {
  if (!table || table->useCount <= 0) return 0;
  // A registered table stays alive at use count 0, but an orphan is freed by its last release,
  // after which the pointer must not be used.
  if (--table->useCount == 0 && table->listed == vxTABLE_ORPHANED) VxTableDestroy(table);
  return 1;
}

int VxTableFindRow(VxTable* table, int32_t keyCount, const VxTableKey* keys, int32_t* row) {
  if (!InUse(table)) return -1;
  return Search(table, keyCount, keys, 0, row);
}

int VxTableFindNextRow(VxTable* table, int32_t keyCount, const VxTableKey* keys, int32_t* row) {
  if (!InUse(table) || !row) return 0;
  // Continues after the given row: 4 starts at 5, a negative row at 0. INT32_MAX is kept because
  // adding 1 would overflow. On a miss the row stays unchanged.
  int32_t start = *row < 0 ? 0 : (*row == INT32_MAX ? INT32_MAX : *row + 1);
  return Search(table, keyCount, keys, start, row);
}

int VxTableFindSection(int32_t keyCount, const VxTableKey* keys, VxTable** table, int32_t* row) {
  return SearchFrom(g_tables.first, keyCount, keys, table, row);
}

int VxTableFindNextSection(int32_t keyCount, const VxTableKey* keys, VxTable** table,
                           int32_t* row) {
  // A null table starts at the newest one; later calls pass the previous hit back with its use
  // still held. A caller who stops before the answer is 0 has to release the last hit itself.
  if (!table || !*table) return VxTableFindSection(keyCount, keys, table, row);
  VxTable* t = *table;
  if (row && VxTableFindNextRow(t, keyCount, keys, row) == 1) return 1;
  // Read before the release, which may free an orphan. An orphan's next leads through the orphans
  // instead of the registry, so for one the search ends here.
  VxTable* next = t->listed == vxTABLE_IN_REGISTRY ? t->next : nullptr;
  VxTableRelease(t);
  *table = nullptr;
  return SearchFrom(next, keyCount, keys, table, row);
}

int VxTableGetString(VxTable* table, int32_t row, int32_t column, char* out, size_t size) {
  const char* text = nullptr;
  int r = Cell(table, row, column, &text);
  if (r != 1) return r;
  if (out && size) VxStringCopyN(out, text, size);
  return 1;
}

// Reads decimal digits: "3000000000" gives INT32_MAX, while an empty cell, "abc" and "0x10" give
// 0.
int VxTableGetInt32(VxTable* table, int32_t row, int32_t column, int32_t* out) {
  const char* text = nullptr;
  int r = Cell(table, row, column, &text);
  if (r != 1 || !out) return r;
  // A long of 32 bits, as the tables were written for: out-of-range values saturate.
  long v = strtol_l(text, nullptr, 10, VxStringCLocale());
  *out = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
  return 1;
}

int VxTableGetFloat(VxTable* table, int32_t row, int32_t column, float* out) {
  const char* text = nullptr;
  int r = Cell(table, row, column, &text);
  if (r != 1 || !out) return r;
  if (!*text) {
    *out = 0;
    return 1;
  }
  char* end = nullptr;
  float v = strtof_l(text, &end, VxStringCLocale());
  // Text that is no number leaves out unchanged and still answers 1, whereas an empty cell stores
  // 0.
  if (end != text) *out = v;
  return 1;
}

// A table not in use, a cell out of range, a null out and an unknown word all answer 0, so -1 does
// not occur here as it does in the other cell readers.
int VxTableGetBool(VxTable* table, int32_t row, int32_t column, int32_t* out) {
  const char* text = nullptr;
  if (Cell(table, row, column, &text) != 1 || !out) return 0;
  if (!*text) {
    *out = 0;
    return 1;
  }
  return VxStringToBool(text, out);
}
