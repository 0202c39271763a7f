// Named mutexes shared between processes of one user, as the platform's single-instance and
// "running" checks need them: a mutex exists while any handle to it is open, in this process
// or another. Each name is a lock file in $XDG_RUNTIME_DIR/brx2-mutex (else a private
// /tmp/brx2-mutex-<uid>); every handle holds a shared lock on it, and creating takes an
// exclusive lock first, so a name that any handle holds cannot be created again. The lock
// files stay behind (removing one would race with an open); they are empty. Handles are not
// inherited by programs the process starts.
#pragma once
#include <cstdint>

#include "v5/core/v5com.h"

// A mutex of that name exists already.
inline constexpr V5Result V5_E_MUTEXEXISTS = static_cast<V5Result>(0x80050601u);

// Names of up to this many characters; any byte but NUL.
constexpr uint32_t V5_MUTEX_NAME_MAX = 255;

// Creates the mutex, owned by the caller: V5_E_MUTEXEXISTS (and no handle) when a mutex of
// that name exists, V5_E_FAIL on other failures (a bad name, the lock folder unusable, no
// handle left).
V5Result V5NamedMutexCreate(const char* name, void** handle);
// Opens an existing mutex; V5_E_FAIL when there is none.
V5Result V5NamedMutexOpen(const char* name, void** handle);
// Gives up ownership (the mutex still exists while the handle is open); V5_E_FAIL for a handle
// that is not open.
V5Result V5NamedMutexRelease(void* handle);
// Closes the handle; V5_E_FAIL for a handle that is not open.
V5Result V5NamedMutexClose(void* handle);
// True when a mutex of that name exists.
bool V5NamedMutexExists(const char* name);
