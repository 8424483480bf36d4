// The two log blocks that open a solve: the version banner with the machine description, and the
// model summary (header, fingerprint, statistics lines and variable types).
#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/params/parfile.h"
#include "lp/services/lpsolution.h"
#include "model/optimize/optimize.h"
#include "model/stats/stats.h"
#include "model/store/mdlnames.h"
#include "nonlinear/expr/nlstats.h"
#include "nonlinear/genconstr/gccols.h"
#include "nonlinear/genconstr/gcstore.h"
#include "nonlinear/nllocal.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"
#include "runtime/sysinfo.h"
#include "runtime/threads.h"

namespace zelvon {

namespace {

// Objective coefficients and the objective constant count as zero in the statistics when their
// magnitude is at or below this.
constexpr double SUMMARY_ZEROCOEF = 1e-13;
constexpr int SUMMARY_PERLINE = 5;

// An environment without a master is its own master. The banner reads the machine description
// through this, so that it comes from one record.
ZLVenv *masterof(ZLVenv *env) { return env->master != nullptr ? env->master : env; }

// The path of the shared library (or program) that holds this code.
const char *librarypath() {
  // Looks up the loaded object that contains the address of optbanner. A failed lookup gives an
  // empty string, which makes optbanner leave out the library line.
  Dl_info info;
  if (dladdr(reinterpret_cast<void *>(&optbanner), &info) == 0 || info.dli_fname == nullptr) {
    return "";
  }
  return info.dli_fname;
}

// "Model has 1 <one>\n" or "Model has %d <many>\n"; nothing for a count of 0.
void countline(ZLVenv *env, int64_t count, const char *one, const char *many) {
  if (count == 1) {
    logmsg(env, "Model has 1 %s\n", one);
  } else if (count > 1) {
    logmsg(env, "Model has %ld %s\n", static_cast<long>(count), many);
  }
}

// The per-kind breakdown after a general-constraint line: entries "  %d NAME" and ", %d NAME",
// five to a line.
void gcbreakdown(ZLVenv *env, const int32_t *counts, int32_t from, int32_t to, int32_t skip) {
  // Counts the entries printed, not the kinds visited, so skipped and empty kinds do not disturb
  // the five-per-line layout.
  int entries = 0;
  for (int32_t k = from; k < to; ++k) {
    if (k == skip || counts[k] == 0) continue;
    // The line break is written only once a further entry is known to follow, so no line ends in a
    // dangling comma at the end of the list. With six entries, the sixth finds entries == 5,
    // writes ",\n" and then takes the two-space prefix.
    if (entries > 0 && entries % SUMMARY_PERLINE == 0) logmsg(env, ",\n");
    const char *prefix = entries % SUMMARY_PERLINE == 0 ? "  " : ", ";
    logmsg(env, "%s%d %s", prefix, counts[k], genconsnames[k]);
    ++entries;
  }
  logmsg(env, "\n");
}

// Sums the counts over the half-open range [from, to). A skip of -1 matches no kind and so leaves
// nothing out.
int32_t sumkinds(const int32_t *counts, int32_t from, int32_t to, int32_t skip) {
  int32_t sum = 0;
  for (int32_t k = from; k < to; ++k) {
    if (k != skip) sum += counts[k];
  }
  return sum;
}

// Splits the general constraints into up to four log lines from the two count arrays of
// gccountbytype. Kinds after GC_PWL can show up in both arrays, once as approximated and once as
// nonlinear, whereas GC_NL is reported only from the nonlinear array. The ranges depend on the
// numbering of the kinds: a new kind falls into a group by its position relative to GC_PWL.
void gclines(ZLVmodel *model) {
  ZLVenv *env = model->env;
  const mdldata &d = *model->data;
  int32_t first[GC_NUMKINDS];
  int32_t nonlinear[GC_NUMKINDS];
  gccountbytype(model, first, nonlinear);
  // GC_NL lies outside the simple group although the range may cover it, as it has its own line
  // with the term count below. The breakdown must use the same range and skip, or its entries
  // would not add up to this total.
  int32_t simple = sumkinds(first, 0, GC_PWL + 1, GC_NL);
  if (simple > 0) {
    countline(env, simple, "simple general constraint", "simple general constraints");
    gcbreakdown(env, first, 0, GC_PWL + 1, GC_NL);
  }
  int32_t pwlfunc = sumkinds(first, GC_PWL + 1, GC_NUMKINDS, -1);
  if (pwlfunc > 0) {
    countline(env, pwlfunc, "function constraint approximated by PWL",
              "function constraints approximated by PWL");
    gcbreakdown(env, first, GC_PWL + 1, GC_NUMKINDS, -1);
  }
  int32_t nlfunc = sumkinds(nonlinear, GC_PWL + 1, GC_NUMKINDS, -1);
  if (nlfunc > 0) {
    countline(env, nlfunc, "function constraint treated as nonlinear",
              "function constraints treated as nonlinear");
    gcbreakdown(env, nonlinear, GC_PWL + 1, GC_NUMKINDS, -1);
  }
  int32_t general = nonlinear[GC_NL];
  const int32_t terms = d.numnlterms;
  if (general == 1) {
    logmsg(env, "Model has 1 general nonlinear constraint (%d nonlinear terms)\n", terms);
  } else if (general > 1) {
    logmsg(env, "Model has %d general nonlinear constraints (%d nonlinear terms)\n", general,
           terms);
  }
}

// The optimize path sets ownermodel to the model itself for the model being solved and to that
// same model for its presolved model, so a different owner marks a model derived from another one.
bool workingcopy(const ZLVmodel *model) {
  return model->ownermodel != nullptr && model->ownermodel != model;
}

}  // namespace

bool optoutputwanted(ZLVenv *env) {
  // A negative flag gives false even when a log callback is installed.
  int flag = env->par[P_OutputFlag].i;
  return flag > 0 || (flag == 0 && env->log.usercb != nullptr);
}

// Writes the identification line first, then the machine description, and last the parameters. The
// machine strings come from the master environment, while the log lines go to the environment
// passed in.
void optbanner(ZLVenv *env) {
  if (!optoutputwanted(env)) return;
  ZLVenv *master = masterof(env);
  if (env->apitype == 6 || env->apitype == 7) {
    const char *path = librarypath();
    if (path[0] != '\0') logmsg(env, "Using Zelvon shared library %s\n", path);
  } else {
    const char *distro = master->sys.distro;
    logmsg(env, "Zelvon Optimizer version %d.%d.%d%s build %s (%s%s%s%s%s)\n", ZLV_VERSION_MAJOR,
           ZLV_VERSION_MINOR, ZLV_VERSION_TECHNICAL, "beta", ZLVgitrevision(), ZLVplatform(), "",
           ZLVplatformext(), distro[0] != '\0' ? " - " : "", distro);
  }
  // A positive count ends the banner after its first line, so the machine description and the
  // parameter list are left out.
  if (std::atomic_ref<int32_t>(env->refcount).load(std::memory_order_relaxed) > 0) return;
  logmsg(env, "\n");
  const char *cpu = master->sys.cpuname[0] != '\0' ? master->sys.cpuname : "unknown";
  if (master->sys.cpufeatures[0] != '\0') {
    logmsg(env, "CPU model: %s, instruction set [%s]\n", cpu, master->sys.cpufeatures);
  } else {
    logmsg(env, "CPU model: %s\n", cpu);
  }
  // The same number is printed and handed to threadcountwarn, so a warning refers to the count
  // shown just above it.
  int threads = threadcountdef(env);
  logmsg(env, "Thread count: %d physical cores, %d logical processors, using up to %d threads\n",
         physicalcores(env), logicalcores(env), threads);
  threadcountwarn(env, threads);
  logmsg(env, "\n");
  if (ZLVisgpubuild() != 0 && ZLVisgpusupported(env) != 0) {
    const char *gpu = master->sys.gpuname[0] != '\0' ? master->sys.gpuname : "unknown";
    logmsg(env,
           "GPU model: %s, CUDA compute version %d.%d, NVIDIA driver compatible with CUDA "
           "version %d\n",
           gpu, master->sys.gpucomputemajor, master->sys.gpucomputeminor, master->sys.gpudriver);
    logmsg(env, "\n");
  }
  parwritenondef(env, env, nullptr, 0, nullptr);
}

int optsummary(ZLVmodel *model, const char *verb) {
  ZLVenv *env = model->env;
  const mdldata &d = *model->data;
  logmsg(env, "%s a model with %d rows, %d columns and %lu nonzeros (%s)\n", verb, d.numconstrs,
         d.numvars, static_cast<unsigned long>(d.numnzs), d.objsense == -1 ? "Max" : "Min");
  // 1 prints the fingerprint, -1 decides by the conditions below, and other values print none.
  int f = env->par[P_ZELV_PAR_FINGERPRINT].i;
  bool print = f == 1;
  if (f == -1) {
    // The automatic choice prints only for a top-level solve of a model that is not a derived
    // copy, and only when output is wanted. A continuous model must also have neither a warm basis
    // nor start vectors, unless it goes to the local NLP solver.
    print = env->submiplevel == 0 && !workingcopy(model) && optoutputwanted(env) &&
            (modelismip(model) || nluselocalnlp(model) ||
             (!lphaswarmbasis(model) && !lphasstartvecs(model)));
  }
  if (print) {
    int rc;
    uint32_t value = 0;
    // In an asynchronous run the value is computed straight into the model's own field and read
    // back from there.
    if (optasyncstate(model) != 0) {
      rc = statfingerprint(model, &model->fingerprint);
      value = model->fingerprint;
    } else {
      // Read through the internal path, which does not look at the busy mark: the model stays
      // marked busy, so other threads never see it free during the solve.
      rc = statfingerprintcached(model, &value);
    }
    if (rc != 0) return rc;
    logmsg(env, "Model fingerprint: 0x%08x\n", value);
  }
  optmodelstatlines(model);
  if (env->submiplevel == 0 && modelismip(model)) optvartypeline(model);
  return 0;
}

int optmodelstatlines(ZLVmodel *model) {
  ZLVenv *env = model->env;
  const mdldata &d = *model->data;
  int32_t nonzero = 0;
  for (int32_t j = 0; j < d.numvars; ++j) {
    if (std::fabs(d.obj[j]) > SUMMARY_ZEROCOEF) ++nonzero;
  }
  // With objsense -1 the stored constant is negated for the log: a stored -5 is reported as 5.
  double constant = d.objsense == -1 ? -d.objcon : d.objcon;
  if (std::fabs(constant) > SUMMARY_ZEROCOEF) {
    char text[64];
    fmtnumber(text, constant);
    logmsg(env, "Model has %d linear objective coefficients and an objective constant of %s\n",
           nonzero, text);
  } else {
    logmsg(env, "Model has %d linear objective coefficients\n", nonzero);
  }
  if (d.numqnzs == 1) {
    logmsg(env, "Model has 1 quadratic objective term\n");
  } else if (d.numqnzs > 1 && d.state != 7) {
    logmsg(env, "Model has %d quadratic objective terms\n", d.numqnzs);
  }
  // The term count of the nonlinear objective; a failed count (out of memory) prints nothing.
  if (modelhasnlobj(model)) nllogobjterms(model);
  countline(env, d.numqconstrs, "quadratic constraint", "quadratic constraints");
  if (modelhasnonlin(model)) {
    countline(env, d.numnlconstrs, "nonlinear constraint", "nonlinear constraints");
  }
  countline(env, d.numbilinear, "bilinear constraint", "bilinear constraints");
  countline(env, d.numsos, "SOS constraint", "SOS constraints");
  countline(env, d.numpwlobjvars, "piecewise-linear objective term",
            "piecewise-linear objective terms");
  if (d.numgenconstrs > 0) gclines(model);
  return 0;
}

void optvartypeline(ZLVmodel *model) {
  const mdldata &d = *model->data;
  int32_t continuous = 0, integer = 0, binary = 0, semicont = 0, semiint = 0;
  for (int32_t j = 0; j < d.numvars; ++j) {
    switch (d.vtype != nullptr ? d.vtype[j] : 'C') {
      case 'C':
        ++continuous;
        break;
      case 'B':
        ++binary;
        break;
      case 'I':
        // An integer column in [0, 1] is a binary whatever its letter: the MPS format's integer
        // markers give exactly such columns.
        if (d.lb[j] == 0.0 && d.ub[j] == 1.0) {
          ++binary;
        } else {
          ++integer;
        }
        break;
      case 'S':
        ++semicont;
        break;
      // Every letter not handled above lands here and is counted as semi-integer.
      default:
        ++semiint;
        break;
    }
  }
  logmsg(model->env, "Variable types: %d continuous, %d integer (%d binary)\n", continuous,
         integer + binary, binary);
  if (semicont + semiint > 0) {
    logmsg(model->env, "Semi-Variable types: %d continuous, %d integer\n", semicont, semiint);
  }
}

}  // namespace zelvon
