// The JSON solution document: SolutionInfo and the Vars, Constrs, QConstrs and NLConstrs
// sections, produced in chunks of about 16 KiB.
#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "env/params/params.h"
#include "io/core/fileout.h"
#include "io/json/json.h"
#include "nonlinear/nllocal.h"
#include "nonlinear/expr/nlstore.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/sysinfo.h"

namespace zelvon {

namespace {

// Turns a model's results into one JSON document, a chunk for each call of jsonwritesol. The
// stream's section and resume fields hold the place where the next call goes on. The writers
// append through a producer, whose rc keeps a failure and silences later appends. To read a value
// of one scenario, objective or pool solution, they first set an environment parameter and put it
// back afterwards. jsonwritesolfile sends the chunks to a file as they come, while
// ZLVgetjsonsolution returns the joined text.
constexpr double UNSET = 1e101;

// The numbers give the order in the document: jsonwritesol moves on with section + 1 and uses the
// value as index into NAMES. A stream whose section is -1 has reached the end.
enum : int32_t { SEC_INFO = 0, SEC_VARS = 1, SEC_CONSTRS = 2, SEC_QCONSTRS = 3, SEC_NLCONSTRS = 4 };

// Puts a parameter back when the producer leaves.
class quietparam {
 public:
  // slot_ refers to the live entry in env->par, so set() takes effect at once for attribute reads
  // that follow. The old value is saved here and written back by the destructor, on early returns
  // too.
  quietparam(ZLVenv *env, parid id) : slot_(env->par[id].i), saved_(env->par[id].i) {}
  ~quietparam() { slot_ = saved_; }
  // A copy would write the saved value back a second time, perhaps over a later setting.
  quietparam(const quietparam &) = delete;
  quietparam &operator=(const quietparam &) = delete;
  void set(int32_t v) { slot_ = v; }

 private:
  int32_t &slot_;
  int32_t saved_;
};

// jsonwritesol fills in the counts and flags before a writer runs; the writers rely on them to
// choose members and to bound their loops.
struct producer {
  ZLVmodel *model;
  jsonsb *sb;
  int status = 0;
  int solcount = 0;
  int scenarios = 0;
  int ismip = 0;
  int multiobj = 0;
  // Once this is nonzero the append methods do nothing, so a writer can chain many calls and leave
  // the test to the loop in jsonwritesol.
  int rc = 0;

  void put(const char *text) {
    if (rc == 0) rc = jsonsbprintf(sb, "%s", text);
  }
  void number(double v) {
    char buf[64];
    fmtnumber(buf, v);
    put(buf);
  }
  void integer(int v) {
    if (rc == 0) rc = jsonsbprintf(sb, "%d", v);
  }
  // With first true this gives ` "Status": `, otherwise `, "Runtime": `. The name is not escaped,
  // so it has to be a plain literal.
  void key(bool first, const char *name) {
    if (rc == 0) rc = jsonsbprintf(sb, "%s \"%s\": ", first ? "" : ",", name);
  }
  // Adds the quotes itself and writes a null text as an empty string, so the member keeps a valid
  // value.
  void escaped(const char *text) {
    put("\"");
    if (rc == 0) rc = jsonsbputescaped(sb, text != nullptr ? text : "");
    put("\"");
  }
  void element(bool first) { put(first ? " " : ", "); }

  // Sets rc as well as the model's error, which ends the document at the next test of rc.
  int missing(const char *name) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Could not retrieve attribute `%s`", name);
    rc = ZLV_ERROR_INVALID_ARGUMENT;
    return rc;
  }

  // Scalar members: required ones stop the document when they cannot be read.
  void dblmember(bool *first, const char *name, bool required) {
    double v = 0.0;
    // An optional attribute that cannot be read leaves out its key too, and *first stays as it
    // was, so the next member still gets the right separator.
    if (ZLVgetdblattr(model, name, &v) != 0) {
      if (required) missing(name);
      return;
    }
    key(*first, name);
    *first = false;
    number(v);
  }
  void intmember(bool *first, const char *name, bool required) {
    int v = 0;
    if (ZLVgetintattr(model, name, &v) != 0) {
      if (required) missing(name);
      return;
    }
    key(*first, name);
    *first = false;
    integer(v);
  }
  // Members of an object in an array: always behind its first member.
  bool dblelem(const char *name, int j, bool required) {
    double v = 0.0;
    if (ZLVgetdblattrelement(model, name, j, &v) != 0) {
      if (required) missing(name);
      return false;
    }
    key(false, name);
    number(v);
    return true;
  }
  // Unlike dblelem this has no required form: a value that cannot be read is left out.
  bool intelem(const char *name, int j) {
    int v = 0;
    if (ZLVgetintattrelement(model, name, j, &v) != 0) return false;
    key(false, name);
    integer(v);
    return true;
  }
  // Writes a comma in front of the name, so the enclosing object must already hold a member.
  void arraystart(const char *name) {
    if (rc == 0) rc = jsonsbprintf(sb, ", \"%s\": [", name);
  }
  void arrayend() { put("]"); }
};

// A null array, null entries and empty strings count as no tag.
bool anytag(char **tags, int32_t count) {
  if (tags == nullptr) return false;
  for (int32_t k = 0; k < count; ++k) {
    if (tags[k] != nullptr && tags[k][0] != '\0') return true;
  }
  return false;
}

// Folds a null array, a null entry and an empty tag into nullptr, so callers need one test.
const char *tagof(char **tags, int32_t k) {
  return tags != nullptr && tags[k] != nullptr && tags[k][0] != '\0' ? tags[k] : nullptr;
}

void solutioninfo(producer &p) {
  ZLVmodel *model = p.model;
  ZLVenv *env = model->env;
  // Opens two objects. The inner one is closed at the end of this function, the outer one by
  // jsonwritesol after the last section.
  p.put("{ \"SolutionInfo\": {");
  bool first = true;
  p.intmember(&first, "Status", true);
  p.dblmember(&first, "Runtime", true);
  p.dblmember(&first, "Work", true);
  if (p.multiobj == 0) {
    p.dblmember(&first, "ObjVal", false);
    if (p.ismip != 0) {
      p.dblmember(&first, "ObjBound", false);
      p.dblmember(&first, "ObjBoundC", false);
      p.dblmember(&first, "MIPGap", false);
      p.dblmember(&first, "IntVio", false);
    }
    p.dblmember(&first, "BoundVio", false);
    p.dblmember(&first, "ConstrVio", false);
    if (p.scenarios > 0) {
      int sense = 1;
      if (ZLVgetintattr(model, "ModelSense", &sense) != 0) sense = 1;
      quietparam scen(env, P_ScenarioNumber);
      for (const char *name : {"ScenNObjVal", "ScenNObjBound"}) {
        p.arraystart(name);
        for (int s = 0; s < p.scenarios; ++s) {
          scen.set(s);
          double v = 0.0;
          // The fallback follows the sense: with sense 1 it is 1e100, with sense -1 it is -1e100.
          if (ZLVgetdblattr(model, name, &v) != 0) v = 1e100 * sense;
          p.element(s == 0);
          p.number(v);
        }
        p.arrayend();
      }
    }
  } else if (p.solcount > 0) {
    int numobj = 0;
    // A failed read counts as no objectives, which yields an empty array instead of an error.
    if (ZLVgetintattr(model, "NumObj", &numobj) != 0) numobj = 0;
    quietparam obj(env, P_ObjNumber);
    quietparam sol(env, P_SolutionNumber);
    // ObjNVal depends on two parameters here: the solution stays at 0 while the objective number
    // runs.
    sol.set(0);
    p.arraystart("ObjNVal");
    for (int k = 0; k < numobj; ++k) {
      obj.set(k);
      double v = 0.0;
      // A placeholder keeps the position in the array equal to the objective number.
      if (ZLVgetdblattr(model, "ObjNVal", &v) != 0) v = UNSET;
      p.element(k == 0);
      p.number(v);
    }
    p.arrayend();
  }
  p.dblmember(&first, "IterCount", false);
  p.intmember(&first, "BarIterCount", false);
  p.intmember(&first, "NLBarIterCount", false);
  p.dblmember(&first, "PDHGIterCount", false);
  if (p.ismip != 0) p.dblmember(&first, "NodeCount", false);
  p.dblmember(&first, "FarkasProof", false);
  if (p.ismip != 0) {
    p.intmember(&first, "SolCount", true);
    // With several objectives the pool becomes a list of lists, one inner list per solution. Two
    // solutions with two objectives give `[ [ a, b ], [ c, d ]]`.
    if (p.solcount > 0 && p.multiobj != 0) {
      int numobj = 0;
      if (ZLVgetintattr(model, "NumObj", &numobj) != 0) numobj = 0;
      quietparam obj(env, P_ObjNumber);
      quietparam sol(env, P_SolutionNumber);
      p.arraystart("PoolNObjVal");
      for (int k = 0; k < p.solcount; ++k) {
        sol.set(k);
        p.put(k == 0 ? " [" : ", [");
        for (int o = 0; o < numobj; ++o) {
          obj.set(o);
          double v = 0.0;
          if (ZLVgetdblattr(model, "ObjNVal", &v) != 0) v = UNSET;
          p.element(o == 0);
          p.number(v);
        }
        p.put(" ]");
      }
      p.arrayend();
    } else if (p.solcount > 0) {
      // Required, so a pool without a readable bound stops the document.
      p.dblmember(&first, "PoolObjBound", true);
      quietparam sol(env, P_SolutionNumber);
      p.arraystart("PoolNObjVal");
      for (int k = 0; k < p.solcount; ++k) {
        sol.set(k);
        double v = 0.0;
        if (ZLVgetdblattr(model, "PoolNObjVal", &v) != 0) v = UNSET;
        p.element(k == 0);
        p.number(v);
      }
      p.arrayend();
    }
  }
  p.put("}");
}

// The scenario values of variable j (1e101 for a scenario without a solution); true when one
// of them is not 0.
bool scenvalues(producer &p, int j, double *values) {
  // values must have room for p.scenarios entries. The scenario number is put back on return.
  quietparam scen(p.model->env, P_ScenarioNumber);
  bool nonzero = false;
  for (int s = 0; s < p.scenarios; ++s) {
    scen.set(s);
    if (ZLVgetdblattrelement(p.model, "ScenNX", j, &values[s]) != 0) values[s] = UNSET;
    // The 1e101 placeholder is not 0 either, so values of 0 and 1e101 return true and the variable
    // is kept at detail 0.
    if (values[s] != 0.0) nonzero = true;
  }
  return nonzero;
}

void writevalues(producer &p, const char *name, const double *values, int count) {
  p.arraystart(name);
  for (int k = 0; k < count; ++k) {
    p.element(k == 0);
    p.number(values[k]);
  }
  p.arrayend();
}

// One variable's object, or nothing when the detail level leaves it out. *written tells whether
// an object was written.
void varobject(producer &p, int j, bool tagmode, char **vtags, bool continuous, bool *firstobj,
               double *scratch) {
  ZLVmodel *model = p.model;
  const int detail = model->env->par[P_JSONSolDetail].i;
  const char *tag = tagmode ? tagof(vtags, j) : nullptr;
  // In tag mode an untagged variable is dropped before its values are read.
  if (tagmode && tag == nullptr) return;
  double x = 0.0;
  if (ZLVgetdblattrelement(model, "X", j, &x) != 0) {
    p.missing("X");
    return;
  }
  bool withscen = false;
  // scenvalues has to stand on the left: it fills scratch, which is printed further down. With the
  // detail test first, the short circuit would skip the call at detail 1 and print the values of
  // an earlier variable.
  if (p.scenarios > 0) withscen = scenvalues(p, j, scratch) || detail == 1;
  // At detail 0 a variable that is zero everywhere is left out. With x = 0 and scenario values 0
  // and 3 it is still written, with ScenNX but without X.
  if (detail == 0 && !withscen && x == 0.0) return;
  // The separator comes after the last test that can drop the variable; earlier, a dropped one
  // would leave a stray comma.
  p.element(*firstobj);
  *firstobj = false;
  p.put("{ ");
  if (tag != nullptr) {
    p.put("\"VTag\": [");
    p.escaped(tag);
    p.put("]");
  } else {
    char *name = nullptr;
    p.put("\"VarName\": ");
    p.escaped(ZLVgetstrattrelement(model, "VarName", j, &name) == 0 ? name : "");
  }
  if (detail == 1 || x != 0.0) {
    p.key(false, "X");
    p.number(x);
  }
  if (withscen) writevalues(p, "ScenNX", scratch, p.scenarios);
  // Continuous models add reduced cost, basis status and ray where these can be read; otherwise
  // the variable's value in each pool solution is listed.
  if (detail == 1) {
    if (continuous) {
      p.dblelem("RC", j, false);
      p.intelem("VBasis", j);
      p.dblelem("UnbdRay", j, false);
    } else if (p.solcount > 0) {
      quietparam sol(model->env, P_SolutionNumber);
      p.arraystart("PoolNX");
      for (int k = 0; k < p.solcount; ++k) {
        sol.set(k);
        double v = 0.0;
        if (ZLVgetdblattrelement(model, "PoolNX", j, &v) != 0) v = UNSET;
        p.element(k == 0);
        p.number(v);
      }
      p.arrayend();
    }
  }
  p.put("}");
}

// An object of a constraint section; name and members by the section.
void conobject(producer &p, int section, int i, const char *tag, bool *firstobj) {
  ZLVmodel *model = p.model;
  p.element(*firstobj);
  *firstobj = false;
  p.put("{ ");
  // Linear constraints may come without a tag and are then named. The other two sections are
  // reached with a tag in hand, because jsonwritesol skips their untagged objects.
  if (section == SEC_CONSTRS) {
    if (tag != nullptr) {
      p.put("\"CTag\": [");
      p.escaped(tag);
      p.put("]");
    } else {
      char *name = nullptr;
      p.put("\"ConstrName\": ");
      p.escaped(ZLVgetstrattrelement(model, "ConstrName", i, &name) == 0 ? name : "");
    }
    // The slack must be readable or the document stops; the members after it are left out when
    // unavailable.
    p.dblelem("Slack", i, true);
    p.dblelem("Pi", i, false);
    p.intelem("CBasis", i);
    p.dblelem("FarkasDual", i, false);
  } else if (section == SEC_QCONSTRS) {
    p.put("\"QCTag\": [");
    p.escaped(tag);
    p.put("]");
    p.dblelem("QCSlack", i, true);
    p.dblelem("QCPi", i, false);
  } else {
    p.put("\"NLCTag\": [");
    p.escaped(tag);
    p.put("]");
    p.dblelem("NLCSlack", i, true);
  }
  p.put("}");
}

}  // namespace

// On success *chunk points into the stream's own buffer and holds until the next call or the
// close. On failure it stays null.
int jsonwritesol(jsonstream *stream, const char **chunk) {
  *chunk = nullptr;
  if (stream == nullptr || stream->kind != 2 || stream->state != 1 || stream->section < 0 ||
      stream->section > SEC_NLCONSTRS || stream->source == nullptr) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  auto *model = static_cast<ZLVmodel *>(stream->source);
  producer p{model, stream->text};
  int rc = ZLVgetintattr(model, "Status", &p.status);
  if (rc == 0) rc = ZLVgetintattr(model, "SolCount", &p.solcount);
  if (rc == 0) rc = ZLVgetintattr(model, "NumScenarios", &p.scenarios);
  // With the local NLP in use ismip stays 0, so the MIP members are left out and the constraint
  // sections remain possible.
  if (rc == 0 && nluselocalnlp(model) == 0) rc = ZLVgetintattr(model, "IsMIP", &p.ismip);
  if (rc == 0) rc = ZLVgetintattr(model, "IsMultiObj", &p.multiobj);
  if (rc != 0) return rc;
  if (p.status == ZLV_INPROGRESS) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Optimization in progress");
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  if (p.status == ZLV_LOADED) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Model not optimized or recently updated");
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  if (p.solcount > 2000000000 || p.solcount < 0) return ZLV_ERROR_INVALID_ARGUMENT;
  // Discards the previous chunk, which the caller must have used or copied by now.
  jsonsbreset(stream->text);
  const mdldata *d = model->data;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  const int32_t nq = d->numqconstrs;
  const int32_t nnl = nlnumconstrs(model);
  char **nltags = d->nl != nullptr ? nlstoretags(d->nl) : nullptr;
  const bool vartags = anytag(d->vtag, n);
  const bool contags = anytag(d->ctag, m);
  const bool qctags = anytag(d->qctag, nq);
  const bool nlctags = anytag(nltags, nnl);
  // One nonempty tag in a single list switches tag mode on for the whole document. If a linear
  // constraint carries the only tag, Vars is not written at all.
  const bool tagmode = vartags || contags || qctags || nlctags;
  const bool continuous = nluselocalnlp(model) != 0 || modelismip(model) == 0;
  const int detail = model->env->par[P_JSONSolDetail].i;
  const uint64_t limit = stream->chunk;
  double *scratch = nullptr;
  // One buffer serves all variables. No return lies between this point and the envfree behind the
  // loop.
  if (p.scenarios > 0) {
    scratch = static_cast<double *>(
        envmalloc(model->env, static_cast<size_t>(p.scenarios) * sizeof(double)));
    if (scratch == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  bool done = false;
  while (p.rc == 0 && !done) {
    const int32_t section = stream->section;
    if (section == SEC_INFO) {
      solutioninfo(p);
      // Without a solution the document consists of SolutionInfo alone.
      stream->section = p.solcount > 0 ? SEC_VARS : -1;
      stream->resume = 0;
      if (stream->section < 0) break;
      if (stream->text->used > limit - 1) break;  // the next section starts a new chunk
      continue;
    }
    // Whether the section is written at all, and how many objects it walks.
    bool wanted = false;
    int32_t count = 0;
    if (section == SEC_VARS) {
      wanted = !tagmode || vartags;
      count = n;
    } else if (section == SEC_CONSTRS) {
      wanted = detail != 0 && p.ismip == 0 && (!tagmode || contags);
      count = m;
    } else if (section == SEC_QCONSTRS) {
      // Quadratic constraints appear by tag only; without a tag among them the section is missing,
      // even outside tag mode.
      wanted = detail != 0 && p.ismip == 0 && qctags;
      count = nq;
    } else {
      wanted = detail != 0 && p.ismip == 0 && nlctags;
      count = nnl;
    }
    if (wanted) {
      // After a cut resume is at least 1, so 0 reliably means that the array has yet to be opened.
      if (stream->resume == 0) {
        static const char *const NAMES[] = {"", "Vars", "Constrs", "QConstrs", "NLConstrs"};
        p.arraystart(NAMES[section]);
      }
      // A section is only cut after an object, so a resumed one continues behind a comma.
      bool firstobj = stream->resume == 0;
      int32_t k = stream->resume;
      bool cut = false;
      for (; k < count && p.rc == 0; ++k) {
        if (section == SEC_VARS) {
          varobject(p, k, tagmode, d->vtag, continuous, &firstobj, scratch);
        } else {
          char **tags = section == SEC_CONSTRS ? d->ctag : section == SEC_QCONSTRS ? d->qctag
                                                                                   : nltags;
          const char *tag = tagof(tags, k);
          // The skip applies to untagged objects, except linear constraints outside tag mode.
          if ((section != SEC_CONSTRS || tagmode) && tag == nullptr) continue;
          conobject(p, section, k, tagmode ? tag : nullptr, &firstobj);
        }
        // A chunk may pass the limit by the object just written. If the limit is reached at k = 3
        // of 10 objects, resume becomes 4. After the last object there is no cut, so the array is
        // closed in this call.
        if (stream->text->used >= limit && k + 1 < count) {
          cut = true;
          ++k;
          break;
        }
      }
      if (cut) {
        stream->resume = k;
        break;
      }
      p.arrayend();
    }
    stream->resume = 0;
    const int32_t next = section + 1;
    // After Vars the constraint sections are tried just for a non-MIP model with nonzero detail. A
    // section that is not wanted still advances, and 4 + 1 lies past the last one and ends the
    // document.
    stream->section = next <= SEC_NLCONSTRS && (section != SEC_VARS || (detail != 0 && p.ismip == 0))
                          ? next
                          : -1;
    if (stream->section < 0) break;
    if (stream->text->used > limit - 1) break;
  }
  envfree(model->env, scratch);
  if (p.rc != 0) return p.rc;
  // Closes the outer object. State 2 makes the following jsonstreamnext return a null chunk.
  if (stream->section < 0) {
    p.put("}");
    if (p.rc != 0) return p.rc;
    stream->state = 2;
  }
  *chunk = stream->text->buffer;
  return 0;
}

// *opened is set to 1 once the file is open and left alone before that, so the caller can tell the
// two kinds of failure apart.
int jsonwritesolfile(ZLVmodel *model, const char *path, int *opened) {
  int status = 0;
  int rc = ZLVgetintattr(model, "Status", &status);
  if (rc != 0) return rc;
  // Tested before the file is opened, so a model without results does not touch an existing file.
  if (status == ZLV_LOADED) {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 1, "No optimization information available");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  fileout *out = fileoutopenreplace(nullptr, model, path);
  if (out == nullptr) {
    setmodelerror(model, ZLV_ERROR_FILE_WRITE, 0, "Unable to open file '%s'", path);
    return ZLV_ERROR_FILE_WRITE;
  }
  *opened = 1;
  jsonstream *s = nullptr;
  rc = jsonstreamnew(model->env, &s);
  if (rc == 0) {
    // section and resume are already 0 from the zeroed allocation in jsonstreamnew.
    s->kind = 2;
    s->source = model;
    s->state = 1;
    for (;;) {
      const char *chunk = nullptr;
      rc = jsonstreamnext(s, &chunk);
      // The end shows as success with a null chunk, not as an error code.
      if (rc != 0 || chunk == nullptr || chunk[0] == '\0') break;
      fileoutprintf(out, "%s", chunk);
    }
    jsonstreamclose(&s);
  }
  // Failed writes are noted in out->failed, so one test after the loop covers them.
  if (rc == 0 && out->failed != 0) rc = ZLV_ERROR_FILE_WRITE;
  if (rc != 0) {
    fileoutabandon(model->env, out);
    return rc;
  }
  const int closed = fileoutclose(model->env, out);
  if (closed != 0) {
    setmodelerror(model, ZLV_ERROR_FILE_WRITE, 0, "System error %d at file close", closed);
    return ZLV_ERROR_FILE_WRITE;
  }
  return 0;
}

}  // namespace zelvon

using namespace zelvon;

extern "C" {

// *buffP must be null on entry. On success it receives a malloc block that the caller owns.
ZLV_EXPORT int ZLVgetjsonsolution(ZLVmodel *model, char **buffP) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  ZLVenv *env = model->env;
  savedlocale locale{};
  // Number formatting in the C library depends on the locale, so the switch comes before any text
  // is made.
  rc = clocalepushenv(env, &locale);
  if (rc != 0) return rc;
  // Saved rather than cleared at the end, so a mark set before this call survives it.
  const int32_t wasmarked = env->clocale;
  env->clocale = 1;
  // Tested after the locale switch, so a bad argument leaves through the same restoring lines as
  // the rest.
  if (buffP == nullptr || *buffP != nullptr) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Expected *buffP = NULL");
    rc = ZLV_ERROR_INVALID_ARGUMENT;
  } else {
    rc = jsongetsol(model, buffP);
  }
  modelerrdefault(model, rc);
  env->clocale = wasmarked;
  clocalepop(&locale);
  return rc;
}

}  // extern "C"
