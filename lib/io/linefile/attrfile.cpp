// Attribute files (.attr): a version header, the model's fingerprint and named sections of
// per-object data, matched by name or index when read back.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "env/attrs/attrtable.h"
#include "env/params/params.h"
#include "features/record/record.h"
#include "io/basis/basis.h"
#include "io/core/compress.h"
#include "io/linefile/auxnames.h"
#include "io/linefile/linefile.h"
#include "io/linefile/tokline.h"
#include "lp/services/lpsolget.h"
#include "model/store/mdlnames.h"
#include "model/update/mdlupdate.h"
#include "nonlinear/nlbarsolve.h"
#include "nonlinear/expr/nlstore.h"
#include "remote/wire/wire.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/sysinfo.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Both bounds are inclusive. The number is the header's digits read as one decimal integer: the
// writer prints major, minor and technical with two digits each, so 11, 0 and 2 give 110002.
constexpr int VERSION_MIN = 80909;
constexpr int VERSION_MAX = 149999;

// The kind picks both the way parsefile reads a section's lines and the function applysection uses
// to set them. SK_NLINDEX is read like SK_INT but applied by applynlindex, with the first field as
// an index and no name lookup.
enum sectionkind { SK_DBL, SK_INT, SK_HINTS, SK_TAGS, SK_BASIS, SK_FINGERPRINT, SK_NLINDEX };

// One row per section name. The format text describes the expected line and is what a format error
// quotes to the user.
struct sectiondef {
  const char *name;
  sectionkind kind;
  // Null for FINGERPRINT and BASIS, which do not map to a single attribute.
  const char *attr;
  int32_t objkind;
  const char *format;
};

constexpr const char *FMT_VARDBL = "[var_name] [float_value]";
constexpr const char *FMT_VARINT = "[var_name] [integer_value]";
constexpr const char *FMT_CONINT = "[constr_name] [integer_value]";

// The order matters in one place: parsefile recognises SOLUTION by its address, &SECTIONS[1], so a
// row inserted before it would move the MIP switch to another section. Several rows may share one
// attribute, as PI and DSTART do.
constexpr sectiondef SECTIONS[] = {
    {"MIPSTART", SK_DBL, "Start", OBJ_VAR, FMT_VARDBL},
    {"SOLUTION", SK_DBL, "PStart", OBJ_VAR, FMT_VARDBL},  // Start for a MIP
    {"FINGERPRINT", SK_FINGERPRINT, nullptr, OBJ_MODEL, "hex_number"},
    {"PARTITION", SK_INT, "Partition", OBJ_VAR, FMT_VARINT},
    {"VARHINTS", SK_HINTS, "VarHintVal", OBJ_VAR, "[var_name] [float_value] [integer_value]"},
    {"BRANCHPRIORITY", SK_INT, "BranchPriority", OBJ_VAR, FMT_VARINT},
    {"POOLIGNORE", SK_INT, "PoolIgnore", OBJ_VAR, FMT_VARINT},
    {"IISLBFORCE", SK_INT, "IISLBForce", OBJ_VAR, FMT_VARINT},
    {"IISUBFORCE", SK_INT, "IISUBForce", OBJ_VAR, FMT_VARINT},
    {"IISCONSTRFORCE", SK_INT, "IISConstrForce", OBJ_CONSTR, FMT_CONINT},
    {"IISSOSFORCE", SK_INT, "IISSOSForce", OBJ_SOS, "[sos_idx] [integer_value]"},
    {"IISQCONSTRFORCE", SK_INT, "IISQConstrForce", OBJ_QCONSTR, "[qconstr_name] [integer_value]"},
    {"IISGENCONSTRFORCE", SK_INT, "IISGenConstrForce", OBJ_GENCONSTR,
     "[genconstr_idx] [integer_value]"},
    {"IISNLCONSTRFORCE", SK_NLINDEX, "IISNLConstrForce", OBJ_NLCONSTR,
     "[nlconstr_idx] [integer_value]"},
    {"LAZYCONSTRS", SK_INT, "Lazy", OBJ_CONSTR, FMT_CONINT},
    {"DSTART", SK_DBL, "DStart", OBJ_CONSTR, "[constr_name] [float_value]"},
    {"PI", SK_DBL, "DStart", OBJ_CONSTR, "[constr_name] [float_value]"},
    {"PSTART", SK_DBL, "PStart", OBJ_VAR, FMT_VARDBL},
    {"BASIS", SK_BASIS, nullptr, OBJ_MODEL, nullptr},
    {"VTAG", SK_TAGS, "VTag", OBJ_VAR, "[var_name] \"[VTag]\""},
    {"CTAG", SK_TAGS, "CTag", OBJ_CONSTR, "[constr_name] \"[CTag]\""},
    {"QCTAG", SK_TAGS, "QCTag", OBJ_QCONSTR, "[qconstr_name] \"[QCTag]\""},
    {"NLCTAG", SK_TAGS, "NLCTag", OBJ_NLCONSTR, "[nlconstr_name] \"[NLCTag]\""},
};

// One section read from the file, applied once the whole file passed.
struct parsedsection {
  const sectiondef *def = nullptr;
  // May differ from def->attr: a SOLUTION section read for a MIP holds "Start" here. Code that
  // applies the section should use this field.
  const char *attr = nullptr;
  auxrecords records;
  // Owned by the section and released by freesections. Both arrays are filled just for a BASIS
  // section of a local model; otherwise they stay null.
  int32_t *vbasis = nullptr;
  int32_t *cbasis = nullptr;
  auxbasrecords remotebasis;  // the basis records of a model held by a server, sent by name
};

using sectionlist = std::vector<parsedsection, envallocator<parsedsection>>;

// Must run before the list goes out of scope, because the basis arrays are raw pointers which
// destroying the vector would not release. It empties the list as well, so no entry is left with
// freed buffers.
void freesections(ZLVenv *env, sectionlist &list) {
  for (parsedsection &s : list) {
    auxrecordsfree(env, &s.records);
    envfree(env, s.vbasis);
    envfree(env, s.cbasis);
    s.vbasis = s.cbasis = nullptr;
  }
  list.clear();
}

// Exact, case-sensitive match, so "Basis" is not found. The result points into SECTIONS itself and
// not to a copy, which lets parsefile compare it by address.
const sectiondef *finddef(const char *name) {
  for (const sectiondef &d : SECTIONS) {
    if (std::strcmp(d.name, name) == 0) return &d;
  }
  return nullptr;
}

// Applies the index kind of nonlinear constraints: each first field is the constraint's index.
int applynlindex(ZLVmodel *model, const parsedsection &s) {
  ZLVenv *env = model->env;
  const int64_t n = s.records.count;
  // With no records there is nothing to set, and the field buffers read below are not touched.
  if (n == 0) return 0;
  auto *ind = static_cast<int *>(envmalloc(env, static_cast<size_t>(n) * sizeof(int)));
  auto *val = static_cast<int *>(envmalloc(env, static_cast<size_t>(n) * sizeof(int)));
  int rc = ind != nullptr && val != nullptr ? 0 : ZLV_ERROR_OUT_OF_MEMORY;
  int count = 0;
  // Each field buffer holds its texts back to back, each ended by a zero byte. Record k has its
  // index text in field 0 and its value text in field 1, so the two pointers have to move in step.
  const char *name = s.records.field[0].buf;
  const char *value = s.records.field[1].buf;
  // The rc test also keeps the loop from running when one of the allocations failed.
  for (int64_t k = 0; k < n && rc == 0; ++k) {
    char *end = nullptr;
    const long v = std::strtol(value, &end, 10);
    // The value has to be an integer to its last character. A bad one costs a warning and its own
    // record, not the whole file: indexes 4, 7, 9 with values "1", "x", "0" leave ind = {4, 9},
    // val = {1, 0} and count = 2.
    if (end != value && *end == '\0') {
      ind[count] = static_cast<int>(std::strtol(name, nullptr, 10));
      val[count++] = static_cast<int>(v);
    } else {
      logmsg(env, "Warning: %s attribute must be integral - ignoring value '%s' for '%s'\n", s.attr,
             value, name);
    }
    // Runs for skipped records too; otherwise the next index would be paired with the wrong value.
    name += std::strlen(name) + 1;
    value += std::strlen(value) + 1;
  }
  if (rc == 0 && count > 0) rc = ZLVsetintattrlist(model, s.attr, count, ind, val);
  envfree(env, ind);
  envfree(env, val);
  return rc;
}

// Called once the whole file has parsed. Each case hands the collected records to the setter for
// its kind; s.attr, not the table's attribute, names the target.
int applysection(ZLVmodel *model, parsedsection &s) {
  switch (s.def->kind) {
    case SK_DBL:
      return auxapplydbl(model, s.attr, s.def->objkind, &s.records);
    case SK_INT:
      return auxapplyint(model, s.attr, s.def->objkind, &s.records);
    case SK_HINTS:
      return auxapplyhints(model, &s.records);
    case SK_TAGS:
      return auxapplystr(model, s.attr, s.def->objkind, &s.records);
    case SK_NLINDEX:
      return applynlindex(model, s);
    case SK_BASIS: {
      // For a model held by a server, parsefile filled remotebasis and left vbasis and cbasis
      // null, so this test must agree with the one made while parsing.
      if (model->remotenum > 0) return auxsendbasremote(model, s.remotebasis);
      const mdldata *d = model->data;
      // The arrays cover every variable and every constraint, so the basis is set whole from index
      // 0. The constraint part is tried only if the variable part was accepted.
      int rc = ZLVsetintattrarray(model, "VBasis", 0, d->numvars, s.vbasis);
      if (rc == 0) rc = ZLVsetintattrarray(model, "CBasis", 0, d->numconstrs, s.cbasis);
      return rc;
    }
    // Fingerprint sections end here in theory only: parsefile handles them itself and does not add
    // them to the list.
    default:
      return 0;
  }
}

// Reads every section of the file into list; the fingerprint goes to *fingerprint.
int parsefile(ZLVmodel *model, FILE *file, const char *path, auxtokline *reader, sectionlist &list,
              bool *hasfingerprint, uint32_t *fingerprint) {
  // Nothing in the model's attributes is set here; the sections are only gathered, so a malformed
  // line near the end leaves the model's data as it was.
  ZLVenv *env = model->env;
  int rc = auxnexttokens(env, reader, file, 0);
  if (rc != 0) return rc;
  char *end = nullptr;
  // The comma expression runs strtol first so that end is set before it is tested. A version with
  // trailing characters, such as "110002b", does not count as a header.
  if (reader->ntok == 2 && std::strcmp(reader->tok[0], "ZLV_ATTR_FILE_VERSION") == 0 &&
      (std::strtol(reader->tok[1], &end, 10), end != reader->tok[1] && *end == '\0')) {
    // Base 10 is needed because a one-digit major version is written with a leading zero: "080909"
    // has to be read as 80909, not as octal.
    const long version = std::strtol(reader->tok[1], nullptr, 10);
    if (version < VERSION_MIN || version > VERSION_MAX) {
      setmodelerror(model, ZLV_ERROR_FILE_READ, 0, "Version %s of attribute file unsupported",
                    reader->tok[1]);
      return ZLV_ERROR_FILE_READ;
    }
    // Zero marks the line as used up. Without a header ntok is left alone, since the line just
    // read may already be the first SECTION line.
    reader->ntok = 0;
  } else {
    logmsg(env,
           "Warning: no ZLV_ATTR_FILE_VERSION header in file %s, assuming version %02d%02d%02d\n",
           path, ZLV_VERSION_MAJOR, ZLV_VERSION_MINOR, ZLV_VERSION_TECHNICAL);
  }
  // Decides below whether a SOLUTION section becomes a start vector.
  const bool mip = modelismip(model) != 0;
  for (;;) {
    rc = auxnexttokens(env, reader, file, 0);
    if (rc != 0) return rc;
    // A negative token count means the end of the file, which is the normal way out of the loop. A
    // file without sections is therefore accepted and gives an empty list.
    if (reader->ntok < 0) return 0;
    if (reader->ntok != 2 || std::strcmp(reader->tok[0], "SECTION") != 0) {
      return auxformaterror(env, ZLV_ERROR_FILE_READ, reader, "SECTION [section_name]");
    }
    const sectiondef *def = finddef(reader->tok[1]);
    if (def == nullptr) {
      setmodelerror(model, ZLV_ERROR_FILE_READ, 0, "Unrecognized SECTION type `%.400s`",
                    reader->tok[1]);
      return ZLV_ERROR_FILE_READ;
    }
    reader->ntok = 0;
    // The fingerprint is a single line and goes to the caller's variables, not to the list. If the
    // section occurs twice, the later value wins.
    if (def->kind == SK_FINGERPRINT) {
      rc = auxnexttokens(env, reader, file, 0);
      if (rc != 0) return rc;
      unsigned value = 0;
      char extra = 0;
      // The %c catches anything after the number, so exactly one conversion means a clean match.
      // "0x12" gives 18, while "0x1234abcd9" fills the eight digits, puts the 9 into extra,
      // returns 2 and is refused.
      if (reader->ntok != 1 || std::sscanf(reader->tok[0], "0x%08x%c", &value, &extra) != 1) {
        return auxformaterror(env, ZLV_ERROR_FILE_READ, reader, def->format);
      }
      reader->ntok = 0;
      *hasfingerprint = true;
      *fingerprint = value;
      continue;
    }
    // The entry joins the list before its data is read, so that what a failing read has already
    // stored is still found by freesections. The reference s holds only until the next
    // emplace_back, which may move the entries.
    list.emplace_back();
    parsedsection &s = list.back();
    s.def = def;
    // For a MIP, SOLUTION values are applied as "Start"; for a continuous model they keep the
    // table's "PStart".
    s.attr = def == &SECTIONS[1] && mip ? "Start" : def->attr;
    if (def->kind == SK_BASIS && model->remotenum > 0) {
      // The stub holds no names or bounds: the records go to the server by name.
      rc = auxcollectbasremote(model, file, &s.remotebasis, &reader->lineno);
    } else if (def->kind == SK_BASIS) {
      const mdldata *d = model->data;
      // The extra element keeps the size above zero for a model without variables; the same goes
      // for the constraints below.
      s.vbasis = static_cast<int32_t *>(
          envmalloc(env, (static_cast<size_t>(d->numvars) + 1) * sizeof(int32_t)));
      s.cbasis = static_cast<int32_t *>(
          envmalloc(env, (static_cast<size_t>(d->numconstrs) + 1) * sizeof(int32_t)));
      if (s.vbasis == nullptr || s.cbasis == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      rc = auxreadbasrecords(model, file, s.vbasis, s.cbasis, &reader->lineno);
    } else if (def->kind == SK_TAGS) {
      // Tags are scanned with a limit of two tokens because a quoted tag may contain spaces, which
      // a full split would tear apart.
      rc = auxreadrecords(model, file, reader, s.attr, def->objkind, def->format, 2, 2, true,
                          &s.records);
      // A section line met with the limited scan gets all its tokens.
      if (rc == 0 && reader->ntok > 0) rc = auxtokenize(env, reader, 0);
      // Turns the raw second fields into the tag texts, so it has to come after all records of the
      // section are read.
      if (rc == 0) rc = auxtagtexts(env, &s.records, def->format);
    } else {
      // Hint lines carry a name, a value and a priority; the other kinds handled here carry a name
      // or index and one value.
      const int tokens = def->kind == SK_HINTS ? 3 : 2;
      rc = auxreadrecords(model, file, reader, s.attr, def->objkind, def->format, tokens, 0, true,
                          &s.records);
      if (rc == 0) rc = auxcheckindexes(env, &s.records, def->objkind);
    }
    if (rc != 0) return rc;
  }
}

// Works in three steps: parse everything, check the fingerprint if the parameter asks for it, then
// apply. The order means that neither a malformed file nor a wrong fingerprint gets as far as
// changing attributes.
int readattr(ZLVmodel *model, FILE *file, const char *path) {
  ZLVenv *env = model->env;
  // Zeroed, so ntok starts at 0 with no line pending and the line count starts at 0.
  auto *reader = static_cast<auxtokline *>(envcalloc(env, 1, sizeof(auxtokline)));
  if (reader == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = 0;
  try {
    sectionlist list{envallocator<parsedsection>(env)};
    bool hasfingerprint = false;
    uint32_t fingerprint = 0;
    rc = parsefile(model, file, path, reader, list, &hasfingerprint, &fingerprint);
    if (rc == 0 && env->par[P_ZELV_PAR_STRICTATTRFILE].i == 1) {
      if (!hasfingerprint) {
        setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0, "Attribute file lacks fingerprint");
        rc = ZLV_ERROR_INVALID_ARGUMENT;
      } else {
        // Pending changes are brought in first, so the fingerprint compared is that of the model
        // as the caller has built it.
        rc = recmodelupdate(model);
        if (rc == 0) rc = mdlupdate(model);
        int mine = 0;
        if (rc == 0) rc = ZLVgetintattr(model, "Fingerprint", &mine);
        // The attribute is a signed int while the file holds unsigned hex, so the comparison is
        // made on the unsigned form: an attribute of -2 matches 0xfffffffe.
        if (rc == 0 && static_cast<uint32_t>(mine) == fingerprint) {
          logmsg(env, "Fingerprint check OK\n");
        } else if (rc == 0) {
          setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0,
                        "Attribute file fingerprint 0x%08x and model fingerprint 0x%08x mismatch",
                        fingerprint, static_cast<uint32_t>(mine));
          rc = ZLV_ERROR_INVALID_ARGUMENT;
        }
      }
    }
    // The whole file was well formed: its sections are applied in file order.
    for (size_t k = 0; rc == 0 && k < list.size(); ++k) rc = applysection(model, list[k]);
    // Reached after a parse, check or apply error as well, since those come back as codes and not
    // as exceptions.
    freesections(env, list);
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  envfree(env, reader);
  return rc;
}

// Names of nonlinear constraints for the tag section: the name with ':' and ' ' replaced, or
// "NLC%d".
void nlname(ZLVmodel *model, int k, char *buffer) {
  // The buffer must have room for MDL_NAMEBUFSIZE characters; a longer name is cut to fit.
  char **names = nlstorenamesget(model->data->nl);
  if (names != nullptr && names[k] != nullptr && names[k][0] != '\0') {
    std::snprintf(buffer, MDL_NAMEBUFSIZE, "%s", names[k]);
    // A space would split the name into two tokens when the line is read back. The change is one
    // way: "a b" and "a_b" both come out as "a_b".
    for (char *p = buffer; *p != '\0'; ++p) {
      if (*p == ':' || *p == ' ') *p = '_';
    }
  } else {
    std::snprintf(buffer, MDL_NAMEBUFSIZE, "NLC%d", k);
  }
}

// Escaping keeps a quote or line break inside the tag from ending the quoted text or the line. The
// length is measured first: the three characters a"b become four, so five bytes are allocated with
// the terminator.
int writetag(ZLVenv *env, fileout *out, const char *name, const char *tag) {
  const size_t len = jsonescapedlen(tag);
  auto *escaped = static_cast<char *>(envmalloc(env, len + 1));
  if (escaped == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  jsonescape(tag, escaped);
  fileoutprintf(out, "%s \"%s\"\n", name, escaped);
  envfree(env, escaped);
  return 0;
}

// One tag section: the header before the first non-empty tag.
int writetags(ZLVmodel *model, fileout *out, const char *section, char **tags, int32_t count,
              int (*namer)(ZLVmodel *, int, char *)) {
  if (tags == nullptr) return 0;
  bool header = false;
  char name[MDL_NAMEBUFSIZE];
  for (int32_t k = 0; k < count && out->failed == 0; ++k) {
    // Null and empty tags get no line, and if all of them are such, the section header is not
    // written either.
    if (tags[k] == nullptr || tags[k][0] == '\0') continue;
    if (!header) {
      fileoutprintf(out, "SECTION %s\n", section);
      header = true;
    }
    namer(model, k, name);
    const int rc = writetag(model->env, out, name, tags[k]);
    if (rc != 0) return rc;
  }
  return 0;
}

int nlnamer(ZLVmodel *model, int k, char *buffer) {
  nlname(model, k, buffer);
  return 0;
}

// A section of an integer array by name: lines for the entries other than skip.
void writeints(ZLVmodel *model, fileout *out, const char *section, const int32_t *values,
               int32_t count, int32_t skip, int (*namer)(ZLVmodel *, int, char *)) {
  // A null array means the attribute was not set, and the section is left out. An array that
  // exists gets its header even if every entry equals skip.
  if (values == nullptr) return;
  fileoutprintf(out, "SECTION %s\n", section);
  char name[MDL_NAMEBUFSIZE];
  for (int32_t k = 0; k < count && out->failed == 0; ++k) {
    if (values[k] == skip) continue;
    // Without a namer the object is identified by its index: values {-1, 1, 0} with skip -1 give
    // the lines "1 1" and "2 0".
    if (namer != nullptr) {
      namer(model, k, name);
      fileoutprintf(out, "%s %d\n", name, values[k]);
    } else {
      fileoutprintf(out, "%d %d\n", k, values[k]);
    }
  }
}

int writedoubles(ZLVmodel *model, fileout *out, const char *section, const double *values,
                 int32_t count, int (*namer)(ZLVmodel *, int, char *)) {
  fileoutprintf(out, "SECTION %s\n", section);
  char name[MDL_NAMEBUFSIZE];
  char number[64];
  for (int32_t k = 0; k < count && out->failed == 0; ++k) {
    // This value stands for an entry without data; writeattrbody relies on it when it fills its
    // work array beforehand.
    if (values[k] == 1e101) continue;
    namer(model, k, name);
    fmtnumber(number, values[k]);
    fileoutprintf(out, "%s %s\n", name, number);
  }
  return 0;
}

// Writes the sections in a fixed order, each only if the model has the data. Print calls are not
// checked one by one: loops stop on out->failed, and the end of the function turns it into an
// error code.
int writeattrbody(ZLVmodel *model, fileout *out) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  int fingerprint = 0;
  int rc = ZLVgetintattr(model, "Fingerprint", &fingerprint);
  if (rc != 0) return rc;
  const char *modelname =
      d->modelname != nullptr && d->modelname[0] != '\0' ? d->modelname : "[noname]";
  fileoutprintf(out, "# Attribute file for model %s\n", modelname);
  fileoutprintf(out, "ZLV_ATTR_FILE_VERSION %02d%02d%02d\n", ZLV_VERSION_MAJOR, ZLV_VERSION_MINOR,
                ZLV_VERSION_TECHNICAL);
  fileoutprintf(out, "SECTION FINGERPRINT\n0x%08x\n", static_cast<uint32_t>(fingerprint));

  int solcount = 0;
  // A failed query counts as no solutions, so the rest of the file is still written.
  if (ZLVgetintattr(model, "SolCount", &solcount) != 0) solcount = 0;
  const bool primal = lphassol(model, LPSOL_PRIMAL) != 0;
  const bool dual = lphassol(model, LPSOL_DUAL) != 0;
  std::vector<double, envallocator<double>> work{envallocator<double>(env)};
  if (primal || dual || solcount > 0) {
    fileoutprintf(out, "SECTION SOLUTION\n");
    rc = auxwritesolvals(model, out, 0);
    if (rc != 0) return rc;
    // Duals are written for purely linear continuous models with a dual solution and at least one
    // constraint. If the values cannot be fetched, the section is dropped without failing the
    // write, and since the header comes from writedoubles, none is left behind.
    if (modelismip(model) == 0 && modelisqp(model) == 0 && dual && m > 0) {
      work.assign(static_cast<size_t>(m), 0.0);
      if (ZLVgetdblattrarray(model, "Pi", 0, m, work.data()) == 0) {
        writedoubles(model, out, "PI", work.data(), m, mdlrowname);
      }
    }
  }
  if (model->numstart > 0 && model->starts != nullptr) {
    // Each stored start gets a MIPSTART section of its own, so two starts give two sections, which
    // the reader keeps as separate list entries and applies in this order.
    for (int32_t s = 0; s < model->numstart && out->failed == 0; ++s) {
      if (model->starts[s] == nullptr) continue;
      fileoutprintf(out, "SECTION MIPSTART\n# MIP start\n");
      char name[MDL_NAMEBUFSIZE];
      char number[64];
      for (int32_t j = 0; j < n && out->failed == 0; ++j) {
        const double v = model->starts[s][j];
        if (v >= 1e101) continue;
        mdlcolname(model, j, name);
        fmtnumber(number, v);
        fileoutprintf(out, "%s %s\n", name, number);
      }
    }
  }
  if (model->partition != nullptr) {
    writeints(model, out, "PARTITION", model->partition, n, -1, mdlcolname);
  }
  if (model->varhintval != nullptr) {
    fileoutprintf(out, "SECTION VARHINTS\n");
    rc = auxwritehintsbody(model, out);
    if (rc != 0) return rc;
  }
  if (model->branchpriority != nullptr) {
    fileoutprintf(out, "SECTION BRANCHPRIORITY\n");
    rc = auxwritepriobody(model, out);
    if (rc != 0) return rc;
  }
  // The skip value differs by attribute: 0 for POOLIGNORE and LAZYCONSTRS, -1 for the IIS force
  // arrays, where 0 is a setting in its own right and must be written.
  writeints(model, out, "POOLIGNORE", model->poolignore, n, 0, mdlcolname);
  writeints(model, out, "IISLBFORCE", model->iislbforce, n, -1, mdlcolname);
  writeints(model, out, "IISUBFORCE", model->iisubforce, n, -1, mdlcolname);
  writeints(model, out, "IISCONSTRFORCE", model->iisconstrforce, m, -1, mdlrowname);
  // SOS, general and nonlinear constraints are written by index, matching the "_idx" formats in
  // SECTIONS, hence the null namer.
  writeints(model, out, "IISSOSFORCE", model->iissosforce, d->numsos, -1, nullptr);
  writeints(model, out, "IISQCONSTRFORCE", model->iisqconstrforce, d->numqconstrs, -1, mdlqcname);
  writeints(model, out, "IISGENCONSTRFORCE", model->iisgenconstrforce, d->numgenconstrs, -1,
            nullptr);
  writeints(model, out, "IISNLCONSTRFORCE", model->iisnlconstrforce, nlnumconstrs(model), -1,
            nullptr);
  writeints(model, out, "LAZYCONSTRS", model->lazy, m, 0, mdlrowname);
  if (n > 0 && m > 0) {
    // One block holds both parts: variables first, constraints from position n. With n = 3 and m =
    // 2 the constraint statuses are at 3 and 4. If no basis can be had, the section is simply left
    // out.
    std::vector<int32_t, envallocator<int32_t>> basis(static_cast<size_t>(n + m), 0,
                                                      envallocator<int32_t>(env));
    if (lpgetbasis(model, basis.data(), basis.data() + n) == 0) {
      fileoutprintf(out, "SECTION BASIS\n");
      rc = auxwritebasbody(model, out, basis.data(), basis.data() + n);
      if (rc != 0) return rc;
    }
  }
  if (nlstartfull(model) != 0) {
    // Sized for either vector, since the same buffer serves PStart and then DStart. The fill is
    // the value writedoubles skips, so an entry left unset produces no line.
    work.assign(static_cast<size_t>(n + m) + 1, 1e101);
    if (ZLVgetdblattrarray(model, "PStart", 0, n, work.data()) == 0) {
      writedoubles(model, out, "PSTART", work.data(), n, mdlcolname);
    }
    if (m > 0 && ZLVgetdblattrarray(model, "DStart", 0, m, work.data()) == 0) {
      writedoubles(model, out, "DSTART", work.data(), m, mdlrowname);
    }
  }
  rc = writetags(model, out, "VTAG", d->vtag, n, mdlcolname);
  if (rc == 0) rc = writetags(model, out, "CTAG", d->ctag, m, mdlrowname);
  if (rc == 0) rc = writetags(model, out, "QCTAG", d->qctag, d->numqconstrs, mdlqcname);
  // The tags and names of nonlinear constraints live in the nonlinear store, so without one there
  // is nothing to look up.
  if (rc == 0 && d->nl != nullptr) {
    rc = writetags(model, out, "NLCTAG", nlstoretags(d->nl), nlnumconstrs(model), nlnamer);
  }
  // An earlier error code is kept; a failed output becomes an error only if nothing else went
  // wrong.
  if (rc == 0 && out->failed != 0) rc = ZLV_ERROR_FILE_WRITE;
  return rc;
}

}  // namespace

// Opens the file, passes it to readattr and closes it. StartNumber is set to -1 for the duration
// of the read, and the caller's value is put back on success and on failure, so a new early return
// would have to restore it too.
int auxreadattr(ZLVmodel *model, const char *path) {
  ZLVenv *env = model->env;
  int32_t &startnumber = env->par[P_StartNumber].i;
  const int32_t savedstart = startnumber;
  startnumber = -1;
  char message[FILE_MSGBUFLEN];
  int kind = 'f';
  int rc = 0;
  FILE *file = fileopen(path, "r", &kind, message);
  if (file == nullptr) {
    if (message[0] != '\0') {
      setmodelerror(model, ZLV_ERROR_FILE_READ, 0, "%s", message);
    } else {
      setmodelerror(model, ZLV_ERROR_FILE_READ, 0, "Unable to open file '%s' for input", path);
    }
    rc = ZLV_ERROR_FILE_READ;
  } else {
    rc = readattr(model, file, path);
    // The file is closed whatever the read returned, but a close error is reported only if the
    // read itself succeeded.
    if (fileclosemsg(file, kind, 1, nullptr) != 0 && rc == 0) rc = ZLV_ERROR_FILE_READ;
  }
  if (rc != 0) setmodelerror(model, rc, 0, "Problem reading problem attribute");
  startnumber = savedstart;
  return rc;
}

// Once the output is open, each path ends it exactly once: fileoutabandon after an error,
// fileoutclose after success. The close result counts too, because a write can still fail at that
// point.
int auxwriteattr(ZLVmodel *model, const char *path, int *opened) {
  fileout *out = auxopenoutput(model, path, opened, "Unable to open file '%s' for output",
                               ZLV_ERROR_INVALID_ARGUMENT);
  if (out == nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
  int rc;
  {
    // The inner block ends the name scope before the output is closed or abandoned; the names have
    // to be available while the body is written.
    auxnamescope names(model, true, true, "write", "attributes file");
    rc = names.rc();
    if (rc == 0) {
      try {
        rc = writeattrbody(model, out);
      } catch (const std::bad_alloc &) {
        rc = ZLV_ERROR_OUT_OF_MEMORY;
      }
    }
  }
  if (rc != 0) {
    fileoutabandon(model->env, out);
    return rc;
  }
  return fileoutclose(model->env, out) != 0 ? ZLV_ERROR_FILE_WRITE : 0;
}

}  // namespace zelvon
