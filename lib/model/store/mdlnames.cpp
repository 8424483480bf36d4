// The name index and the name accessors of the model data.
#include "model/store/mdlnames.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "env/attrs/attrtable.h"
#include "env/params/params.h"
#include "model/stats/statgc.h"
#include "nonlinear/genconstr/gcstore.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/expr/nlstore.h"
#include "remote/rmtmodel.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/nametab.h"
#include "runtime/numeric.h"

namespace zelvon {

// The position of a word is its kind code: mdlgcname reads the table by code and mdlgckind returns
// the position. Reordering or inserting words changes the codes, and the length 19 is repeated in
// both functions.
const char *const genconsnames[19] = {"MAX",       "MIN", "ABS",  "AND", "OR",      "NORM", "NL",
                                      "INDICATOR", "PWL", "POLY", "EXP", "EXPA",    "LOG",  "LOGA",
                                      "POW",       "SIN", "COS",  "TAN", "LOGISTIC"};

namespace {

// About 1.4 buckets per name keep the chains short. The cap of 2e9 lies below INT32_MAX, so the
// conversion to a 32-bit bucket count in mdlnameindex cannot overflow.
inline constexpr double NAMES_BUCKETFACTOR = 1.4;
inline constexpr double NAMES_MAXBUCKETS = 2e9;

// Copies at most MDL_NAMEBUFSIZE - 1 (254) characters of name, with ':' and ' ' replaced by '_';
// the copy always ends inside the buffer, however long the name.
void copywritable(char *buffer, const char *name) {
  int n = 0;
  for (; n < MDL_NAMEBUFSIZE - 1 && name[n] != '\0'; ++n) {
    // Different names can become equal in the copy: "a b" and "a:b" both give "a_b".
    buffer[n] = name[n] == ':' || name[n] == ' ' ? '_' : name[n];
  }
  buffer[n] = '\0';
}

// Shared by the row, quadratic and bilinear name functions. Only a NULL buffer is an error. A
// missing name, a missing array or an index out of range gives the default built from the index,
// so row 7 without a name yields "c7" and returns 0. The buffer must hold MDL_NAMEBUFSIZE bytes,
// and both formats must take exactly one int.
int accessor(ZLVmodel *model, int index, char *buffer, char **names, int count,
             const char *defaultfmt, const char *failfmt) {
  if (buffer == nullptr) {
    setmodelerror(model, ZLV_ERROR_NULL_ARGUMENT, 0, failfmt, index);
    return ZLV_ERROR_NULL_ARGUMENT;
  }
  if (names != nullptr && index >= 0 && index < count && names[index] != nullptr) {
    copywritable(buffer, names[index]);
  } else {
    std::snprintf(buffer, MDL_NAMEBUFSIZE, defaultfmt, index);
  }
  return 0;
}

// Couples a name kind with the error text for it, so the three exported lookups can share one
// function.
struct lookupkind {
  int kind;
  const char *failtext;
};

// Asks the server for a remote model and searches a local name index otherwise. A name that is not
// in the index is no error by itself: rc stays 0 and the caller has to look at *indexP.
int lookupbyname(ZLVmodel *model, const char *name, int *indexP, lookupkind k) {
  // Set before the model is checked, so even a call with an invalid model leaves -1 behind.
  if (indexP != nullptr) *indexP = -1;
  int rc = ZLVcheckmodel(model);
  // Returns without recording an error, since a model that failed its check cannot be used to hold
  // one.
  if (rc != 0) return rc;
  if (indexP == nullptr || name == nullptr) {
    rc = ZLV_ERROR_NULL_ARGUMENT;
  } else if (model->remotenum > 0) {
    rc = k.kind == NAMES_VARS      ? rmtgetvarbyname(model, name, indexP)
         : k.kind == NAMES_CONSTRS ? rmtgetconstrbyname(model, name, indexP)
                                   : rmtgetqconstrbyname(model, name, indexP);
  } else if (model->data == nullptr) {
    rc = ZLV_ERROR_INVALID_ARGUMENT;
  } else {
    mdldata *d = model->data;
    nametab *table = k.kind == NAMES_VARS      ? d->varindex
                     : k.kind == NAMES_CONSTRS ? d->constrindex
                                               : d->qcindex;
    // The index is built by the first lookup of its kind and then reused. The pointer has to be
    // read again afterwards because mdlnameindex stores a new table in the record. If the build
    // fails, rc keeps the search below from using a null table.
    if (table == nullptr) {
      rc = mdlnameindex(model, k.kind);
      table = k.kind == NAMES_VARS      ? d->varindex
              : k.kind == NAMES_CONSTRS ? d->constrindex
                                        : d->qcindex;
    }
    if (rc == 0) *indexP = nametabfind(table, name);
  }
  if (rc != 0) setmodelerror(model, rc, 0, "%s", k.failtext);
  errdefaulttext(model->env, rc);
  return rc;
}

// One kind of constraint names in the cross-kind duplicate search.
struct namekind {
  const char *word;
  char **names;
  int count;
  bool usable;
};

// The missing-name and space-or-colon tests of one kind; true when its names cannot be written.
bool badnames(ZLVmodel *model, int count, char *const *names, const char *missingfmt,
              const char *charfmt) {
  // Missing names are tested first, and one is enough to reject the whole kind. With count 0 no
  // test finds anything and the result is false.
  for (int i = 0; i < count; ++i) {
    if (names[i] == nullptr) {
      logmsg(model->env, missingfmt, i);
      return true;
    }
  }
  // Spaces are looked for in all names before colons, so a space in a later name is reported ahead
  // of a colon in an earlier one. Only one offending name is logged.
  int k = mdlfindnamechar(count, names, ' ');
  const char *what = "a space\n";
  if (k < 0) {
    k = mdlfindnamechar(count, names, ':');
    what = "a colon\n";
  }
  if (k < 0) return false;
  // One log line: the formatted start naming the element, then what it holds.
  int len = std::snprintf(nullptr, 0, charfmt, names[k]);
  std::string line(static_cast<size_t>(len > 0 ? len : 0), '\0');
  std::snprintf(line.data(), line.size() + 1, charfmt, names[k]);
  // The line is passed as an argument and not as the format, so a '%' within a name is printed as
  // it is.
  logmsg(model->env, "%s%s", line.c_str(), what);
  return true;
}

}  // namespace

// Builds the table from the names as they are now and replaces any earlier one. A kind without a
// name array is an error, while an array with single NULL entries is not.
int mdlnameindex(ZLVmodel *model, int kind) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  char **names = nullptr;
  int count = 0;
  nametab **tableP = nullptr;
  const char *missing = nullptr;
  switch (kind) {
    case NAMES_VARS:
      names = d->varname;
      count = d->numvars;
      tableP = &d->varindex;
      missing = "No variable names available to index";
      break;
    case NAMES_CONSTRS:
      names = d->constrname;
      count = d->numconstrs;
      tableP = &d->constrindex;
      missing = "No constraint names available to index";
      break;
    default:
      names = d->qcname;
      count = d->numqconstrs;
      tableP = &d->qcindex;
      missing = "No quadratic constraint names available to index";
      break;
  }
  if (names == nullptr) {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "%s", missing);
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  nametabfree(env, tableP);
  // Three names ask for 4.2 buckets, cut to 4 and then passed to nextprime. With no names the
  // lower limit of 1 applies, so the table has a valid size even when empty.
  double want = count * NAMES_BUCKETFACTOR;
  if (want > NAMES_MAXBUCKETS) want = NAMES_MAXBUCKETS;
  if (want < 1.0) want = 1.0;
  nametab *table = nullptr;
  // The duplicate check keeps the first (lowest) index of every name.
  int rc = nametabcreate(env, nextprime(static_cast<int32_t>(want)), 0, 1, &table);
  for (int i = 0; rc == 0 && i < count; ++i) {
    // Unnamed elements are left out, so they cannot be found by any name. The table is put into
    // the record only after all names have been added, so a half-built one is never visible there.
    if (names[i] != nullptr) rc = nametabadd(env, table, names[i], i);
  }
  if (rc != 0) {
    nametabfree(env, &table);
    return rc;
  }
  *tableP = table;
  return 0;
}

// The fallback is "c3", in contrast to the "R3" that the loader stores for an unnamed row, so
// which of them appears depends on whether the loader copied names. A model without a data record
// also gets the fallback.
int mdlrowname(ZLVmodel *model, int row, char *buffer) {
  const mdldata *d = model->data;
  return accessor(model, row, buffer, d != nullptr ? d->constrname : nullptr,
                  d != nullptr ? d->numconstrs : 0, "c%d", "Failed to retrieve name for row %d");
}

int mdlqcname(ZLVmodel *model, int qconstr, char *buffer) {
  const mdldata *d = model->data;
  return accessor(model, qconstr, buffer, d != nullptr ? d->qcname : nullptr,
                  d != nullptr ? d->numqconstrs : 0, "qc%d",
                  "Failed to retrieve name for quadratic constraint %d");
}

int mdlbilinname(ZLVmodel *model, int bilin, char *buffer) {
  const mdldata *d = model->data;
  return accessor(model, bilin, buffer, d != nullptr ? d->bilinname : nullptr,
                  d != nullptr ? d->numbilinear : 0, "bilin%d",
                  "Failed to retrieve name for bilinear constraint %d");
}

// Tries three sources in turn: the stored name, the server's VarName attribute for a remote model,
// and a generated name. An index out of range is not refused on a local model; column 7 of a model
// without data gives "x7".
int mdlcolname(ZLVmodel *model, int col, char *buffer) {
  if (buffer == nullptr) {
    setmodelerror(model, ZLV_ERROR_NULL_ARGUMENT, 0, "Failed to retrieve name for column %d", col);
    return ZLV_ERROR_NULL_ARGUMENT;
  }
  const mdldata *d = model->data;
  const bool inrange = d != nullptr && col >= 0 && col < d->numvars;
  const char *name = inrange && d->varname != nullptr ? d->varname[col] : nullptr;
  char *remote = nullptr;
  if (name == nullptr && model->remotenum > 0) {
    int rc = rmtgetattr(model, "VarName", ATTR_STR, col, 1, nullptr, &remote);
    // Unavailable names are expected and lead on to the generated name. Any other code from the
    // server is a real failure and is returned.
    if (rc != 0 && rc != ZLV_ERROR_DATA_NOT_AVAILABLE) {
      setmodelerror(model, rc, 0, "Failed to retrieve name for column %d", col);
      return rc;
    }
    if (rc == 0) name = remote;
  }
  if (name != nullptr) {
    copywritable(buffer, name);
  } else if (inrange && d->vtype != nullptr) {
    // The generated name shows type, index and number of entries: an integer column 4 with 3
    // entries is "I4(3)". When colbeg2 is present, the entries counted by its start differences
    // are added to the number.
    int nz = d->vlen[col];
    if (d->colbeg2 != nullptr) nz += d->colbeg2[col + 1] - d->colbeg2[col];
    std::snprintf(buffer, MDL_NAMEBUFSIZE, "%c%d(%d)", d->vtype[col], col, nz);
  } else {
    std::snprintf(buffer, MDL_NAMEBUFSIZE, "x%d", col);
  }
  return 0;
}

// Reports the first name, in index order, that has occurred before: {"a", "b", "a", "b"} gives 0
// and 2. Finding none is also a success and leaves both results at -1, so callers have to test
// *firstP and not only the return code.
int mdlfinddupname(ZLVenv *env, int count, char *const *names, int *firstP, int *secondP) {
  *firstP = -1;
  *secondP = -1;
  if (count <= 1) return 0;
  const double want = count * NAMES_BUCKETFACTOR;
  // For very large counts 1.4 times the count would not fit an int32_t, so the count itself is
  // used. More names per bucket only make the search slower.
  const int32_t nb = nextprime(want >= 2147483647.0 ? count : static_cast<int32_t>(want));
  // Buckets laid out back to back: the members of bucket b occupy
  // members[start[b] .. start[b + 1]), filled in index order up to fill[b].
  auto *start =
      static_cast<int64_t *>(envcalloc(env, static_cast<size_t>(nb) + 1, sizeof(int64_t)));
  auto *fill = static_cast<int64_t *>(envmalloc(env, sizeof(int64_t) * nb));
  auto *members = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * count));
  auto *bucket = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * count));
  int rc = 0;
  if (start == nullptr || fill == nullptr || members == nullptr || bucket == nullptr) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  } else {
    for (int i = 0; i < count; ++i) {
      // NULL names get bucket -1 and take no part, so two missing names are not duplicates of each
      // other.
      bucket[i] = names[i] != nullptr ? strhash(names[i], nb) : -1;
      // Counts go one slot further on, so that the running sum turns them into starts. Three
      // buckets with 2, 0 and 1 members give starts 0, 2, 2 and 3.
      if (bucket[i] >= 0) ++start[bucket[i] + 1];
    }
    for (int32_t b = 0; b < nb; ++b) {
      start[b + 1] += start[b];
      fill[b] = start[b];
    }
    for (int i = 0; i < count && *firstP < 0; ++i) {
      const int32_t b = bucket[i];
      if (b < 0) continue;
      // Only names already seen in the same bucket are compared. A name is added after its own
      // search, so it cannot match itself.
      for (int64_t k = start[b]; k < fill[b]; ++k) {
        if (std::strcmp(names[members[k]], names[i]) == 0) {
          *firstP = members[k];
          *secondP = i;
          break;
        }
      }
      members[fill[b]++] = i;
    }
  }
  envfree(env, start);
  envfree(env, fill);
  envfree(env, members);
  envfree(env, bucket);
  return rc;
}

// NULL entries are skipped. c must not be '\0', because strchr finds the terminator in every
// string.
int mdlfindnamechar(int count, char *const *names, char c) {
  for (int i = 0; i < count; ++i) {
    if (names[i] != nullptr && std::strchr(names[i], c) != nullptr) return i;
  }
  return -1;
}

// Tests whether the names can be written to a file, for the kinds whose flag is set. Variables are
// compared only with each other, but all constraint kinds share one set of names. A kind that
// fails loses its names in the model's record, which lasts beyond this call: the accessors then
// give default names. Failing names are logged and do not make the result nonzero.
int mdlchkfilenames(ZLVmodel *model, int vars, int constrs, int qconstrs, int bilins,
                    int genconstrs) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  if (d == nullptr) return 0;
  int first = -1;
  int second = -1;
  if (vars != 0 && d->varname != nullptr) {
    bool bad = badnames(model, d->numvars, d->varname, "Warning: variable %i doesn't have a name\n",
                        "Warning: variable name \"%s\" has ");
    if (!bad) {
      int rc = mdlfinddupname(env, d->numvars, d->varname, &first, &second);
      if (rc != 0) return rc;
      if (first >= 0) {
        logmsg(env, "Warning: variables %d and %d have the same name \"%s\"\n", first, second,
               d->varname[first]);
        bad = true;
      }
    }
    if (bad) d->varname = nullptr;
  }
  if (constrs != 0 && d->constrname != nullptr &&
      badnames(model, d->numconstrs, d->constrname, "Warning: constraint %i doesn't have a name\n",
               "Warning: constraint name \"%s\" has ")) {
    d->constrname = nullptr;
  }
  if (qconstrs != 0 && d->qcname != nullptr && d->numqconstrs != 0 &&
      badnames(model, d->numqconstrs, d->qcname, "Warning: Q constraint %i doesn't have a name\n",
               "Warning: Q constraint name \"%s\" has ")) {
    d->qcname = nullptr;
  }
  if (bilins != 0 && d->bilinname != nullptr && d->numbilinear != 0 &&
      badnames(model, d->numbilinear, d->bilinname,
               "Warning: bilinear constraint %i doesn't have a name\n",
               "Warning: bilinear constraint name \"%s\" has ")) {
    d->bilinname = nullptr;
  }
  char **gcnames = nullptr;
  bool gcusable = genconstrs != 0 && d->numgenconstrs >= 1;
  if (gcusable) {
    // The array holds only pointers and is freed at the end, not the strings themselves. It starts
    // zeroed, so an entry that is not filled in counts as a missing name.
    gcnames = static_cast<char **>(envcalloc(env, d->numgenconstrs, sizeof(char *)));
    if (gcnames == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    gcgetname(model, 0, -1, gcnames);
    if (badnames(model, d->numgenconstrs, gcnames,
                 "Warning: general constraint %d doesn't have a name\n",
                 "Warning: general constraint name \"%s\" has ")) {
      gcusable = false;
    }
  }
  // Taken down before the search because a rejected general kind takes no part in it. Names that
  // collide later set the flag as well.
  bool gcoff = genconstrs != 0 && d->numgenconstrs >= 1 && !gcusable;

  // The order is fixed: the numbers 0 to 3 compared after a collision are positions in this table.
  // It is built after the tests above, so a kind whose array was just cleared enters with a null
  // pointer and drops out.
  namekind kinds[4] = {{"linear", d->constrname, d->numconstrs, constrs != 0},
                       {"quadratic", d->qcname, d->numqconstrs, qconstrs != 0},
                       {"bilinear", d->bilinname, d->numbilinear, bilins != 0},
                       {"general", gcnames, d->numgenconstrs, gcusable}};
  int rc = 0;
  // Each round searches the names of all usable kinds together. On a collision the kind of the
  // later name is dropped and the search starts again, since other duplicates may remain. Every
  // repeated round removes one kind, so with four kinds the loop must end.
  for (;;) {
    int total = 0;
    for (namekind &k : kinds) {
      k.usable = k.usable && k.names != nullptr && k.count > 0;
      if (k.usable) total += k.count;
    }
    if (total == 0) break;
    auto *all = static_cast<char **>(envmalloc(env, sizeof(char *) * total));
    if (all == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
      break;
    }
    int kindof[4];
    int offset[4];
    int pos = 0;
    for (int k = 0; k < 4; ++k) {
      offset[k] = pos;
      kindof[k] = kinds[k].usable ? kinds[k].count : 0;
      if (kinds[k].usable) {
        // Only the pointers are copied, kinds one after another. Linear names "a" and "b" and a
        // quadratic "b" give a, b, b with offsets 0 and 2, and the collision at 1 and 2 removes
        // the quadratic names.
        std::memcpy(all + pos, kinds[k].names, sizeof(char *) * kinds[k].count);
        pos += kinds[k].count;
      }
    }
    rc = mdlfinddupname(env, total, all, &first, &second);
    if (rc == 0 && first >= 0) {
      // Turns a position in the joined array into a kind and an index within it. Unused kinds
      // share the offset of the next one, so their length of 0 has to be skipped.
      auto locate = [&](int at, int *local) {
        for (int k = 0; k < 4; ++k) {
          if (kindof[k] > 0 && at >= offset[k] && at < offset[k] + kindof[k]) {
            *local = at - offset[k];
            return k;
          }
        }
        return 0;
      };
      int la = 0;
      int lb = 0;
      int ka = locate(first, &la);
      int kb = locate(second, &lb);
      logmsg(env, "Warning: %s constraint %d and %s constraint %d have the same name \"%s\"\n",
             kinds[ka].word, la, kinds[kb].word, lb, all[first]);
      // For two equal names within one kind, ka and kb are the same and that kind is dropped.
      kinds[kb].usable = false;
      if (kb == 0) d->constrname = nullptr;
      if (kb == 1) d->qcname = nullptr;
      if (kb == 2) d->bilinname = nullptr;
      if (kb == 3) gcoff = true;
    }
    envfree(env, all);
    if (rc != 0 || first < 0) break;
  }
  envfree(env, gcnames);
  // Done once after the loop, whether the names were rejected on their own or through a collision.
  if (gcoff) {
    gcnamesoff(model);
    nlrowhidenames(model);
  }
  return rc;
}

const char *mdlgcname(int kind) { return kind >= 0 && kind < 19 ? genconsnames[kind] : nullptr; }

// The comparison is exact, including upper case. Words outside the table are left to
// statgcextrakind, so the result is not limited to 0 to 18.
int mdlgckind(const char *name) {
  if (name == nullptr) return -1;
  for (int k = 0; k < 19; ++k) {
    if (std::strcmp(genconsnames[k], name) == 0) return k;
  }
  return statgcextrakind(name);
}

int mdlgcis2norm(const gcentry *rec) { return rec->type == GC_NORM && rec->which == 2.0; }

// The setting of the single constraint decides first: 1 means nonlinear, and -1 defers to the
// FuncNonlinear parameter, whose value is returned as it is. Any other setting, or a type that
// statgcfunc does not accept, gives 0.
int mdlgcfuncnl(ZLVenv *env, const gcentry *rec) {
  if (statgcfunc(rec->type) == 0) return 0;
  if (rec->funcnonlinear == 1) return 1;
  if (rec->funcnonlinear == -1) return env->par[P_FuncNonlinear].i;
  return 0;
}

int mdlgcisnl(ZLVenv *env, const gcentry *rec) {
  return rec->type == GC_NL ? 1 : mdlgcfuncnl(env, rec);
}

}  // namespace zelvon

extern "C" {

ZLV_EXPORT int ZLVgetvarbyname(ZLVmodel *model, const char *name, int *indexP) {
  return zelvon::lookupbyname(model, name, indexP,
                              {zelvon::NAMES_VARS, "Failed to retrieve variable"});
}

ZLV_EXPORT int ZLVgetconstrbyname(ZLVmodel *model, const char *name, int *indexP) {
  return zelvon::lookupbyname(model, name, indexP,
                              {zelvon::NAMES_CONSTRS, "Failed to retrieve constraint"});
}

// This kind has no test of its own in lookupbyname or mdlnameindex; both treat whatever is neither
// variables nor linear constraints as quadratic.
ZLV_EXPORT int ZLVgetqconstrbyname(ZLVmodel *model, const char *name, int *indexP) {
  return zelvon::lookupbyname(model, name, indexP,
                              {zelvon::NAMES_QCONSTRS, "Failed to retrieve quadratic constraint"});
}

}  // extern "C"
