// The growable text of run logs and the value and outcome texts of single runs.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "features/tune/tunereport.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

constexpr int TUNE_TEXTSTART = 4096;

// The iteration limit is not in this list, although islimit in tunescore.cpp has it; a run with
// that status gets no limit mark in the texts.
bool limitstatus(int status) {
  return status == ZLV_TIME_LIMIT || status == ZLV_INTERRUPTED || status == ZLV_WORK_LIMIT ||
         status == ZLV_MEM_LIMIT;
}

}  // namespace

const char *tunecriterionname(int criterion) {
  static constexpr const char *NAMES[4] = {"runtime", "MIP gap", "obj value", "obj bound"};
  return criterion >= 0 && criterion < 4 ? NAMES[criterion] : "";
}

// Relies on zeroed memory: a null buffer tells tunetextappend that nothing has been allocated yet.
int tunetextnew(ZLVenv *env, tunetext **textP) {
  *textP = static_cast<tunetext *>(envcalloc(env, 1, sizeof(tunetext)));
  if (*textP == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  (*textP)->env = env;
  return 0;
}

int tunetextappend(tunetext *text, const char *string) {
  const size_t add = std::strlen(string);
  const size_t need = static_cast<size_t>(text->len) + add;
  // Keeps the new length within the int32_t that holds it.
  if (need >= 2000000000u) return ZLV_ERROR_OUT_OF_MEMORY;
  if (text->buf == nullptr) {
    auto *buf = static_cast<char *>(envmalloc(text->env, TUNE_TEXTSTART));
    if (buf == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    buf[0] = '\0';
    text->buf = buf;
    text->cap = TUNE_TEXTSTART;
    text->len = 0;
  }
  if (need >= static_cast<size_t>(text->cap)) {
    // A full 4096 buffer grows to 6553. If 4000 characters are held and 5000 arrive, that is too
    // little, and the size becomes 9001, one more than needed for the terminator.
    size_t cap = static_cast<size_t>(1.6 * text->cap);
    if (cap < need + 1) cap = need + 1;
    // The result is checked before it replaces text->buf, so a failed call leaves buffer, capacity
    // and length as they were.
    auto *buf = static_cast<char *>(envrealloc(text->env, text->buf, cap));
    if (buf == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    text->buf = buf;
    text->cap = static_cast<int32_t>(cap);
  }
  std::memcpy(text->buf + text->len, string, add + 1);
  text->len = static_cast<int32_t>(need);
  return 0;
}

// Leaves the text ready for reuse: with the buffer null, the next append allocates afresh.
void tunetextclear(tunetext *text) {
  if (text == nullptr) return;
  envfree(text->env, text->buf);
  text->buf = nullptr;
  text->cap = 0;
  text->len = 0;
}

void tunetextfree(ZLVenv *env, tunetext **textP) {
  if (textP == nullptr || *textP == nullptr) return;
  // The buffer must go first, as its pointer and environment are read from the structure freed
  // next.
  tunetextclear(*textP);
  envfree(env, *textP);
  *textP = nullptr;
}

void tunevaluetext(double x, int criterion, int error, int status, char out[TUNE_VALUELEN]) {
  const char *mark = "";
  if (error == ZLV_ERROR_OUT_OF_MEMORY) {
    mark = "m";
  } else if (error != 0) {
    mark = "e";
  } else if (status == ZLV_NUMERIC) {
    mark = "+";
  } else if (status == ZLV_INFEASIBLE) {
    mark = "#";
  }
  switch (criterion) {
    case 0:
      if (x < 1e100) {
        // For runtimes a limit status replaces any mark chosen above, including that of an error.
        if (limitstatus(status)) mark = "*";
        std::snprintf(out, TUNE_VALUELEN, "%.2fs%s", x, mark);
      } else {
        std::snprintf(out, TUNE_VALUELEN, "-");
      }
      return;
    case 1: {
      // The value x is in percent. It loses decimals as it grows: 5 prints as "5.00%", 12.34 as
      // "12.3%" and 250 as "250%", while 10000 and more, or a NaN, prints as "-".
      const double y = 0.01 * x;
      if (!(y < 100.0)) {
        std::snprintf(out, TUNE_VALUELEN, "-%s", mark);
      } else if (y >= 0.995) {
        std::snprintf(out, TUNE_VALUELEN, "%.0f%%%s", x, mark);
      } else if (y >= 0.0995) {
        std::snprintf(out, TUNE_VALUELEN, "%.1f%%%s", x, mark);
      } else {
        std::snprintf(out, TUNE_VALUELEN, "%.2f%%%s", x, mark);
      }
      return;
    }
    case 2:
    case 3:
      // Objectives and bounds are printed without the outcome mark.
      if (std::fabs(x) < 1e100) {
        std::snprintf(out, TUNE_VALUELEN, "%e", x);
      } else {
        std::snprintf(out, TUNE_VALUELEN, "-");
      }
      return;
    default:
      std::snprintf(out, TUNE_VALUELEN, "-");
  }
}

void tuneruntext(int criterion, int sense, int error, int status, int runstate, int openpasses,
                 double x, char out[TUNE_TEXTLEN]) {
  // Multiplying by the sense, -1 for maximization, gives the value in the model's own direction:
  // -50 becomes 50.
  const double v = criterion == 2 || criterion == 3 ? x * sense : x;
  char value[TUNE_VALUELEN];
  tunevaluetext(v, criterion, 0, 0, value);
  static constexpr const char *STATES[5] = {"", " (numeric: status)", " (numeric: inf/unbd)",
                                            " (numeric: violation)", " (numeric: bounds)"};
  const char *suffix = "";
  // The first matching cause wins: memory, other errors, the run state, then the solver status.
  // The value itself was formatted without a mark, so the outcome is told once, in words.
  if (error == ZLV_ERROR_OUT_OF_MEMORY) {
    suffix = " (memory)";
  } else if (error != 0) {
    suffix = " (error)";
  } else if (runstate >= 1 && runstate <= 4) {
    suffix = STATES[runstate];
  } else if (status == ZLV_INFEASIBLE) {
    suffix = " (infeasible)";
  } else if (status == ZLV_SUBOPTIMAL) {
    suffix = " (sub-optimal)";
  } else if (criterion == 0 && v < 1e100 && limitstatus(status)) {
    suffix = " (limit)";
  }
  const char *name = tunecriterionname(criterion);
  if (openpasses < 1) {
    std::snprintf(out, TUNE_TEXTLEN, "%s %s%s", name, value, suffix);
  } else {
    std::snprintf(out, TUNE_TEXTLEN, "%s %s %d open objpass%s", name, value, openpasses, suffix);
  }
}

}  // namespace zelvon
