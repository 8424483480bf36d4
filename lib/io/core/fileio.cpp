// Read and write dispatch on the file type: ZLVreadmodel, ZLVread, ZLVwrite, the internal
// writer filewrite, the IIS file, the model dump and the row/column permutation of a read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "env/params/params.h"
#include "env/params/parfile.h"
#include "features/derived/derived.h"
#include "features/record/record.h"
#include "io/basis/basis.h"
#include "io/io.h"
#include "io/json/json.h"
#include "io/linefile/linefile.h"
#include "io/opb/opb.h"
#include "mip/mip.h"
#include "model/model.h"
#include "model/store/rowmatrix.h"
#include "nonlinear/genconstr/gcstore.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/expr/nlstore.h"
#include "remote/remote.h"
#include "remote/socket/socket.h"
#include "remote/rmtoptimize.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// A block of the environment's allocator, freed when it leaves scope.
template <typename T>
struct envblock {
  // The environment has to outlive the block, because the destructor frees through this pointer.
  ZLVenv *env;
  T *ptr;
  // A count of 0 leaves ptr null, just as a failed allocation does. Callers that must tell the two
  // apart ask for one element more than they need, as filepermute does with m + 1: for an empty
  // model a null ptr then still means only that memory ran out.
  envblock(ZLVenv *e, size_t count) : env(e), ptr(nullptr) {
    if (count > 0) ptr = static_cast<T *>(envmalloc(env, count * sizeof(T)));
  }
  ~envblock() { envfree(env, ptr); }
  envblock(const envblock &) = delete;
  envblock &operator=(const envblock &) = delete;
  // Hands the memory to the caller, who must free it with envfree on the same environment; the
  // destructor then has only a null pointer left to free.
  T *release() {
    T *p = ptr;
    ptr = nullptr;
    return p;
  }
};

// Probes by really opening the file, so a file that exists but may not be read counts as not found
// and the search moves on to the next candidate name.
bool canopenread(const char *name) {
  FILE *file = std::fopen(name, "re");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// Returns the code it has just set, so that a caller can leave with "return openfailed(...)".
// Callers pass the name the user gave, not the last candidate that was probed.
int openfailed(ZLVenv *env, const char *filename) {
  seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 1, "Unable to open file '%s' for input", filename);
  return ZLV_ERROR_INVALID_ARGUMENT;
}

// Reorders n entries of a per-index array: new entry i is old entry perm[i].
template <typename T>
int permutearray(ZLVenv *env, T *values, const int32_t *perm, int32_t n) {
  // A missing array, such as the names of a model without names, is a success with nothing to do.
  // With perm {2, 0, 1} the values {a, b, c} become {c, a, b}. The copy is needed because writing
  // in place would overwrite entries that later positions still read. For name arrays only the
  // pointers move, not the strings.
  if (values == nullptr || n <= 0) return 0;
  envblock<T> old(env, static_cast<size_t>(n));
  if (old.ptr == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::memcpy(static_cast<void *>(old.ptr), values, static_cast<size_t>(n) * sizeof(T));
  for (int32_t i = 0; i < n; i++) values[i] = old.ptr[perm[i]];
  return 0;
}

bool permutable(ZLVmodel *model) {
  // filepermute reorders the linear matrix, the bounds, the objective, the types, the names, the
  // right-hand sides and the senses, and nothing else. A model with any other structure, or with
  // more than one objective, therefore keeps its file order, since indexes held there would point
  // to the wrong rows or columns.
  const mdldata *d = model->data;
  return d->numsos == 0 && d->numqconstrs == 0 && d->numbilinear == 0 && d->numgenconstrs == 0 &&
         modelhasnlobj(model) == 0 && nlnumconstrs(model) == 0 && d->numcones == 0 &&
         d->numpwlobjvars == 0 && d->numobj <= 1;
}

// Names hidden from the writers under IgnoreNames, restored by the destructor.
class hiddennames {
 public:
  explicit hiddennames(ZLVmodel *model) : model_(model) {
    mdldata *d = model->data;
    // Without model data nothing is saved, and active_ stays false so that the destructor does not
    // touch the model.
    if (d == nullptr) return;
    active_ = true;
    modelname_ = d->modelname;
    constrname_ = d->constrname;
    varname_ = d->varname;
    qcname_ = d->qcname;
    bilinname_ = d->bilinname;
    // The model name becomes an empty string inside this object instead of a null pointer, so the
    // object must stay at its address while the writers run; this is one reason why it cannot be
    // copied.
    d->modelname = emptyname_;
    d->constrname = nullptr;
    d->varname = nullptr;
    d->qcname = nullptr;
    d->bilinname = nullptr;
    gcnamesoff(model);
    nlrowhidenames(model);
  }
  // Runs on each way out of the scope, also after a failed write. The name arrays still belong to
  // the model and are only put back, so nothing may replace or free them while they are hidden.
  ~hiddennames() {
    if (!active_) return;
    mdldata *d = model_->data;
    d->modelname = modelname_;
    d->constrname = constrname_;
    d->varname = varname_;
    d->qcname = qcname_;
    d->bilinname = bilinname_;
    gcnamesrestore(model_);
  }
  hiddennames(const hiddennames &) = delete;
  hiddennames &operator=(const hiddennames &) = delete;

 private:
  ZLVmodel *model_;
  bool active_ = false;
  char emptyname_[1] = {'\0'};
  char *modelname_ = nullptr;
  char **constrname_ = nullptr;
  char **varname_ = nullptr;
  char **qcname_ = nullptr;
  char **bilinname_ = nullptr;
};

// The writers report through opened whether they got as far as opening their stream; filewrite
// uses this after a failure to decide whether an empty file has to be sent.
int dispatchwrite(ZLVmodel *model, const char *filename, int type, int *opened) {
  switch (type) {
    case FT_MPS:
    case FT_REW:
      return mpswrite(model, filename, opened);
    case FT_LP:
    case FT_RLP:
      return lpfwrite(model, filename, opened);
    case FT_ILP:
      return fileiiswrite(model, filename, opened);
    case FT_MST:
      return solstartwrite(model, filename, opened);
    case FT_SOL: {
      // The SolutionNumber parameter counts only for a MIP; any other model writes solution 0.
      int solnumber = modelismip(model) != 0 ? model->env->par[P_SolutionNumber].i : 0;
      return auxwritesol(model, filename, solnumber, opened);
    }
    case FT_BAS:
      return auxwritebas(model, filename, opened);
    case FT_PRM:
      return parwritefile(model->env, filename, opened);
    case FT_ORD:
      return auxwriteprio(model, filename, opened);
    case FT_SUM:
      return auxwritesummary(model, filename, opened);
    case FT_OPB:
      return opbwrite(model, filename, opened);
    case FT_HNT:
      return auxwritehints(model, filename, opened);
    case FT_ATTR:
      return auxwriteattr(model, filename, opened);
    case FT_JSON:
      return jsonwritesolfile(model, filename, opened);
    case FT_DUA:
      return mpswritedual(model, filename, opened);
    case FT_DLP:
      return lpfwritedual(model, filename, opened);
    case FT_SCL:
      return auxwritescale(model, filename, opened);
    case FT_NRM:
      return auxwritenorms(model, filename, opened);
    // Types without a writer end here, among them FT_QPS, which ZLVreadmodel does accept for
    // reading. opened is left as it was, so filewrite treats the stream as never opened.
    default:
      setmodelerror(model, ZLV_ERROR_FILE_WRITE, 1, "Unknown file type for file '%s'", filename);
      return ZLV_ERROR_FILE_WRITE;
  }
}

// Reads a parameter file into the environment (the log line is written by fileimportlog).
int readparamfile(ZLVenv *env, const char *filename) {
  char message[FILE_MSGBUFLEN];
  int kind = 'f';
  FILE *file = fileopen(filename, "r", &kind, message);
  if (file == nullptr) {
    // fileopen leaves the message empty when a plain open failed, so the general text is needed
    // for that case; otherwise its own words, such as a missing decompression program, are passed
    // on.
    if (message[0] != '\0') {
      seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 1, "'%s'", message);
    } else {
      seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 1, "Unable to read parameter file %s", filename);
    }
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  int rc = parfileparse(env, file, filename, nullptr, nullptr);
  // For a compressed file the close gives the exit status of the program, so a damaged archive is
  // reported even when the text that arrived parsed without error. An error from the parser takes
  // precedence.
  if (fileclose(file, kind) != 0 && rc == 0) rc = ZLV_ERROR_FILE_READ;
  return rc;
}

}  // namespace

void iooutofmemory(ZLVenv *env, const char *text) {
  const double limit = env->par[P_MemLimit].d;
  // A limit of 1e100 or more counts as no limit. With MemLimit at 2 the text "Out of memory"
  // becomes "Out of memory (memory limit MemLimit=2 GB reached)".
  if (limit < 1e100) {
    seterror(env, ZLV_ERROR_OUT_OF_MEMORY, 1, "%s (memory limit MemLimit=%g GB reached)", text,
             limit);
  } else {
    seterror(env, ZLV_ERROR_OUT_OF_MEMORY, 1, "%s", text);
  }
}

// Shuffles perm in place from the last position down, with one random draw for each position
// except 0, and fills inv so that inv[perm[i]] == i. For n below 2 it returns without a draw and
// without writing inv, so the caller must have set both arrays to the identity.
void fileshuffle(int32_t *perm, int32_t *inv, int32_t n, uint64_t *state) {
  if (n < 2) return;
  for (int32_t i = n - 1; i >= 1; i--) {
    const double u = rngdbl(state);
    // i * u + u is (i + 1) * u, which spreads a draw from [0, 1) over the positions 0 to i: with i
    // = 4 and u = 0.5 it gives 2.5, so k = 2. The check below catches a product that reaches i +
    // 1, which would index past the part still being shuffled.
    int32_t k = static_cast<int32_t>(i * u + u);
    if (k > i) k = i;
    const int32_t t = perm[k];
    perm[k] = perm[i];
    perm[i] = t;
    // Position i is final after this swap, because later rounds touch only smaller positions; its
    // inverse can be stored now. Position 0 is settled when the loop ends.
    if (inv != nullptr) inv[perm[i]] = i;
  }
  if (inv != nullptr) inv[perm[0]] = 0;
}

int filepermute(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  const int seed = env->par[P_ZELV_PAR_PERMUTATIONSEED].i;
  // Permuting is optional: a seed of 0 or less switches it off, and a model that cannot be
  // permuted is left alone without an error.
  if (seed <= 0 || d == nullptr || !permutable(model)) return 0;
  const int32_t m = d->numconstrs;
  const int32_t n = d->numvars;
  envblock<int32_t> rowperm(env, static_cast<size_t>(m) + 1);
  envblock<int32_t> rowinv(env, static_cast<size_t>(m) + 1);
  envblock<int32_t> colperm(env, static_cast<size_t>(n) + 1);
  if (rowperm.ptr == nullptr || rowinv.ptr == nullptr || colperm.ptr == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Both orders start as the identity, so a side whose shuffle is switched off goes through the
  // same code below unchanged.
  for (int32_t i = 0; i < m; i++) rowperm.ptr[i] = rowinv.ptr[i] = i;
  for (int32_t j = 0; j < n; j++) colperm.ptr[j] = j;
  uint64_t state = static_cast<uint64_t>(seed);
  // Rows and columns draw from one state, rows first. The column order for a given seed therefore
  // also depends on whether the rows were shuffled and on how many there are.
  if (env->par[P_ZELV_PAR_PERMUTEROWS].i != 0) fileshuffle(rowperm.ptr, rowinv.ptr, m, &state);
  if (env->par[P_ZELV_PAR_PERMUTECOLS].i != 0) fileshuffle(colperm.ptr, nullptr, n, &state);

  // The new matrix, column by column in the new order with the new row indexes.
  const int64_t nnz = d->numnzs;
  // The new arrays keep the old capacity, not just the used size, because d->nnzcap and d->colcap
  // are not changed and later code may rely on that room. With 10 nonzeros and a capacity of 16,
  // 17 entries are allocated.
  const size_t cap = static_cast<size_t>(d->nnzcap > nnz ? d->nnzcap : nnz) + 1;
  envblock<int32_t> vind(env, cap);
  envblock<double> vval(env, cap);
  envblock<int64_t> vbeg(env, static_cast<size_t>(d->colcap > n ? d->colcap : n) + 1);
  envblock<int32_t> vlen(env, static_cast<size_t>(d->colcap > n ? d->colcap : n) + 1);
  // Up to here the model has not been changed, so running out of memory leaves it in file order.
  if (vind.ptr == nullptr || vval.ptr == nullptr || vbeg.ptr == nullptr || vlen.ptr == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int64_t pos = 0;
  for (int32_t j = 0; j < n; j++) {
    const int32_t old = colperm.ptr[j];
    vbeg.ptr[j] = pos;
    const int64_t start = d->vbeg[old];
    const int32_t len = d->vlen[old];
    for (int32_t k = 0; k < len; k++) {
      // rowperm maps new to old, but a stored index needs old to new, hence the inverse. With
      // rowperm {2, 0, 1}, rowinv is {1, 2, 0}, so an entry of old row 2 gets row index 0.
      vind.ptr[pos + k] = rowinv.ptr[d->vind[start + k]];
      vval.ptr[pos + k] = d->vval[start + k];
    }
    // The new row numbers come in no particular order within a column, so indexes and values are
    // sorted together to have the rows ascending again.
    sortintascd(len, vind.ptr + pos, vval.ptr + pos);
    vlen.ptr[j] = len;
    pos += len;
  }
  const int cap2 = d->colcap > n ? d->colcap : n;
  // vbeg has one entry more than the column capacity. Everything from n on points to the end of
  // the packed matrix, and unused columns have length 0.
  for (int32_t j = n; j <= cap2; j++) vbeg.ptr[j] = pos;
  for (int32_t j = n; j < cap2; j++) vlen.ptr[j] = 0;

  // permutearray expects new-to-old orders, so the row arrays take rowperm here, not the inverse
  // that the matrix indexes needed.
  int rc = permutearray(env, d->lb, colperm.ptr, n);
  if (rc == 0) rc = permutearray(env, d->ub, colperm.ptr, n);
  if (rc == 0) rc = permutearray(env, d->obj, colperm.ptr, n);
  if (rc == 0) rc = permutearray(env, d->vtype, colperm.ptr, n);
  if (rc == 0) rc = permutearray(env, d->varname, colperm.ptr, n);
  if (rc == 0) rc = permutearray(env, d->rhs, rowperm.ptr, m);
  if (rc == 0) rc = permutearray(env, d->sense, rowperm.ptr, m);
  if (rc == 0) rc = permutearray(env, d->constrname, rowperm.ptr, m);
  if (rc != 0) return rc;
  // The flags are worked out again from the bounds already permuted, so this must come after lb
  // and ub have been reordered.
  if (d->bndflags != nullptr) {
    const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
    for (int32_t j = 0; j < n; j++) {
      uint8_t flags = 0;
      if (d->lb[j] <= -inf) flags |= BND_LOINF;
      if (d->ub[j] >= inf) flags |= BND_UPINF;
      d->bndflags[j] = flags;
    }
  }
  // Row-wise data describes the old numbering and must go together with the old column arrays.
  rowmatrixfree(env, d);
  envfree(env, d->vind);
  envfree(env, d->vval);
  envfree(env, d->vbeg);
  envfree(env, d->vlen);
  // Ownership passes to the model; without release the blocks would free these arrays at the
  // return.
  d->vind = vind.release();
  d->vval = vval.release();
  d->vbeg = vbeg.release();
  d->vlen = vlen.release();
  return 0;
}

// Writes the line to the log and also sends it through rmtlogmsg in the wording for a remote
// client. The result of the second call is not passed on, unlike in ZLVreadmodel.
void fileimportlog(ZLVenv *env, const char *word, const char *filename) {
  logmsg(env, "Read %s from file %s\n", word, filename);
  rmtlogmsg(env, "Received %s from file %s\n", word, filename);
}

int fileimport(ZLVmodel *model, const char *filename) {
  ZLVenv *env = model->env;
  const int type = filetypeof(filename);
  const size_t len = std::strlen(filename);
  // Leaves room for a compression ending of up to four characters and the terminator.
  envblock<char> name(env, len + 5);
  if (name.ptr == nullptr) return openfailed(env, filename);
  bool found = false;
  // The endings are tried in table order and the first file that opens wins. The loop stops at
  // once, so name.ptr still holds the name that was found.
  for (int c = 0; c < FILE_NUMZIP && !found; c++) {
    std::snprintf(name.ptr, len + 5, "%s%s", filename, zip[c]);
    found = canopenread(name.ptr);
  }
  if (!found) return openfailed(env, filename);

  const char *word = nullptr;
  int rc;
  switch (type) {
    case FT_MST:
      rc = solstartread(model, name.ptr);
      word = "MIP start";
      break;
    case FT_SOL:
      // Solutions are loaded by the same reader as MIP starts; only the word in the log differs.
      rc = solstartread(model, name.ptr);
      word = "solution";
      break;
    case FT_BAS:
      rc = auxreadbas(model, name.ptr);
      word = "basis";
      break;
    case FT_PRM:
      rc = readparamfile(env, name.ptr);
      word = "parameters";
      break;
    case FT_ORD:
      rc = auxreadprio(model, name.ptr);
      word = "branching order";
      break;
    case FT_HNT:
      rc = auxreadhints(model, name.ptr);
      word = "hints";
      break;
    case FT_ATTR:
      rc = auxreadattr(model, name.ptr);
      word = "attributes";
      break;
    case FT_SCL:
      // word stays null for scale and norm files, so no log line is written for them.
      rc = auxreadscale(model, name.ptr);
      break;
    case FT_NRM:
      rc = auxreadnorms(model, name.ptr);
      break;
    case FT_NONE:
      seterror(env, ZLV_ERROR_FILE_READ, 1, "Unknown file type for file '%s'", filename);
      return ZLV_ERROR_FILE_READ;
    // The type is known here but cannot be loaded into an existing model, for example a model
    // format, which needs ZLVreadmodel. FT_NONE above is a name whose type was not recognized.
    default:
      seterror(env, ZLV_ERROR_FILE_READ, 1, "Can't import file '%s' into a model", filename);
      return ZLV_ERROR_FILE_READ;
  }
  if (rc != 0) return rc;
  if (word != nullptr) fileimportlog(env, word, filename);
  // What the file set is applied by the update below: a recorded model records it first, so
  // that a replay, which does not read the file, makes the same changes.
  rc = recmodelupdate(model);
  if (rc != 0) return rc;
  return mdlupdate(model);
}

int fileiiswrite(ZLVmodel *model, const char *filename, int *opened) {
  int status = 0;
  int rc = ZLVgetintattr(model, "Status", &status);
  if (rc != 0) return rc;
  // These checks come before any output, so opened keeps the caller's 0 and filewrite can still
  // send an empty file to a client.
  if (status != 3 || model->iis == nullptr) {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 1, "No IIS available for current model");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  ZLVmodel *iis = nullptr;
  // The IIS is written as a model of its own in LP format. The derived model is temporary and is
  // freed whether or not the write succeeded.
  rc = deriismodel(model, &iis);
  if (rc != 0) return rc;
  rc = lpfwrite(iis, filename, opened);
  mdlfree(&iis);
  return rc;
}

int filewrite(ZLVmodel *model, const char *filename) {
  int opened = 0;
  const int type = filetypeof(filename);
  int rc = 0;
  // Model and attribute files must show pending changes, so these are applied first; other types
  // are written from the current state. If the update fails, nothing is written and the error
  // handling below takes over.
  if (filetypeismodel(type) || filetypeisattr(type)) rc = mdlupdate(model);
  if (rc == 0) {
    if (model->remotenum > 0) {
      // The server writes the file of a client-side handle; its text is streamed back here.
      return rmtwritefile(model, filename);
    } else if (model->env->par[P_IgnoreNames].i != 0) {
      // The guard lives only in this block, so the names are back before the error handling below
      // runs.
      hiddennames hidden(model);
      rc = dispatchwrite(model, filename, type, &opened);
    } else {
      rc = dispatchwrite(model, filename, type, &opened);
    }
  }
  // A write that failed before its stream was opened still owes the client it serves (worker
  // side) a file: an empty one.
  if (rc != 0 && opened == 0) rmtsendemptyfile(model);
  if (rc != 0) {
    if (rc == ZLV_ERROR_FILE_WRITE) {
      setmodelerror(model, rc, 0, "Unable to open file '%s' for output", filename);
    } else {
      setmodelerror(model, rc, 0, "Failed to write '%s'", filename);
    }
    modelerrdefault(model, rc);
  }
  return rc;
}

int filedumpmodel(ZLVmodel *model, const char *prefix, workctr *limits) {
  ZLVenv *env = model->env;
  double used = 0.0;
  // The time already spent is taken off the time limit while the dump is written. With a limit of
  // 100 and 30 seconds used, 70 is in effect during the writes, and adding 30 at the end restores
  // 100. The value 1e100 means no limit and is not touched.
  if (limits != nullptr && limits->starttime >= 0.0) used = walltime() - limits->starttime;
  double &vtimelimit = env->par[P_ZELV_PAR_VTIMELIMIT].d;
  const bool lowered = vtimelimit != 1e100;
  if (lowered) vtimelimit -= used;
  const int32_t busy = model->busy;
  // The busy mark is cleared for the writes and put back at the end. The loop leaves with break,
  // not return, so that the mark and the time limit are restored after a failure too.
  model->busy = 0;
  char name[520];
  int rc = 0;
  static const char *const kExt[] = {"mps", "prm", "attr"};
  for (const char *ext : kExt) {
    // "attr" has to stay last in the list, because this break ends the whole loop.
    if (std::strcmp(ext, "attr") == 0 && model->attrs == nullptr) break;
    // The precision bounds the name: 512 characters, a dot, "attr" and the terminator take 518 of
    // the 520 bytes. A longer prefix is cut.
    std::snprintf(name, sizeof name, "%.512s.%s", prefix, ext);
    rc = filewrite(model, name);
    // Having no attribute data to write does not make the dump fail.
    if (std::strcmp(ext, "attr") == 0 && rc == ZLV_ERROR_DATA_NOT_AVAILABLE) rc = 0;
    if (rc != 0) break;
  }
  model->busy = busy;
  if (lowered) vtimelimit += used;
  return rc;
}

}  // namespace zelvon

using namespace zelvon;

extern "C" {

ZLV_EXPORT int ZLVreadmodel(ZLVenv *env, const char *filename, ZLVmodel **modelP) {
  const double start = walltime();
  if (modelP != nullptr) *modelP = nullptr;
  int rc = envcheck(env);
  // The error text cannot be stored here, because the environment itself did not pass the check.
  if (rc != 0) return ZLV_ERROR_INVALID_ARGUMENT;
  errorclear(env);
  savedlocale locale{};
  // A mark that is already set belongs to an outer call; only the call that set it may clear it at
  // the end.
  const bool nested = env->clocale != 0;
  // The locale is pushed only when the state test passes, so this early return has nothing to pop.
  if (env->state != 2 || clocalepushenv(env, &locale) != 0) {
    seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 1, "Unable to open file '%s' for input",
             filename != nullptr ? filename : "");
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  env->clocale = 1;
  ZLVmodel *model = nullptr;
  char *name = nullptr;
  const char *word = nullptr;
  if (filename == nullptr) {
    seterror(env, ZLV_ERROR_NULL_ARGUMENT, 1, "No 'filename' argument supplied");
    rc = ZLV_ERROR_NULL_ARGUMENT;
  } else if (modelP == nullptr) {
    seterror(env, ZLV_ERROR_NULL_ARGUMENT, 1, "No 'modelP' argument supplied");
    rc = ZLV_ERROR_NULL_ARGUMENT;
  } else {
    // Ten extra bytes hold a format ending, a compression ending and the terminator, at most nine
    // characters for both endings together.
    const size_t len = std::strlen(filename) + 10;
    name = static_cast<char *>(envmalloc(env, len));
    int type = FT_NONE;
    bool found = false;
    if (name != nullptr) {
      // Searches by format ending first and by compression ending second, with lower case before
      // upper case for each pair. The first file that opens decides, so the order of the two
      // tables sets which file wins when several exist.
      for (int row = 0; row < 10 && !found; row++) {
        for (int c = 0; c < FILE_NUMZIP && !found; c++) {
          std::snprintf(name, len, "%s%s%s", filename, suffix[row].lower, zip[c]);
          found = canopenread(name);
          if (!found) {
            std::snprintf(name, len, "%s%s%s", filename, suffix[row].upper, zip[c]);
            found = canopenread(name);
          }
          // Row 0 takes the type from the complete name; for the other rows the ending was added
          // here, so the type is the one stored with it.
          if (found) type = row == 0 ? filetypeof(name) : suffix[row].code;
        }
      }
    }
    if (name == nullptr) {
      iooutofmemory(env, "Out of memory");
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else if (!found) {
      rc = openfailed(env, filename);
    } else {
      switch (type) {
        case FT_MPS:
        case FT_REW:
        case FT_QPS:
        case FT_DUA:
          word = "MPS";
          model = mpsbuild(env, name);
          break;
        case FT_LP:
        case FT_RLP:
        case FT_ILP:
        case FT_DLP:
          word = "LP";
          model = lpfread(env, name);
          break;
        case FT_OPB:
          word = "OPB";
          model = opbread(env, name);
          break;
        default:
          seterror(env, ZLV_ERROR_FILE_READ, 1, "Unknown file type for file '%s'", filename);
          rc = ZLV_ERROR_FILE_READ;
          break;
      }
      // The readers signal failure only by a null model, so the code has to be set here.
      if (rc == 0 && model == nullptr) rc = ZLV_ERROR_FILE_READ;
    }
  }
  if (model != nullptr) {
    // The model has its own environment pointer, which may differ from env. It gets the mark too,
    // because the attribute query and the logging below work on it.
    ZLVenv *menv = model->env;
    menv->clocale = 1;
    // Permuting comes before the log lines and before the caller sees the model, so the reading
    // time below includes it.
    rc = filepermute(model);
    if (rc == 0) {
      logmsg(menv, "Read %s format model from file %s\n", word, name);
      logmsg(menv, "Reading time = %.2f seconds\n", walltime() - start);
      char *modelname = nullptr;
      rc = ZLVgetstrattr(model, "ModelName", &modelname);
      if (rc == 0) {
        const mdldata *d = model->data;
        const char *shown = modelname != nullptr ? modelname : "";
        logmsg(menv, "%s: %d rows, %d columns, %lu nonzeros\n", shown, d->numconstrs, d->numvars,
               static_cast<unsigned long>(d->numnzs));
        rc = rmtlogmsg(menv, "Received %s format model from file %s\n", word, name);
        if (rc == 0) {
          rc = rmtlogmsg(menv, "%s: %d rows, %d columns, %lu nonzeros\n", shown, d->numconstrs,
                         d->numvars, static_cast<unsigned long>(d->numnzs));
        }
      }
    }
    if (env->par[P_ZELV_PAR_LOGMODELS].i != 0) {
      logmsg(env, "MODEL LOG: ZLVreadmodel %p\n", static_cast<void *>(model));
    }
    if (!nested) menv->clocale = 0;
  }
  // The log lines above print name, so it is freed only now; it is still null when an argument was
  // missing.
  envfree(env, name);
  if (modelP != nullptr) *modelP = model;
  // The default text of 10001 is "Out of memory"; under a memory limit it says the limit.
  if (rc == ZLV_ERROR_OUT_OF_MEMORY) {
    iooutofmemory(env, "Out of memory");
  } else {
    errdefaulttext(env, rc);
  }
  // The saved locale returns only after the messages have been formatted, so numbers in them do
  // not depend on the caller's locale.
  clocalepop(&locale);
  if (!nested) env->clocale = 0;
  return rc;
}

ZLV_EXPORT int ZLVread(ZLVmodel *model, const char *filename) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  ZLVenv *env = model->env;
  savedlocale locale{};
  rc = clocalepushenv(env, &locale);
  if (rc != 0) return rc;
  // The earlier value is kept and put back instead of clearing the mark, so that a call nested in
  // another one leaves the outer mark in place.
  const int32_t wasmarked = env->clocale;
  env->clocale = 1;
  if (filename == nullptr) {
    setmodelerror(model, ZLV_ERROR_NULL_ARGUMENT, 1, "No 'filename' argument supplied");
    rc = ZLV_ERROR_NULL_ARGUMENT;
  } else {
    rc = fileimport(model, filename);
  }
  // Called for success as well, with the result of the import or of the argument check; the mark
  // and the locale are restored after it on both paths.
  modelerrdefault(model, rc);
  env->clocale = wasmarked;
  clocalepop(&locale);
  return rc;
}

ZLV_EXPORT int ZLVwrite(ZLVmodel *model, const char *filename) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  ZLVenv *env = model->env;
  savedlocale locale{};
  rc = clocalepushenv(env, &locale);
  if (rc != 0) return rc;
  if (filename == nullptr) {
    setmodelerror(model, ZLV_ERROR_NULL_ARGUMENT, 1, "No 'filename' argument supplied");
    rc = ZLV_ERROR_NULL_ARGUMENT;
  } else if (model->recording != 0) {
    const int type = filetypeof(filename);
    // While recording, the update that filewrite is about to make is recorded first and the write
    // of a model file after it, so the record has the same order as the real calls. Attribute
    // files record only the update, other types nothing.
    if (filetypeismodel(type) || filetypeisattr(type)) rc = recmodelupdate(model);
    if (rc == 0 && filetypeismodel(type)) rc = recwritefile(model, filename);
  }
  // Skipped when the name is missing or recording failed, so no file is written that the record
  // does not account for.
  if (rc == 0) rc = filewrite(model, filename);
  modelerrdefault(model, rc);
  clocalepop(&locale);
  return rc;
}

}  // extern "C"
