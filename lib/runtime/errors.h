// Error codes and the per-environment error message: default texts, the setters with their
// precedence rules (the first unforced message of a failing chain wins, "Out of memory" always
// replaces), the lock that keeps the cause of a failed optimization, and the readers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

inline constexpr int ERR_BUFSIZE = 513;   // size of the shared message buffer
inline constexpr int ERR_MSGLIMIT = 512;  // formatted messages, terminating NUL included

// Writes the default text of code: 10001 always replaces, 0 empties the text, any other code
// only fills an empty buffer. Never changes the last error code.
void errdefaulttext(ZLVenv *env, int code);

// Records code as the last error and writes the formatted message when the buffer is empty, or
// when force is set and the lock is clear. Code 0 does nothing.
void seterror(ZLVenv *env, int code, int force, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
void setmodelerror(ZLVmodel *model, int code, int force, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// errdefaulttext on the model's environment after a handle check; returns the check's code.
int modelerrdefault(ZLVmodel *model, int code);
// The failure exit of an exported function: modelerrdefault, then code itself.
int modelerrfail(ZLVmodel *model, int code);

// Set or clear the error lock of the model's environment (valid handles only).
void errorlock(ZLVmodel *model);
void errorunlock(ZLVmodel *model);

// Resets the last code and empties the text, unless the lock is set.
void errorclear(ZLVenv *env);

// Copies the message text into out (size n, at least 1) under the buffer's lock; false when no
// message stands. errorrestore writes a saved text back under the same lock.
bool errorsave(ZLVenv *env, char *out, size_t n);
void errorrestore(ZLVenv *env, const char *text);

}  // namespace zelvon
