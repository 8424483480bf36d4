// The replay of a model update: the change records between commands 7 and 8 repeated through
// the building interface, so that the closing update applies them as the recorded one did.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "env/params/params.h"
#include "features/record/replay.h"
#include "model/store/mdladd.h"
#include "model/store/mipstarts.h"
#include "model/update/pending.h"
#include "model/update/warmstart.h"
#include "nonlinear/expr/nlmsg.h"
#include "nonlinear/genconstr/gcmsg.h"
#include "nonlinear/genconstr/gcpend.h"

namespace zelvon {

namespace {

// MIP starts without any recorded value that a replay accepts beyond the starts that have one.
constexpr int64_t REPLAY_MAXEMPTYSTARTS = 10000;
// An index out of range whose mismatch line was printed already.
constexpr int ZLV_ERROR_INDEX_OUT_OF_RANGE_QUIET = -ZLV_ERROR_INDEX_OUT_OF_RANGE;

// The texts of a joined name list picked for the listed indices (absent names as ""); the list
// covers the elements the record was made for, pending ones included. 10006 for an index the
// list does not cover.
int picknames(const replaycall &c, int k, int n, const int *ind, std::vector<char *> *all,
              std::vector<const char *> *picked) {
  // Each terminator ends one name, so the count of zero bytes is the number of elements the list
  // covers. Passing that count on to replaynames means its own test for enough names holds. The
  // text "ab\0\0c\0" gives found = 3, with the middle name absent.
  int found = 0;
  for (int32_t b = 0; b < c.count[k]; ++b) found += c.a<char>(k)[b] == '\0';
  *all = replaynames(c, k, found);
  // Slots start as empty strings, so no entry of picked is null, even when the element has no
  // name.
  picked->assign(static_cast<size_t>(n), "");
  for (int e = 0; e < n; ++e) {
    // The list is looked up by element index, not by position in the record. With the names x, y,
    // z and ind = {2, 0}, picked becomes {z, x}. An empty list has found = 0 and refuses every
    // index.
    if (ind[e] < 0 || ind[e] >= found) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
    const char *name = (*all)[static_cast<size_t>(ind[e])];
    (*picked)[static_cast<size_t>(e)] = name != nullptr ? name : "";
  }
  return 0;
}

// Per-entry change records (count, indices, values) set through the attribute of their kind.
struct entrychange {
  // Each record of this kind has its count in argument 0, the indices in argument 1 and the values
  // in argument 2. One row of the table is therefore enough to replay it.
  int32_t command;
  // Used directly as a printf format with one int argument, so a new line needs exactly one %d.
  const char *line;  // printed with the count
  const char *attr;
  // Selects the setter and the cast of argument 2. For the types other than 's', argument 2 must
  // also hold exactly as many values as there are indices.
  char type;  // 'd' double, 'i' int, 'c' char, 's' names
};

// change searches this table before its switch, so a command listed here never reaches a case
// there. The type letter has to agree with the third letter of the command's signature ('d' with
// i, 'i' with h, 'c' and 's' with g), because the values are cast without a further type test.
constexpr entrychange entrychanges[] = {
    {107, "*Replay* Change %d RHS values\n", "RHS", 'd'},
    {108, "*Replay* Change %d objective coefficients\n", "Obj", 'd'},
    {110, "*Replay* Change %d branch priorities\n", "BranchPriority", 'i'},
    {112, "*Replay* Change %d variable types\n", "VType", 'c'},
    {113, "*Replay* Change %d constraint senses\n", "Sense", 'c'},
    {114, "*Replay* Change %d QC RHS values\n", "QCRHS", 'd'},
    {115, "*Replay* Change %d QC sense values\n", "QCSense", 'c'},
    {116, "*Replay* Change %d QC names\n", "QCName", 's'},
    {118, "*Replay* Change %d variable names\n", "VarName", 's'},
    {119, "*Replay* Change %d constraint names\n", "ConstrName", 's'},
    {127, "*Replay* Change %d variable hint priorities\n", "VarHintPri", 'i'},
    {128, "*Replay* Change %d variable hint values\n", "VarHintVal", 'd'},
    {135, "*Replay* Change %d lazy attributes\n", "Lazy", 'i'},
    {137, "*Replay* Change %d variable partitions\n", "Partition", 'i'},
    {139, "*Replay* Change %d variable tag names\n", "VTag", 's'},
    {140, "*Replay* Change %d linear constrain tag names\n", "CTag", 's'},
    {141, "*Replay* Change %d quadratic constrain tag names\n", "QCTag", 's'},
    {144, "*Replay* Change %d pool ignore flags\n", "PoolIgnore", 'i'},
    {145, "*Replay* Change %d IIS LB force flags\n", "IISLBForce", 'i'},
    {146, "*Replay* Change %d IIS UB force flags\n", "IISUBForce", 'i'},
    {147, "*Replay* Change %d IIS constraint force flags\n", "IISConstrForce", 'i'},
    {148, "*Replay* Change %d IIS SOS constraint force flags\n", "IISSOSForce", 'i'},
    {149, "*Replay* Change %d IIS quadratic constraint force flags\n", "IISQConstrForce", 'i'},
};

// The kind named in the mismatch line of an index out of range.
const char *indexkind(int32_t command) {
  // Affects only the printed word, not the returned code. Commands not listed are reported as a
  // column, so a new command on rows or quadratic constraints needs its own case label.
  switch (command) {
    case 102:
    case 107:
    case 113:
    case 119:
    case 120:
    case 135:
    case 140:
    case 147:
      return "row";
    case 114:
    case 115:
    case 116:
    case 123:
      return "quadratic constraint";
    case 141:
      return "quadratic row";
    case 149:
      return "QC";
    case 122:
      return "sos";
    case 148:
      return "SOS";
    default:
      return "column";
  }
}

// True when every index lies in [0, n).
bool inrange(const int32_t *ind, int64_t count, int32_t n) {
  // With a count of 0 the pointer is not touched, so the null data of an empty argument is
  // accepted. For n = 5 the indices 0 to 4 pass, while -1 and 5 fail.
  for (int64_t k = 0; k < count; ++k) {
    if (ind[k] < 0 || ind[k] >= n) return false;
  }
  return true;
}

// The variables (constraints) that changes of the current update may address: with the
// additions queued so far when the pending record counts them.
int32_t pendingvars(ZLVmodel *m) {
  // Callers ask again for each record, because the answer can change as records are replayed. If
  // the model holds 10 variables and an active pending record counts 13, index 12 is accepted.
  return m->pending != nullptr && (m->pending->flags & PEND_ACTIVE) != 0 ? m->pending->numvars
                                                                        : m->data->numvars;
}

// True when the record's arguments from first on have the types given as letters 'a' + code.
bool argsare(const replaycall &c, int first, const char *types) {
  // The signatures of commands 109 and 131 cover only their leading scalars, so the arrays behind
  // them are checked here before they are cast. Unlike replayshapeok, which tolerates extra
  // arguments, this demands the exact number: first = 2 with ten letters means twelve arguments.
  const int n = static_cast<int>(std::strlen(types));
  if (c.nargs != first + n) return false;
  for (int k = 0; k < n; ++k) {
    if (c.type[first + k] != types[k] - 'a') return false;
  }
  return true;
}

// Sets per-entry values of the present objectives (scenarios) through the attribute setters,
// with the parameter that selects the entry pointed at each in turn; the parameter keeps its
// value.
struct selected {
  // A reference to the parameter in the environment itself, so assigning number changes what the
  // attribute setters work with.
  int32_t &number;
  int32_t saved;
  explicit selected(int32_t &n) : number(n), saved(n) {}
  // Restoring in the destructor covers each way out of the caller, including a setter that failed
  // halfway through the entries.
  ~selected() { number = saved; }
};

// The staged rows of a table: per entry k its count, and the concatenated indices and values;
// checks that the counts add up and that each index lies below limit.
bool rowsok(const replaycall &c, int at, int n, int32_t limit) {
  // The table stores no row offsets; callers derive them by adding up the counts. Counts {2, 0, 3}
  // need five indices and five values, with rows starting at 0, 2 and 2.
  if (c.count[at] != n || c.count[at + 1] != c.count[at + 2]) return false;
  int64_t sum = 0;
  for (int k = 0; k < n; ++k) {
    const int32_t cnt = c.a<int32_t>(at)[k];
    // A correct total alone is not enough: counts {5, -2} add up to 3 and would match three stored
    // entries, although the first row reads five.
    if (cnt < 0) return false;
    sum += cnt;
  }
  // The total is compared first, so inrange runs only when sum is exactly the number of indices in
  // the buffer. The 64-bit sum keeps large counts from wrapping.
  return sum == c.count[at + 1] && inrange(c.a<int32_t>(at + 1), sum, limit);
}

// Multiple objectives: the objective count, then what was staged for each present objective.
int setmultiobj(ZLVmodel *m, const replaycall &c) {
  const int n = c.i(0);
  std::printf("*Replay* Set %d multi-objectives\n", n);
  // Without objectives the rest of the record is not looked at, so it may consist of the two
  // leading scalars alone. A negative count is stored as 0.
  if (n <= 0) return ZLVsetintattr(m, "NumObj", n < 0 ? 0 : n);
  if (!argsare(c, 2, "hiihiihhig")) return ZLV_ERROR_FILE_READ;
  // Arguments 2 to 7 hold one value per objective. The three arguments of the coefficient table, 8
  // to 10, are left to rowsok.
  for (int k = 2; k <= 7; ++k) {
    if (c.count[k] != n) return ZLV_ERROR_FILE_READ;
  }
  // An index must fit both the column count in the record and the variables present now. A record
  // made for 10 columns and replayed on 8 variables accepts only indices 0 to 7.
  const int32_t cols = std::min(c.i(1), pendingvars(m));
  if (!rowsok(c, 8, n, cols)) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  // The count is set before the loop, which then addresses the objectives 0 to n - 1 one at a
  // time.
  int rc = ZLVsetintattr(m, "NumObj", n);
  std::vector<char *> names = replaynames(c, 11, n);
  selected pick(m->env->par[P_ObjNumber].i);
  int64_t at = 0;
  for (int k = 0; rc == 0 && k < n; ++k) {
    const int cnt = c.a<int32_t>(8)[k];
    // The entries of an objective that is not present are passed over, but the offset still moves
    // on. With counts {2, 3, 1} and objective 1 absent, objective 2 still starts at entry 5.
    if (c.a<int32_t>(2)[k] == 0) {
      at += cnt;
      continue;
    }
    pick.number = k;
    if (cnt > 0) rc = ZLVsetdblattrlist(m, "ObjN", cnt, c.a<int>(9) + at, c.a<double>(10) + at);
    at += cnt;
    const struct {
      const char *attr;
      // Number of the record argument that holds this attribute's array, indexed by objective.
      int arg;
    } dbls[] = {{"ObjNCon", 3}, {"ObjNWeight", 4}, {"ObjNRelTol", 6}, {"ObjNAbsTol", 7}};
    for (const auto &d : dbls) {
      const double v = c.a<double>(d.arg)[k];
      // A value of exactly 1e101 means the attribute is not set at all and keeps what it has. The
      // priority below does the same with 2000000001.
      if (rc == 0 && v != 1e101) rc = ZLVsetdblattr(m, d.attr, v);
    }
    const int32_t prio = c.a<int32_t>(5)[k];
    if (rc == 0 && prio != 2000000001) rc = ZLVsetintattr(m, "ObjNPriority", prio);
    // names is empty when the list did not hold n names, and a single entry is null for an empty
    // name. Neither case touches the stored name.
    if (rc == 0 && !names.empty() && names[static_cast<size_t>(k)] != nullptr) {
      rc = ZLVsetstrattr(m, "ObjNName", names[static_cast<size_t>(k)]);
    }
  }
  return rc;
}

// Scenarios: the scenario count, then the staged changes of each present scenario.
int setscenarios(ZLVmodel *m, const replaycall &c) {
  const int n = c.i(0);
  std::printf("*Replay* Set %d scenarios\n", n);
  if (n <= 0) return ZLVsetintattr(m, "NumScenarios", n < 0 ? 0 : n);
  // The type test comes first because count[3] belongs to this record only once the argument
  // number is known. Fourteen letters from argument 3 on make 17 arguments, the last being the
  // names in argument 16.
  if (!argsare(c, 3, "hhhihhihhihhig") || c.count[3] != n) return ZLV_ERROR_FILE_READ;
  const int32_t nv = std::min(c.i(1), pendingvars(m));
  const int32_t nc = std::min(c.i(2), m->pending != nullptr && (m->pending->flags & PEND_ACTIVE) != 0
                                          ? m->pending->numconstrs
                                          : m->data->numconstrs);
  // Four tables of three arguments each start at arguments 4, 7, 10 and 13. The first three index
  // variables, the last one constraints. All are checked before the scenario count is changed.
  for (int t = 0; t < 4; ++t) {
    if (!rowsok(c, 4 + 3 * t, n, t < 3 ? nv : nc)) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  }
  int rc = ZLVsetintattr(m, "NumScenarios", n);
  std::vector<char *> names = replaynames(c, 16, n);
  selected pick(m->env->par[P_ScenarioNumber].i);
  // The order has to follow the tables in the record, since t selects both the attribute and the
  // arguments.
  static const char *const attrs[4] = {"ScenNLB", "ScenNUB", "ScenNObj", "ScenNRHS"};
  // Each table has its own running offset, because a scenario can have a different number of
  // entries in each of them.
  int64_t at[4] = {0, 0, 0, 0};
  for (int k = 0; rc == 0 && k < n; ++k) {
    const bool present = c.a<int32_t>(3)[k] != 0;
    pick.number = k;
    for (int t = 0; rc == 0 && t < 4; ++t) {
      const int base = 4 + 3 * t;
      const int cnt = c.a<int32_t>(base)[k];
      if (present && cnt > 0) {
        rc = ZLVsetdblattrlist(m, attrs[t], cnt, c.a<int>(base + 1) + at[t],
                               c.a<double>(base + 2) + at[t]);
      }
      // Advances for absent scenarios too; otherwise the next present one would read the entries
      // of the skipped one.
      at[t] += cnt;
    }
    if (rc == 0 && present && !names.empty() && names[static_cast<size_t>(k)] != nullptr) {
      rc = ZLVsetstrattr(m, "ScenNName", names[static_cast<size_t>(k)]);
    }
  }
  return rc;
}

// A general constraint from its record: name and kind, then the fields of the kind, validated
// as a direct add would be.
int addgenconstr(ZLVmodel *m, const replaycall &c) {
  std::printf("*Replay* Add general constraint\n");
  // The signature of command 132 covers only the first two arguments, so the layout of the
  // remaining fields is left to gcrecread.
  const gcmsgview view{c.nargs, c.type, c.count, c.data};
  return gcrecread(m, view);
}

// Names (134), one function option (143) or IIS forcing values (150) of applied general
// constraints.
int changegenconstrs(ZLVmodel *m, const replaycall &c) {
  // Command 143 carries the option number in front, which shifts its count, indices and values to
  // arguments 1, 2 and 3. The other two commands have them in 0, 1 and 2.
  const bool option = c.command == 143;
  const int first = option ? 1 : 0;
  if (c.nargs != first + 3) return ZLV_ERROR_FILE_READ;
  const int n = c.i(first);
  if (n < 0 || c.count[first + 1] != n) return ZLV_ERROR_FILE_READ;
  const int *ind = c.a<int>(first + 1);
  // The limit is the number of constraints stored in the model. Additions still queued in this
  // update are not counted, unlike the variable limit from pendingvars.
  if (n > 0 && !inrange(ind, n, m->data->numgenconstrs)) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  if (c.command == 134) {
    std::printf("*Replay* Change %d general constraint names\n", n);
    std::vector<char *> names;
    char *text = c.a<char>(2);
    int64_t at = 0;
    for (int k = 0; k < n; ++k) {
      // Refuses a list that ends before n names were found. For "a\0b\0" with count 4 the names
      // start at 0 and 2, and a third would start at 4, which is refused. Here an empty name stays
      // an empty string, while replaynames turns it into no name.
      if (text == nullptr || at >= c.count[2]) return ZLV_ERROR_FILE_READ;
      names.push_back(text + at);
      // strlen cannot run past the buffer, because replayreadcall puts a zero byte behind each
      // payload it reads.
      at += static_cast<int64_t>(std::strlen(text + at)) + 1;
    }
    return n > 0 ? ZLVsetstrattrlist(m, "GenConstrName", n, ind, names.data()) : 0;
  }
  if (c.command == 150) {
    std::printf("*Replay* Change %d IISGenConstrForce values\n", n);
    if (c.count[2] != n) return ZLV_ERROR_FILE_READ;
    return n > 0 ? ZLVsetintattrlist(m, "IISGenConstrForce", n, ind, c.a<int>(2)) : 0;
  }
  // Indexed by the option number of the record, so the order is part of the file format.
  static constexpr const char *ATTRS[] = {"FuncPieces", "FuncPieceError", "FuncPieceLength",
                                          "FuncPieceRatio", "FuncNonlinear"};
  const int sel = c.i(0);
  if (sel < 0 || sel > 4 || c.count[3] != n) return ZLV_ERROR_FILE_READ;
  std::printf("*Replay* Change %s of %d general constraints\n", ATTRS[sel], n);
  if (n == 0) return 0;
  const double *vals = c.a<double>(3);
  // The record holds doubles for all five options, but the first and last attributes take ints.
  // Those values are copied with the fraction cut off, so 3.0 becomes 3.
  if (sel == 0 || sel == 4) {
    std::vector<int> ints(vals, vals + n);
    return ZLVsetintattrlist(m, ATTRS[sel], n, ind, ints.data());
  }
  return ZLVsetdblattrlist(m, ATTRS[sel], n, ind, vals);
}

// Nonlinear rows, the nonlinear objective and nonlinear constraints, and the changes of stored
// nonlinear constraints.
int changenonlinear(ZLVmodel *m, const replaycall &c) {
  const gcmsgview view{c.nargs, c.type, c.count, c.data};
  // The three additions return from their own case. The other commands only print their line here
  // and share the one call after the switch.
  switch (c.command) {
    case NLMSG_ROW:
      std::printf("*Replay* Add nonlinear constraint\n");
      return nlrowreplay(m, view);
    case NLMSG_OBJ:
      std::printf("*Replay* Add nonlinear objective\n");
      return nlreplayobj(m, view);
    case NLMSG_CON:
      std::printf("*Replay* Add nonlinear constraint\n");
      return nlreplaycon(m, view);
    case NLMSG_DELETE:
      std::printf("*Replay* Delete %d nonlinear constraints\n", c.i(0));
      break;
    case NLMSG_SENSE:
      std::printf("*Replay* Change %d NLC sense values\n", c.i(0));
      break;
    case NLMSG_RHS:
      std::printf("*Replay* Change %d NLC RHS values\n", c.i(0));
      break;
    case NLMSG_NAME:
      std::printf("*Replay* Change %d NLC names\n", c.i(0));
      break;
    case NLMSG_TAG:
      std::printf("*Replay* Change %d NLC tags\n", c.i(0));
      break;
    default:
      std::printf("*Replay* Change %d IIS nonlinear constraint force flags\n", c.i(0));
      break;
  }
  return nlreplaychange(m, c.command, view);
}

// The model-change records between 7 and 8, repeated through the building interface so that
// the closing update applies them as the recorded one did.
int change(ZLVmodel *m, const replaycall &c) {
  // clear leaves type and count of an earlier, longer record in place and resets only data and
  // nargs. count[k] therefore means something only when k lies below nargs.
  auto need = [&](int nargs) { return c.nargs >= nargs; };
  int rc = 0;
  for (const entrychange &e : entrychanges) {
    if (e.command != c.command) continue;
    if (!need(3)) return ZLV_ERROR_FILE_READ;
    const int n = c.i(0);
    // Name records are exempt from the length test: their text covers all elements the record was
    // made for, not just the n changed ones, and its count is in bytes. picknames does the check
    // for them.
    if (n < 0 || c.count[1] != n || (e.type != 's' && c.count[2] != n)) return ZLV_ERROR_FILE_READ;
    std::printf(e.line, n);
    // Empty arrays have null data, so the setters are not called with them.
    if (n == 0) return 0;
    const int *ind = c.a<int>(1);
    switch (e.type) {
      case 'd':
        return ZLVsetdblattrlist(m, e.attr, n, ind, c.a<double>(2));
      case 'i':
        return ZLVsetintattrlist(m, e.attr, n, ind, c.a<int>(2));
      case 'c':
        return ZLVsetcharattrlist(m, e.attr, n, ind, c.a<char>(2));
      default: {
        std::vector<char *> all;
        std::vector<const char *> picked;
        // An index beyond the name list returns the plain out-of-range code, so replayupdate
        // prints the mismatch line for it.
        if ((rc = picknames(c, 2, n, ind, &all, &picked)) != 0) return rc;
        return ZLVsetstrattrlist(m, e.attr, n, ind, const_cast<char **>(picked.data()));
      }
    }
  }
  switch (c.command) {
    case 100:
      if (!need(1)) return ZLV_ERROR_FILE_READ;
      std::printf("*Replay* Change objective sense to %d\n", c.i(0));
      return ZLVsetintattr(m, "ModelSense", c.i(0));
    case 101: {
      if (!need(10)) return ZLV_ERROR_FILE_READ;
      const int n = c.i(0);
      const int64_t nz = c.data[1] != nullptr ? *c.a<int64_t>(1) : 0;
      std::printf("*Replay* Add %d new variables\n", n);
      // The offsets have one entry more than the variables, so each column ends where the next
      // begins. With n = 2 and nz = 3, offsets {0, 1, 3} give column 0 entry 0 and column 1
      // entries 1 and 2.
      if (n < 0 || c.count[2] != n + 1 || c.count[3] != nz || c.count[4] != nz) {
        return ZLV_ERROR_FILE_READ;
      }
      for (int k = 5; k <= 8; ++k) {
        // Each of these four arrays may be absent, in which case its null pointer is passed on.
        // One that is present must have a value per variable.
        if (c.data[k] != nullptr && c.count[k] != n) return ZLV_ERROR_FILE_READ;
      }
      std::vector<size_t> beg(c.a<int64_t>(2), c.a<int64_t>(2) + n + 1);
      for (int j = 0; j < n; ++j) {
        // No sign test is needed: a negative offset turns into a huge size_t and fails one of the
        // two comparisons, since the offsets must not fall and must end within nz.
        if (beg[j] > beg[j + 1] || beg[j + 1] > static_cast<size_t>(nz)) return ZLV_ERROR_FILE_READ;
      }
      std::vector<char *> names = replaynames(c, 9, n);
      // The record's order differs from the call's: the characters of argument 5 go behind the
      // doubles of arguments 6 to 8.
      return ZLVXaddvars(m, n, static_cast<size_t>(nz), beg.data(), c.a<int>(3),
                         c.a<double>(4), c.a<double>(6), c.a<double>(7), c.a<double>(8),
                         c.a<char>(5), names.empty() ? nullptr : names.data());
    }
    case 102: {
      if (!need(10)) return ZLV_ERROR_FILE_READ;
      const int n = c.i(0);
      const int64_t nz = c.data[2] != nullptr ? *c.a<int64_t>(2) : 0;
      std::printf("*Replay* Add %d new constraints\n", n);
      if (n < 0 || c.count[3] != n + 1 || c.count[4] != nz || c.count[5] != nz ||
          c.count[6] != n || c.count[7] != n || c.count[8] != n) {
        return ZLV_ERROR_FILE_READ;
      }
      const int64_t *beg = c.a<int64_t>(3);
      for (int r = 0; r < n; ++r) {
        // All offsets are checked before the first row is added, so a damaged table queues nothing
        // from this record.
        if (beg[r] < 0 || beg[r] > beg[r + 1] || beg[r + 1] > nz) return ZLV_ERROR_FILE_READ;
      }
      std::vector<char *> names = replaynames(c, 9, n);
      for (int r = 0; rc == 0 && r < n; ++r) {
        const int len = static_cast<int>(beg[r + 1] - beg[r]);
        // Without nonzeros the index and value buffers are null, and no offset is added to them.
        const int *ind = nz > 0 ? c.a<int>(4) + beg[r] : nullptr;
        const double *val = nz > 0 ? c.a<double>(5) + beg[r] : nullptr;
        const char *name = names.empty() ? nullptr : names[static_cast<size_t>(r)];
        const double lo = c.a<double>(8)[r];
        // The lower value decides the form of the row. With lo = 2 and 8 in argument 7 the row is
        // added as a range from 2 to 8, and its sense character is not used. With lo at -1e100 or
        // below, argument 7 is the right-hand side for that sense.
        if (lo > -1e100) {
          rc = ZLVaddrangeconstr(m, len, ind, val, lo, c.a<double>(7)[r], name);
        } else {
          rc = ZLVaddconstr(m, len, ind, val, c.a<char>(6)[r], c.a<double>(7)[r], name);
        }
      }
      return rc;
    }
    case 103: {
      const int n = c.i(0), lnz = c.i(1), qnz = c.i(2);
      std::printf("*Replay* Add %d new quadratic constraints\n", n);
      if (n < 0 || lnz < 0 || qnz < 0 || c.count[3] != n + 1 || c.count[4] != n + 1 ||
          c.count[5] != n || c.count[6] != n || c.count[7] != lnz || c.count[8] != lnz ||
          c.count[9] != qnz || c.count[10] != qnz || c.count[11] != qnz) {
        return ZLV_ERROR_FILE_READ;
      }
      const int32_t *lbeg = c.a<int32_t>(3), *qbeg = c.a<int32_t>(4);
      for (int r = 0; r < n; ++r) {
        // The linear and the quadratic part each have their own offsets. Both must rise from a
        // non-negative start and stay within their totals, as the lengths passed below are
        // differences of neighbours.
        if (lbeg[r] < 0 || lbeg[r] > lbeg[r + 1] || lbeg[r + 1] > lnz || qbeg[r] < 0 ||
            qbeg[r] > qbeg[r + 1] || qbeg[r + 1] > qnz) {
          return ZLV_ERROR_FILE_READ;
        }
      }
      std::vector<char *> names = replaynames(c, 12, n);
      for (int r = 0; rc == 0 && r < n; ++r) {
        const int l0 = lbeg[r], q0 = qbeg[r];
        rc = ZLVaddqconstr(m, lbeg[r + 1] - l0, lnz > 0 ? c.a<int>(7) + l0 : nullptr,
                           lnz > 0 ? c.a<double>(8) + l0 : nullptr, qbeg[r + 1] - q0,
                           qnz > 0 ? c.a<int>(9) + q0 : nullptr,
                           qnz > 0 ? c.a<int>(10) + q0 : nullptr,
                           qnz > 0 ? c.a<double>(11) + q0 : nullptr, c.a<char>(5)[r],
                           c.a<double>(6)[r], names.empty() ? nullptr : names[static_cast<size_t>(r)]);
      }
      return rc;
    }
    case 104: {
      if (!need(4)) return ZLV_ERROR_FILE_READ;
      const int64_t n = c.data[0] != nullptr ? *c.a<int64_t>(0) : 0;
      std::printf("*Replay* Change %d coefficients\n", static_cast<int>(n));
      if (n < 0 || n > REC_MAXCOUNT || c.count[1] != n || c.count[2] != n || c.count[3] != n) {
        return ZLV_ERROR_FILE_READ;
      }
      // By now n equals three int32 counts, so the narrowing keeps its value.
      return ZLVchgcoeffs(m, static_cast<int>(n), c.a<int>(1), c.a<int>(2), c.a<double>(3));
    }
    case 105: {
      const int n = c.i(0), nnz = c.i(1);
      std::printf("*Replay* Add %d SOS constraints\n", n);
      if (n < 0 || nnz < 0 || c.count[2] != n || c.count[3] != n + 1 || c.count[4] != nnz ||
          c.count[5] != nnz) {
        return ZLV_ERROR_FILE_READ;
      }
      const int32_t *beg = c.a<int32_t>(3);
      // Checks the slices of members for all sets before the single call that adds them together.
      for (int r = 0; r < n; ++r) {
        if (beg[r] < 0 || beg[r] > beg[r + 1] || beg[r + 1] > nnz) return ZLV_ERROR_FILE_READ;
      }
      if (n == 0) return 0;
      return ZLVaddsos(m, n, nnz, c.a<int>(2), c.a<int>(3), c.a<int>(4), c.a<double>(5));
    }
    case 106: {
      if (!need(6)) return ZLV_ERROR_FILE_READ;
      const int nlo = c.i(0), nup = c.i(1);
      std::printf("*Replay* Change %d variable bounds\n", nlo + nup);
      if (nlo < 0 || nup < 0 || c.count[2] != nlo || c.count[3] != nup || c.count[4] != nlo ||
          c.count[5] != nup) {
        return ZLV_ERROR_FILE_READ;
      }
      // The two lists are independent: lower bounds use arguments 2 and 4, upper bounds 3 and 5.
      // Either may be empty and is then skipped, and a failure on the lower bounds leaves the
      // upper ones unset.
      if (nlo > 0) rc = ZLVsetdblattrlist(m, "LB", nlo, c.a<int>(2), c.a<double>(4));
      if (rc == 0 && nup > 0) rc = ZLVsetdblattrlist(m, "UB", nup, c.a<int>(3), c.a<double>(5));
      return rc;
    }
    case 120:
    case 121:
    case 122:
    case 123:
    case 133: {
      if (!need(2)) return ZLV_ERROR_FILE_READ;
      const int n = c.i(0);
      if (n < 0 || c.count[1] != n) return ZLV_ERROR_FILE_READ;
      const int *ind = c.a<int>(1);
      switch (c.command) {
        case 120:
          std::printf("*Replay* Delete %d rows\n", n);
          return n > 0 ? ZLVdelconstrs(m, n, ind) : 0;
        case 121:
          std::printf("*Replay* Delete %d colums\n", n);
          return n > 0 ? ZLVdelvars(m, n, ind) : 0;
        case 122:
          std::printf("*Replay* Delete %d SOS constraints\n", n);
          // The SOS indices are compared with the stored sets here, so a bad one leads to the
          // mismatch line with the word sos. An empty list passes without being read.
          if (!inrange(ind, n, m->data->numsos)) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
          return n > 0 ? ZLVdelsos(m, n, ind) : 0;
        case 123:
          std::printf("*Replay* Delete %d quadratic constraints\n", n);
          return n > 0 ? ZLVdelqconstrs(m, n, ind) : 0;
        default:
          std::printf("*Replay* Delete %d general constraints\n", n);
          return n > 0 ? ZLVdelgenconstrs(m, n, ind) : 0;
      }
    }
    case 111:
      if (!need(1)) return ZLV_ERROR_FILE_READ;
      std::printf("*Replay* Change objective constant to %g\n", c.d(0));
      return ZLVsetdblattr(m, "ObjCon", c.d(0));
    case 117:
      // An argument of count 0 has null data, which cannot be printed with %s. A recorded empty
      // name still has its terminator, so it has count 1 and passes.
      if (!need(1) || c.data[0] == nullptr) return ZLV_ERROR_FILE_READ;
      std::printf("*Replay* Change model name to %s\n", c.s(0));
      return ZLVsetstrattr(m, "ModelName", c.s(0));
    case 124:
      std::printf("*Replay* Discard Q matrix\n");
      return ZLVdelq(m);
    case 125: {
      const int n = c.i(0);
      std::printf("*Replay* Add %d Q matrix coefficients\n", n);
      if (n < 0 || c.count[1] != n || c.count[2] != n || c.count[3] != n) {
        return ZLV_ERROR_FILE_READ;
      }
      return n > 0 ? ZLVaddqpterms(m, n, c.a<int>(1), c.a<int>(2), c.a<double>(3)) : 0;
    }
    case 126: {
      const int total = c.i(0);
      const int32_t nv = pendingvars(m);
      std::printf("*Replay* Set PWL objective\n");
      // The start and count arrays may be shorter than the number of variables; those behind their
      // end are then left alone.
      if (total < 0 || c.count[1] != c.count[2] || c.count[1] > nv || c.count[3] != total ||
          c.count[4] != total) {
        return ZLV_ERROR_FILE_READ;
      }
      const int32_t *start = c.a<int32_t>(1), *count = c.a<int32_t>(2);
      for (int32_t j = 0; rc == 0 && j < c.count[1]; ++j) {
        // A variable without points is skipped before its start is looked at, so that start may
        // hold anything.
        if (count[j] == 0) continue;
        // Subtracting from total avoids the sum start + count, which could overflow. With total =
        // 10 and four points, a start of 6 passes and 7 is refused.
        if (count[j] < 0 || start[j] < 0 || start[j] > total - count[j]) return ZLV_ERROR_FILE_READ;
        rc = ZLVsetpwlobj(m, j, count[j], c.a<double>(3) + start[j], c.a<double>(4) + start[j]);
      }
      return rc;
    }
    case 129:
    case 130: {
      const bool basis = c.command == 129;
      std::printf(basis ? "*Replay* Load basis\n" : "*Replay* Load PStart/DStart\n");
      // The lengths come from the stored model, not from pendingvars, so queued additions have no
      // entries in these arrays.
      const int32_t nv = m->data->numvars, nc = m->data->numconstrs;
      if (c.i(0) == 0) return 0;
      // One array holds the variable part followed by the constraint part. With nv = 3 and nc = 2,
      // entries 0 to 2 belong to variables and 3 to 4 to constraints, hence the + nv below.
      if (c.count[1] != nv + nc) return ZLV_ERROR_FILE_READ;
      if (basis) return mdlsetbasis(m, c.a<int32_t>(1), c.a<int32_t>(1) + nv);
      rc = mdlsetpdstart(m, WARM_PSTART, 0, nv, nullptr, c.a<double>(1));
      if (rc == 0) rc = mdlsetpdstart(m, WARM_DSTART, 0, nc, nullptr, c.a<double>(1) + nv);
      return rc;
    }
    case 131:
      return setmultiobj(m, c);
    case 109:
      return setscenarios(m, c);
    case 132:
      return addgenconstr(m, c);
    case NLMSG_ROW:
    case NLMSG_OBJ:
    case NLMSG_CON:
    case NLMSG_DELETE:
    case NLMSG_SENSE:
    case NLMSG_RHS:
    case NLMSG_NAME:
    case NLMSG_TAG:
    case NLMSG_IISFORCE:
      return changenonlinear(m, c);
    case 134:
    case 143:
    case 150:
      return changegenconstrs(m, c);
    case 136: {
      const int k = c.i(0);
      const bool entries = k > 0;
      // count[1] is read only when the record has all four arguments, as it could otherwise be
      // left from an earlier record. The signature asks just for the number of starts, which is
      // enough when there are none.
      const int64_t n = entries && need(4) ? c.count[1] : 0;
      std::printf("*Replay* Change %d MIP start values\n", k);
      if (entries && (!need(4) || c.type[1] != RMT_INTARRAY || c.type[2] != RMT_INTARRAY ||
                      c.type[3] != RMT_DBLARRAY || c.count[2] != n || c.count[3] != n)) {
        return ZLV_ERROR_FILE_READ;
      }
      // Each start costs a vector over all variables while the file need not hold anything for
      // it: more starts than the recorded values plus a margin of empty ones mark a damaged
      // file, not a session.
      if (k > n + REPLAY_MAXEMPTYSTARTS) return ZLV_ERROR_FILE_READ;
      // Runs after the bound on k, since this call sets up the starts. With 50 recorded values up
      // to 10050 starts get this far. A negative number is taken as 0 and ends the case on the
      // next line.
      if ((rc = mdlsetnumstart(m, k < 0 ? 0 : k)) != 0) return rc;
      if (!entries) return 0;
      const int32_t nv = pendingvars(m);
      const int32_t *which = c.a<int32_t>(1), *var = c.a<int32_t>(2);
      const mdlpendstarts *blk = m->pending != nullptr ? m->pending->starts : nullptr;
      // The values below go straight into the pending block, so it must exist and hold exactly k
      // starts.
      if (blk == nullptr || blk->count != k) return ZLV_ERROR_OUT_OF_MEMORY;
      for (int64_t e = 0; e < n; ++e) {
        if (which[e] < 0 || which[e] >= k) {
          std::printf("\n*Replay* Internal solver state mismatch (invalid MIP start id)\n");
          // The line above names the start id, which indexkind has no word for. The quiet code
          // keeps replayupdate from printing a second line.
          return ZLV_ERROR_INDEX_OUT_OF_RANGE_QUIET;
        }
        // The variable must fit the current count as well as the length of the vectors in the
        // block, because the write below goes directly into one of them.
        if (var[e] < 0 || var[e] >= nv || var[e] >= blk->length ||
            blk->vectors[which[e]] == nullptr) {
          return ZLV_ERROR_INDEX_OUT_OF_RANGE;
        }
        // When a start and variable pair occurs twice, the later value replaces the earlier one.
        blk->vectors[which[e]][var[e]] = c.a<double>(3)[e];
      }
      return 0;
    }
    case 138: {
      const int n = c.i(0), total = c.i(1);
      std::printf("*Replay* Add %d new bilinear constraints\n", n);
      if (n < 0 || total < 0 || c.count[2] != n + 1 || c.count[3] != total ||
          c.count[4] != total || c.count[5] != n || c.count[6] != n || c.count[7] != n ||
          c.count[8] != n || c.count[9] != n) {
        return ZLV_ERROR_FILE_READ;
      }
      const int32_t *beg = c.a<int32_t>(2);
      const int32_t nv = pendingvars(m);
      if (total > 0 && !inrange(c.a<int32_t>(3), total, nv)) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
      // Arguments 5 and 6 each hold one variable index per constraint, and both are checked before
      // anything is added.
      if (n > 0 && (!inrange(c.a<int32_t>(5), n, nv) || !inrange(c.a<int32_t>(6), n, nv))) {
        return ZLV_ERROR_INDEX_OUT_OF_RANGE;
      }
      std::vector<char *> names = replaynames(c, 10, n);
      for (int r = 0; rc == 0 && r < n; ++r) {
        // Offsets are checked row by row here, so earlier constraints of the record may already be
        // queued when a bad one turns up. replayupdate drops them through its reset.
        if (beg[r] < 0 || beg[r] > beg[r + 1] || beg[r + 1] > total) return ZLV_ERROR_FILE_READ;
        char sense = c.a<char>(8)[r];
        // The character is rewritten in place to its normalized form, and that form is what gets
        // queued.
        if (!mdlnormsense(sense, &sense)) return ZLV_ERROR_INVALID_ARGUMENT;
        rc = mdlpendaddbilin(m->env, m, beg[r + 1] - beg[r],
                             total > 0 ? c.a<int32_t>(3) + beg[r] : nullptr,
                             total > 0 ? c.a<double>(4) + beg[r] : nullptr, c.a<int32_t>(5)[r],
                             c.a<double>(7)[r], c.a<double>(9)[r], c.a<int32_t>(6)[r], sense,
                             names.empty() ? nullptr : names[static_cast<size_t>(r)], 0);
      }
      return rc;
    }
    default:
      std::printf("\n*Replay* Unknown routine call (possible version mismatch)\n");
      return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
}

}  // namespace

int replayupdate(FILE *file, ZLVmodel *m) {
  std::printf("*Replay* Update Zelvon model\n");
  // One record serves the whole loop: each read frees the buffers of the one before, and the
  // destructor frees the last. Pointers into it must not be kept beyond the next read.
  replaycall c;
  for (;;) {
    int rc = replayreadcall(file, &c);
    // Must come before change, whose cases cast the buffers according to the types in the
    // signature.
    if (rc == 0 && !replayshapeok(c)) rc = ZLV_ERROR_FILE_READ;
    // The only successful way out of the loop. The result of the closing update is returned as it
    // is, without the reset below.
    if (rc == 0 && c.command == REC_UPDATEEND) return ZLVupdatemodel(m);
    if (rc == 0) rc = change(m, c);
    // Neither the reader nor the shape check returns this code, so it comes from change, and c
    // still holds the record that caused it.
    if (rc == ZLV_ERROR_INDEX_OUT_OF_RANGE) {
      std::printf("\n*Replay* Internal solver state mismatch (invalid %s id)\n",
                  indexkind(c.command));
    }
    // The negative code is internal to this file and is turned back into the public one before it
    // can be returned.
    if (rc == ZLV_ERROR_INDEX_OUT_OF_RANGE_QUIET) rc = ZLV_ERROR_INDEX_OUT_OF_RANGE;
    if (rc != 0) {
      ZLVreset(m, 0);  // drops the changes queued so far
      return rc;
    }
  }
}

}  // namespace zelvon
