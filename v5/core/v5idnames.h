// The identifier-name table: every interface, class and category id the platform knows,
// with its name and the header that declares it, for reports that name classes by id (the
// logging registry). Each row has a "created" mark that the logging registry sets. An id
// may stand in several rows; lookups give the first.
#pragma once
#include <cstdint>

#include "v5/core/v5com.h"

// Null when the id is not in the table.
const char* V5IdNameGetName(const V5GUID& id);
const char* V5IdNameGetFile(const V5GUID& id);
// The id of row index; V5_E_FAIL outside the table.
V5Result V5IdNameGetGUID(uint32_t index, V5GUID* out);
uint32_t V5IdNameGetCount();
// Marks the first row of the id; V5_E_FAIL when absent.
V5Result V5IdNameSetCreated(const V5GUID& id);
// The mark of the id's first row; 0 when absent.
uint32_t V5IdNameGetCreated(const V5GUID& id);
// The mark of row index (0 outside the table).
uint32_t V5IdNameGetCreatedAt(uint32_t index);
// Test hook: clears every mark.
void V5IdNameClearCreated();
