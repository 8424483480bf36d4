// The LP writer: a model (or its dual) as an LP file, through the output stream. Values are read
// back through the query functions, which give the model as the user stated it.
#include "io/lpfile/lpfwrite.h"

#include <strings.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "features/multiobj/multiobj.h"
#include "io/io.h"
#include "io/lpfile/lpformat.h"
#include "model/model.h"
#include "nonlinear/genconstr/gcstore.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/expr/nlstore.h"
#include "runtime/dfltab.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Bounds at or beyond this size count as infinite: 1e30 and 1e100 are both written as no upper
// bound, while 9e29 is written as a number.
constexpr double kInf = 1e30;
// Objective constants, and coefficients of objectives after the first, count as zero up to this
// magnitude. The test is on the absolute value, so small but real numbers such as 1e-50 are still
// written.
constexpr double kTiny = 1e-100;

// Work arrays draw on the environment's counting allocator. Growth that fails throws
// std::bad_alloc, which lpfwrite catches around lpfwritebody and turns into code 10001.
template <class T>
using wvec = std::vector<T, envallocator<T>>;

// True when the name would end the token early or be read as something else.
int nameclash(const char *name) {
  // Returns 1 for a name that must not be written and 0 for a usable one, the reverse of
  // lpfnamewritable.
  if (!lpfnamewritable(name)) return 1;
  char c = name[0];
  // Looks at the first character alone: "+x" is refused here, "x+y" passes this test and is left
  // to the checks around it.
  if (c == '+' || c == '-' || c == '<' || c == '=' || c == '>' || c == '[' || c == ']') return 1;
  for (int k = 0; k < LPF_NUMKEYWORDS; ++k) {
    // The whole name has to match a separator, in any letter case; a name that merely contains one
    // passes.
    if (strcasecmp(name, SEPARATORS[k]) == 0) return 1;
  }
  // A number reads as a number (an objective constant), "__pwl(" marks a piecewise term.
  double value = 0.0;
  if (lpfnumber(name, &value) || std::strncmp(name, "__pwl(", 6) == 0) return 1;
  return 0;
}

}  // namespace

// Keeps the first error: a later code does not replace one already held. Passing 0 leaves rc as it
// is and returns it, so "if (w.fail(call) != 0) return" both records a failed call and stops on an
// earlier error.
int lpfwriter::fail(int code) {
  if (rc == 0) rc = code;
  return rc;
}

// Sets the environment's message and records 10003. The return value is w.rc, so it is an older
// code if one was held already.
int lpfwriter::badname(const char *name) {
  seterror(env, 10003, 1, "Name '%s' cannot be written to an LP file", name);
  return fail(10003);
}

// Fetches the name of variable j into buf, which the callers size as MDL_NAMEBUFSIZE + 8. A name
// that clashes is an error here, not replaced: substitution by default names has to happen
// earlier, in choosenames, for all variables at once, or the same file would mix both kinds.
int lpfwriter::colname(int j, char *buf) {
  int code = mdlcolname(model, j, buf);
  if (code != 0) return fail(code);
  if (nameclash(buf)) return badname(buf);
  return 0;
}

// The same contract as colname, for linear row i: 0 with the name in buf, or the error held in rc.
int lpfwriter::rowname(int i, char *buf) {
  int code = mdlrowname(model, i, buf);
  if (code != 0) return fail(code);
  if (nameclash(buf)) return badname(buf);
  return 0;
}

// Formats and writes text without touching col. A caller that goes on with wrap or term after put
// has to set col itself, as writerow does after its label; otherwise the line breaks fall in the
// wrong places.
void lpfwriter::put(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  char text[4096];
  // vsnprintf returns the length the full text needs, even when it cut the text to fit. A result
  // of 4096 or more therefore means the fixed buffer is too small, since one byte goes to the
  // terminating NUL, and the text is formatted again into a buffer of n + 1 bytes.
  int n = std::vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  if (n >= static_cast<int>(sizeof(text))) {
    std::vector<char> big(static_cast<size_t>(n) + 1);
    // The first vsnprintf has used up the argument list, so it must be started afresh before the
    // second pass.
    va_start(ap, format);
    std::vsnprintf(big.data(), big.size(), format, ap);
    va_end(ap);
    fileoutprintf(out, "%s", big.data());
    return;
  }
  // The finished text goes out as an argument of "%s"; a percent sign inside a name would
  // otherwise be taken for a conversion.
  fileoutprintf(out, "%s", text);
}

// Writes one piece of text, moving to a new line first if the piece would end beyond column 75. At
// column 70 a piece of 5 characters still fits (75), while one of 6 starts a new line and leaves
// col at 2 + 6 = 8. Breaks fall between pieces, so whatever must stay together has to arrive in
// one call.
void lpfputwrap(fileout *stream, const char *text, lpfwriter *w) {
  int len = static_cast<int>(std::strlen(text));
  // Without the test for col > 2, a piece too long for any line would be preceded by a pointless
  // break even at the start of a line. Such a piece is written whole and runs over the limit.
  if (w->col > 2 && w->col + len > 75) {
    fileoutprintf(stream, "\n  ");
    w->col = 2;
  }
  fileoutprintf(stream, "%s", text);
  w->col += len;
}

// Formats a piece and hands it to lpfputwrap, which keeps col up to date. A piece that ends in a
// line break still adds its length to col, so callers set col to 0 after it.
void lpfwriter::wrap(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  char text[1200];
  std::vsnprintf(text, sizeof(text), format, ap);
  va_end(ap);
  lpfputwrap(out, text, this);
}

// Writes sign, magnitude and name as a single piece, so no line break can separate them. Empty
// parts are left out with their blank: "-", "2", "x" give " - 2 x", an empty sign gives " 2 x",
// and two empty parts give " x".
void lpfwriter::term(const char *sign, const char *mag, const char *name) {
  if (*sign && *mag) {
    wrap(" %s %s %s", sign, mag, name);
  } else if (*sign || *mag) {
    wrap(" %s %s", *sign ? sign : mag, name);
  } else {
    wrap(" %s", name);
  }
}

namespace {

// Any sense other than '<' and '>' is written as an equality.
const char *sensetext(char s) { return s == '<' ? "<=" : (s == '>' ? ">=" : "="); }

// Holds the model's name array pointers while a write hides them. Nothing is copied and nothing is
// owned: the arrays stay the model's, and must go back through namerestore before lpfwrite
// returns.
struct lpfsaved {
  mdldata *data = nullptr;
  char **varname = nullptr;
  char **constrname = nullptr;
  char **qcname = nullptr;
  char **bilinname = nullptr;
};

void namesave(lpfsaved &s, mdldata *d) {
  s.data = d;
  s.varname = d->varname;
  s.constrname = d->constrname;
  s.qcname = d->qcname;
  s.bilinname = d->bilinname;
}

// Has to run on each way out of lpfwrite once names may have been hidden; a pointer left null
// would cost the model its names after the write.
void namerestore(const lpfsaved &s) {
  s.data->varname = s.varname;
  s.data->constrname = s.constrname;
  s.data->qcname = s.qcname;
  s.data->bilinname = s.bilinname;
}

// Whether every name of a kind, as the name getter gives it, reads back as that name: a name
// the format cannot hold would end its token early, be read as a keyword or a number, or merge
// with another object.
template <typename Getter>
bool allwritable(ZLVmodel *model, int count, Getter get) {
  char name[MDL_NAMEBUFSIZE + 8];
  for (int k = 0; k < count; ++k) {
    // A getter that fails counts as an unwritable name, so the kind falls back to default names
    // instead of ending the write. With count 0 the answer is true.
    if (get(model, k, name) != 0 || nameclash(name)) return false;
  }
  return true;
}

// Outside generic names, the kinds whose names cannot all be written (or that the name check
// dropped: missing, malformed or repeated names) are written with default names for this write,
// with a warning for each; the saved arrays come back at the end of the write.
void choosenames(ZLVmodel *model, const lpfsaved &saved) {
  mdldata *d = model->data;
  ZLVenv *env = model->env;
  // Two conditions make a kind fall back: the model had names of this kind when the write began,
  // and the name check has since cleared the array or at least one name clashes. A model without
  // names of its own thus gets no warning.
  const bool vars = saved.varname != nullptr &&
                    (d->varname == nullptr || !allwritable(model, d->numvars, mdlcolname));
  const bool cons = saved.constrname != nullptr &&
                    (d->constrname == nullptr || !allwritable(model, d->numconstrs, mdlrowname));
  const bool qcs = saved.qcname != nullptr && d->numqconstrs > 0 &&
                   (d->qcname == nullptr || !allwritable(model, d->numqconstrs, mdlqcname));
  const bool bils = saved.bilinname != nullptr && d->numbilinear > 0 &&
                    (d->bilinname == nullptr || !allwritable(model, d->numbilinear, mdlbilinname));
  // The four decisions above must be made before this call, because they read the pointers that
  // the name check may have set to null. Restoring first brings back any such array, after which
  // only the kinds chosen here are cleared again.
  namerestore(saved);
  if (vars) {
    logmsg(env, "Warning: to let Zelvon read it back, use rlp format\n");
    logmsg(env, "Warning: default variable names used to write lp file\n");
    d->varname = nullptr;
  }
  if (cons) {
    logmsg(env, "Warning: default constraint names used to write lp file\n");
    d->constrname = nullptr;
  }
  if (qcs) {
    logmsg(env, "Warning: default Q constraint names used to write lp file\n");
    d->qcname = nullptr;
  }
  if (bils) {
    logmsg(env, "Warning: default bilinear constraint names used to write lp file\n");
    d->bilinname = nullptr;
  }
  // General constraints: their current names, as the labels write them.
  if (d->numgenconstrs > 0) {
    // One pointer per general constraint, filled in a single call; the names themselves are not
    // copied into this array.
    wvec<char *> names(d->numgenconstrs, nullptr, envallocator<char *>(env));
    gcgetname(model, 0, d->numgenconstrs, names.data());
    bool gcs = false;
    for (char *name : names) {
      // An unnamed constraint is no clash: lpfgclabel labels it "gen" with its index.
      if (name == nullptr || name[0] == '\0') continue;
      char label[MDL_NAMEBUFSIZE + 8];
      // Applies the replacement that lpfgclabel makes when writing, so the test judges the text
      // that will stand in the file: "a b:c" is tested as "a_b_c". The two places have to be
      // changed together.
      std::snprintf(label, MDL_NAMEBUFSIZE, "%s", name);
      for (char *p = label; *p; ++p) {
        if (*p == ':' || *p == ' ') *p = '_';
      }
      gcs = gcs || nameclash(label);
    }
    if (gcs) {
      logmsg(env, "Warning: default general constraint names used to write lp file\n");
      // Switches off the names of all general constraints, even if just one clashes; lpfwrite
      // turns them on again with gcnamesrestore.
      gcnamesoff(model);
    }
  }
}

// Generic names: the file name ends in ".rlp", also behind one compression suffix.
int wantsgeneric(const char *filename) {
  size_t n = std::strlen(filename);
  static const char *const kComp[] = {".bz2", ".zip", ".7z", ".gz", ".rar", ".xz"};
  for (const char *c : kComp) {
    size_t m = std::strlen(c);
    if (n >= m && std::strcmp(filename + n - m, c) == 0) {
      n -= m;
      break;
    }
  }
  return n >= 4 && strncasecmp(filename + n - 4, ".rlp", 4) == 0;
}

// The linear terms of a statement: sign text by the value's sign, no "+" before the first.
int writeterms(lpfwriter &w, int n, const int *ind, const double *val, int first) {
  char name[MDL_NAMEBUFSIZE + 8];
  char mag[128];
  for (int k = 0; k < n; ++k) {
    if (w.colname(ind[k], name) != 0) return w.rc;
    lpfnumtext(mag, 0, std::fabs(val[k]));
    const char *sign = val[k] > 0 ? "+" : "-";
    if (first && val[k] > 0) sign = "";
    w.term(sign, mag, name);
    first = 0;
  }
  return 0;
}

// Quadratic terms with their values as given; returns the written count via first.
int writeqterms(lpfwriter &w, int n, const int *qr, const int *qc, const double *qv, int first) {
  char a[MDL_NAMEBUFSIZE + 8];
  char b[MDL_NAMEBUFSIZE + 8];
  char mag[128];
  char text[2 * MDL_NAMEBUFSIZE + 64];
  for (int k = 0; k < n; ++k) {
    if (w.colname(qr[k], a) != 0) return w.rc;
    // A product of a variable with itself is written as a square, "x ^2", and needs the name once;
    // other products are "x * y".
    if (qr[k] == qc[k]) {
      std::snprintf(text, sizeof(text), "%s ^2", a);
    } else {
      if (w.colname(qc[k], b) != 0) return w.rc;
      std::snprintf(text, sizeof(text), "%s * %s", a, b);
    }
    lpfnumtext(mag, 0, std::fabs(qv[k]));
    const char *sign = qv[k] > 0 ? "+" : "-";
    if (first && qv[k] > 0) sign = "";
    w.term(sign, mag, text);
    first = 0;
  }
  return 0;
}

// Ends a constraint statement. The line break is part of the piece, so col goes back to 0 for the
// next statement.
void writesenserhs(lpfwriter &w, char sense, double rhs) {
  char num[128];
  lpfnumtext(num, 1, rhs);
  w.wrap(" %s %s\n", sensetext(sense), num);
  w.col = 0;
}

// The model's linear data as the query functions return it, fetched once and then read by all the
// section writers. Rows are stored one after another: the entries of row i are those from cbeg[i]
// up to, but not including, cbeg[i + 1].
struct lpfmodel {
  int n = 0, m = 0, nq = 0, nqc = 0, nsos = 0, ngc = 0, sense = 1;
  wvec<double> obj, lb, ub, rhs;
  wvec<char> vtype, csense;
  wvec<int> lazy;
  wvec<int> cbeg, cind;
  wvec<double> cval;
  explicit lpfmodel(ZLVenv *e)
      : obj(envallocator<double>(e)),
        lb(envallocator<double>(e)),
        ub(envallocator<double>(e)),
        rhs(envallocator<double>(e)),
        vtype(envallocator<char>(e)),
        csense(envallocator<char>(e)),
        lazy(envallocator<int>(e)),
        cbeg(envallocator<int>(e)),
        cind(envallocator<int>(e)),
        cval(envallocator<double>(e)) {}
};

// Fills md and returns the first error. Each step is guarded by rc == 0, so after a failure the
// remaining queries are skipped and md may be partly filled; the caller must not use it then.
int fetchmodel(ZLVmodel *model, lpfmodel &md) {
  int rc = ZLVgetintattr(model, "NumVars", &md.n);
  if (rc == 0) rc = ZLVgetintattr(model, "NumConstrs", &md.m);
  if (rc == 0) rc = ZLVgetintattr(model, "NumQNZs", &md.nq);
  if (rc == 0) rc = ZLVgetintattr(model, "NumQConstrs", &md.nqc);
  if (rc == 0) rc = ZLVgetintattr(model, "NumSOS", &md.nsos);
  if (rc == 0) rc = ZLVgetintattr(model, "NumGenConstrs", &md.ngc);
  if (rc == 0) rc = ZLVgetintattr(model, "ModelSense", &md.sense);
  if (rc != 0) return rc;
  md.obj.resize(md.n);
  md.lb.resize(md.n);
  md.ub.resize(md.n);
  md.vtype.resize(md.n);
  md.rhs.resize(md.m);
  md.csense.resize(md.m);
  // Level 0 marks an ordinary row. The array is filled here because the Lazy attribute is queried
  // just for models that have lazy data, and the section loops test the level of each row in
  // either case.
  md.lazy.assign(md.m, 0);
  if (md.n > 0) {
    rc = ZLVgetdblattrarray(model, "Obj", 0, md.n, md.obj.data());
    if (rc == 0) rc = ZLVgetdblattrarray(model, "LB", 0, md.n, md.lb.data());
    if (rc == 0) rc = ZLVgetdblattrarray(model, "UB", 0, md.n, md.ub.data());
    if (rc == 0) rc = ZLVgetcharattrarray(model, "VType", 0, md.n, md.vtype.data());
  }
  if (rc == 0 && md.m > 0) {
    rc = ZLVgetdblattrarray(model, "RHS", 0, md.m, md.rhs.data());
    if (rc == 0) rc = ZLVgetcharattrarray(model, "Sense", 0, md.m, md.csense.data());
    if (rc == 0 && model->lazy != nullptr) {
      rc = ZLVgetintattrarray(model, "Lazy", 0, md.m, md.lazy.data());
    }
    int nnz = 0;
    // The first call, with null arrays, asks for the number of entries; the second fills arrays of
    // that size. At least one element is allocated, so that a model whose rows are all empty still
    // passes real pointers and is not taken for another size query.
    if (rc == 0) rc = ZLVgetconstrs(model, &nnz, nullptr, nullptr, nullptr, 0, md.m);
    if (rc == 0) {
      md.cbeg.resize(md.m + 1);
      md.cind.resize(nnz > 0 ? nnz : 1);
      md.cval.resize(nnz > 0 ? nnz : 1);
      rc = ZLVgetconstrs(model, &nnz, md.cbeg.data(), md.cind.data(), md.cval.data(), 0, md.m);
      // Closes the last row. writerow reads cbeg[i + 1], which for i = m - 1 is this element.
      md.cbeg[md.m] = nnz;
    }
  }
  return rc;
}

int writerow(lpfwriter &w, const lpfmodel &md, int i) {
  char name[MDL_NAMEBUFSIZE + 8];
  if (w.rowname(i, name) != 0) return w.rc;
  w.put(" %s:", name);
  // The label was written by put, which does not count columns: a blank, the name and a colon make
  // the name's length plus 2.
  w.col = static_cast<int>(std::strlen(name)) + 2;
  int b = md.cbeg[i];
  int e = md.cbeg[i + 1];
  if (writeterms(w, e - b, md.cind.data() + b, md.cval.data() + b, 1) != 0) return w.rc;
  writesenserhs(w, md.csense[i], md.rhs[i]);
  return 0;
}

int writeqconstr(lpfwriter &w, int k) {
  ZLVmodel *model = w.model;
  int nl = 0, nq = 0;
  // Asks for the two sizes first, then fetches the terms into arrays of these sizes. The extra
  // element in each keeps the data pointers real when there are no linear terms.
  int rc = ZLVgetqconstr(model, k, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr);
  if (rc != 0) return w.fail(rc);
  wvec<int> li(nl + 1, 0, envallocator<int>(w.env)), qr(nq + 1, 0, envallocator<int>(w.env));
  wvec<int> qc(nq + 1, 0, envallocator<int>(w.env));
  wvec<double> lv(nl + 1, 0.0, envallocator<double>(w.env));
  wvec<double> qv(nq + 1, 0.0, envallocator<double>(w.env));
  rc = ZLVgetqconstr(model, k, &nl, li.data(), lv.data(), &nq, qr.data(), qc.data(), qv.data());
  char sense = '<';
  double rhs = 0.0;
  if (rc == 0) rc = ZLVgetcharattrelement(model, "QCSense", k, &sense);
  if (rc == 0) rc = ZLVgetdblattrelement(model, "QCRHS", k, &rhs);
  if (rc != 0) return w.fail(rc);
  char name[MDL_NAMEBUFSIZE + 8];
  rc = mdlqcname(model, k, name);
  if (rc != 0) return w.fail(rc);
  // Quadratic constraint names have no checking helper like colname, so the test is made here
  // before anything of the statement is written.
  if (nameclash(name)) return w.badname(name);
  w.put(" %s:", name);
  w.col = static_cast<int>(std::strlen(name)) + 2;
  if (writeterms(w, nl, li.data(), lv.data(), 1) != 0) return w.rc;
  // The plus sign joins the bracket to the linear terms before it; with none, the bracket opens
  // the expression. Inside it the terms start afresh, hence first = 1: "[ x ^2 - 2 x * y ]". There
  // is no "/ 2" after the bracket, so the values are the plain coefficients.
  w.wrap(nl > 0 ? " + [" : " [");
  if (writeqterms(w, nq, qr.data(), qc.data(), qv.data(), 1) != 0) return w.rc;
  w.wrap(" ]");
  writesenserhs(w, sense, rhs);
  return 0;
}

// Writes one indicator constraint in the form "label: b = 1 -> linear terms, sense, right-hand
// side". Both names are resolved before the first output, so a bad one stops the write ahead of
// this statement.
int writeindicator(lpfwriter &w, int k, const gcentry *g) {
  char name[MDL_NAMEBUFSIZE + 8];
  char bin[MDL_NAMEBUFSIZE + 8];
  if (lpfgclabel(w, k, g, name) != 0) return w.rc;
  if (w.colname(g->binvar, bin) != 0) return w.rc;
  w.put(" %s:", name);
  w.col = static_cast<int>(std::strlen(name)) + 2;
  w.put(" %s = %d ->", bin, g->binval);
  // Besides the name, the text has 8 characters: a blank, " = ", one digit and " ->".
  w.col += static_cast<int>(std::strlen(bin)) + 8;
  if (writeterms(w, g->nvars, g->ind, g->val, 1) != 0) return w.rc;
  writesenserhs(w, g->sense, g->rhs);
  return 0;
}

// Lists the variables whose type is one of the characters in types. The header waits for the first
// match, so a section without members leaves no trace in the file. Failures are left in w.rc,
// which the caller has to test after each call.
void writetypelist(lpfwriter &w, const char *header, const lpfmodel &md, const char *types) {
  char name[MDL_NAMEBUFSIZE + 8];
  int any = 0;
  for (int j = 0; j < md.n && w.rc == 0; ++j) {
    if (std::strchr(types, md.vtype[j]) == nullptr) continue;
    if (!any) {
      w.put("%s\n", header);
      w.col = 0;
      any = 1;
    }
    if (w.colname(j, name) != 0) return;
    int len = static_cast<int>(std::strlen(name));
    // Breaks before the name when it would reach column 75. A continuation line starts at column
    // 0, and each name adds its length plus the blank before it.
    if (w.col + len >= 75) {
      w.put("\n");
      w.col = 0;
    }
    w.put(" %s", name);
    w.col += len + 1;
  }
  if (any) w.put("\n");
}

}  // namespace

namespace {

// An objective or scenario name the file can carry: not empty, none of the characters that end
// or split a label.
bool labelname(const char *name) {
  // A backslash opens a comment in this format, and a colon ends a label, so neither can be part
  // of the name. Unlike an unusable variable name, a refused name here is no error: the caller
  // writes a numbered one instead.
  return name != nullptr && name[0] != '\0' && std::strpbrk(name, " :^\\\t\n\r") == nullptr;
}

// The objectives of a multi-objective model: the header, then per objective its label, priority,
// weight and tolerances and its terms (objective 0 names every variable, in index order, so the
// file reads back with the model's column order), and its constant as the term of a variable
// Constant<k> that the bounds fix at 1. The constants are handed back for the bounds.
int writemultiobj(lpfwriter &w, const lpfmodel &md, wvec<double> &cons) {
  ZLVmodel *model = w.model;
  ZLVenv *env = w.env;
  const int nobj = model->data->numobj;
  char name[MDL_NAMEBUFSIZE + 8];
  char num[128];
  w.put(md.sense == 1 ? "Minimize %s\n" : "Maximize %s\n", "multi-objectives");
  wvec<double> coef(md.n > 0 ? md.n : 1, 0.0, envallocator<double>(env));
  // The ObjN attributes refer to the objective that this environment parameter selects. The loop
  // changes it for each objective, so the user's value is kept here. Failed queries leave the
  // loops by break, not by return, in order to reach the line that puts it back.
  const int saved = env->par[P_ObjNumber].i;
  int rc = 0;
  for (int k = 0; k < nobj && rc == 0; ++k) {
    env->par[P_ObjNumber].i = k;
    int prio = 0;
    double weight = 1, abstol = 0, reltol = 0, con = 0;
    char *oname = nullptr;
    if (md.n > 0) rc = ZLVgetdblattrarray(model, "ObjN", 0, md.n, coef.data());
    if (rc == 0) rc = ZLVgetintattr(model, "ObjNPriority", &prio);
    if (rc == 0) rc = ZLVgetdblattr(model, "ObjNWeight", &weight);
    if (rc == 0) rc = ZLVgetdblattr(model, "ObjNAbsTol", &abstol);
    if (rc == 0) rc = ZLVgetdblattr(model, "ObjNRelTol", &reltol);
    if (rc == 0) rc = ZLVgetdblattr(model, "ObjNCon", &con);
    if (rc != 0) break;
    // A name that cannot be fetched is not an error; the objective is then labelled "OBJ" with its
    // index.
    if (ZLVgetstrattr(model, "ObjNName", &oname) != 0) oname = nullptr;
    if (!w.generic && labelname(oname)) {
      w.put("  %s: ", oname);
    } else {
      w.put("  OBJ%d: ", k);
    }
    w.put("Priority=%d ", prio);
    lpfnumtext(num, 1, std::fabs(weight));
    // The sign of a negative weight is put into the format and the number is written without it:
    // -2 appears as "Weight=-2".
    w.put(weight >= 0 ? "Weight=%s " : "Weight=-%s ", num);
    lpfnumtext(num, 1, std::fabs(abstol));
    w.put("AbsTol=%s ", num);
    lpfnumtext(num, 1, std::fabs(reltol));
    w.put("RelTol=%s\n", num);
    w.put("  ");
    w.col = 0;
    int first = 1;
    for (int j = 0; j < md.n; ++j) {
      // Objective 0 also writes its zero coefficients, since it sets the column order for the
      // whole file. Later objectives can leave zeros out: their variables have been named by then.
      if (k > 0 && std::fabs(coef[j]) <= kTiny) continue;
      if ((rc = w.colname(j, name)) != 0) break;
      lpfnumtext(num, 0, std::fabs(coef[j]));
      w.term(coef[j] < 0 ? "-" : (first ? "" : "+"), num, name);
      first = 0;
    }
    if (rc != 0) break;
    if (std::fabs(con) > kTiny) {
      char cname[32];
      std::snprintf(cname, sizeof cname, "Constant%d", k);
      lpfnumtext(num, 1, std::fabs(con));
      w.term(con > 0 ? "+" : "-", num, cname);
    }
    // Zero constants are stored too, so that the position in cons equals the objective's index.
    // The bounds section relies on this when it builds the name Constant<k>.
    cons.push_back(con);
    w.put("\n");
    w.col = 0;
  }
  env->par[P_ObjNumber].i = saved;
  return rc != 0 ? w.fail(rc) : w.rc;
}

// The scenarios: per scenario its name (or number), then its changes of objective coefficients,
// right-hand sides and bounds, each as stored in the scenario's row of the change tables.
int writescenarios(lpfwriter &w, const lpfmodel &md, const mdldata *d) {
  ZLVenv *env = w.env;
  char name[MDL_NAMEBUFSIZE + 8];
  char num[128];
  char num2[128];
  wvec<double> lo(md.n, envallocator<double>(env)), up(md.n, envallocator<double>(env));
  wvec<double> cobj(md.n, envallocator<double>(env)), crhs(md.m, envallocator<double>(env));
  // Spreads row k of a change table over a dense array and reports the default that marks an
  // unchanged entry. A missing table, or one without a row k, leaves the array filled with the
  // default, so the comparisons below find no change.
  auto row = [&](dfltab *t, int k, wvec<double> &dense, double *dflt) {
    *dflt = t != nullptr ? dfltabdefault(t) : 1e101;
    // Filled with the very value that is later compared, so the exact == on doubles is meant: an
    // entry left alone has the same bits as the default. A change stored with the default's own
    // value is not written.
    std::fill(dense.begin(), dense.end(), *dflt);
    if (t == nullptr || k >= t->nrows || dense.empty()) return 0;
    return dfltabrowtodense(env, t, k, dense.data());
  };
  // Infinite bounds have to be written as words; the threshold is the same 1e30 as in the base
  // model's bounds.
  auto bound = [&](char *buf, double v) {
    if (v >= kInf) {
      std::strcpy(buf, "infinity");
    } else if (v <= -kInf) {
      std::strcpy(buf, "-infinity");
    } else {
      lpfnumtext(buf, 1, v);
    }
  };
  for (int k = 0; k < d->numscenarios; ++k) {
    double dlo = 0, dup = 0, dobj = 0, drhs = 0;
    // All four rows are loaded before the scenario's heading is written, so a failed lookup does
    // not leave a heading without its changes.
    int rc = row(d->scenlb, k, lo, &dlo);
    if (rc == 0) rc = row(d->scenub, k, up, &dup);
    if (rc == 0) rc = row(d->scenobj, k, cobj, &dobj);
    if (rc == 0) rc = row(d->scenrhs, k, crhs, &drhs);
    if (rc != 0) return w.fail(rc);
    const char *sname = d->scenname != nullptr ? d->scenname[k] : nullptr;
    if (!w.generic && labelname(sname)) {
      w.put("Scenario %s\n", sname);
    } else {
      w.put("Scenario %d\n", k);
    }
    bool head = false;
    for (int j = 0; j < md.n; ++j) {
      if (cobj[j] == dobj) continue;
      // The section heading is written with the first change; a scenario that leaves the objective
      // alone has no such section. The right-hand sides and bounds below work in the same way.
      if (!head) w.put(md.sense == 1 ? "Minimize\n" : "Maximize\n");
      head = true;
      if (w.colname(j, name) != 0) return w.rc;
      lpfnumtext(num, 1, cobj[j]);
      w.put(" %s %s\n", name, num);
    }
    head = false;
    for (int i = 0; i < md.m; ++i) {
      if (crhs[i] == drhs) continue;
      if (!head) w.put("Subject To\n");
      head = true;
      if (w.rowname(i, name) != 0) return w.rc;
      lpfnumtext(num, 1, crhs[i]);
      // The row's own sense is repeated, since scenarios change the right-hand side and not the
      // sense.
      const char s = md.csense[i];
      w.put(" %s: %s %s\n", name, s == '<' ? "<=" : s == '>' ? ">=" : "=", num);
    }
    head = false;
    for (int j = 0; j < md.n; ++j) {
      // The two bounds change independently. If one is untouched, just the other is written, so
      // the statement does not claim a change of both. For example, a lower bound of 2 with the
      // upper bound at its default gives "x >= 2".
      const bool setlo = lo[j] != dlo, setup = up[j] != dup;
      if (!setlo && !setup) continue;
      if (!head) {
        w.put("Bounds\n");
        w.put("\\ Note: variable lower bounds are 0 unless specified otherwise\n");
      }
      head = true;
      if (w.colname(j, name) != 0) return w.rc;
      if (!setlo) {
        bound(num2, up[j]);
        w.put(" %s <= %s\n", name, num2);
      } else if (!setup) {
        bound(num, lo[j]);
        w.put(" %s >= %s\n", name, num);
      } else if (lo[j] <= -kInf && up[j] >= kInf) {
        w.put(" %s free\n", name);
      } else if (lo[j] == up[j]) {
        lpfnumtext(num, 1, lo[j]);
        w.put(" %s = %s\n", name, num);
      } else {
        bound(num, lo[j]);
        bound(num2, up[j]);
        w.put(" %s <= %s <= %s\n", num, name, num2);
      }
    }
  }
  return w.rc;
}

}  // namespace

// Writes the model to filename and returns 0 or an error code. The model is altered while the
// write runs, its names being hidden or replaced by defaults, and is put back before the return.
// *opened is set to 1 once the file is open, which lets a caller tell a failure before that point
// from a later one.
int lpfwrite(ZLVmodel *model, const char *filename, int *opened) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  lpfwriter w;
  w.model = model;
  w.env = env;
  lpfsaved saved;
  namesave(saved, d);
  w.generic = wantsgeneric(filename) || env->par[P_IgnoreNames].i != 0;
  int gcnamesswitched = 0;
  if (w.generic) {
    // With the arrays hidden, the name getters fall back to default names. The pointers are held
    // in saved, so nothing is lost or freed.
    d->varname = nullptr;
    d->constrname = nullptr;
    d->qcname = nullptr;
    d->bilinname = nullptr;
    gcnamesoff(model);
    nlrowhidenames(model);
    gcnamesswitched = 1;
  } else {
    // The check and the choice may switch the general-constraint names off for this write.
    gcnamesswitched = 1;
    // Must come before choosenames, which reads a name array set to null by this check as a sign
    // that the names of that kind cannot be used.
    int rc = mdlchkfilenames(model, 1, 1, 1, 1, 1);
    if (rc != 0) {
      namerestore(saved);
      gcnamesrestore(model);
      return rc;
    }
    choosenames(model, saved);
  }

  w.out = fileoutopen(nullptr, model, filename);
  if (w.out == nullptr) {
    namerestore(saved);
    if (gcnamesswitched) gcnamesrestore(model);
    // Names of nonlinear rows are hidden in the generic case alone, so they are brought back under
    // the same condition.
    if (w.generic) nlrowrestorenames(model);
    seterror(env, 10013, 1, "Unable to write to file '%s'", filename);
    return 10013;
  }
  *opened = 1;
  // Read before the stream is handed to fileoutclose, because it is needed afterwards to decide
  // whether a failed write removes the file.
  char kind = w.out->kind;

  try {
    lpfwritebody(w, d);
  } catch (const std::bad_alloc &) {
    seterror(env, 10001, 1, "Out of memory");
    w.fail(10001);
  }

  // Runs after success, after an error in w.rc and after the caught memory failure alike, since
  // lpfwritebody reports through w.rc instead of leaving this function.
  namerestore(saved);
  if (gcnamesswitched) gcnamesrestore(model);
  if (w.generic) nlrowrestorenames(model);
  int closerc = fileoutclose(env, w.out);
  // Closing can fail although all writes seemed to succeed, for instance when buffered data is
  // flushed. It counts as the result if no earlier error is held, so the first cause is the one
  // reported.
  if (closerc != 0 && w.rc == 0) {
    seterror(env, 10013, 1, "Unable to write to file '%s'", filename);
    w.rc = 10013;
  }
  // A failed write leaves no partial file behind.
  if (w.rc != 0 && (kind == 'f' || kind == 'p')) std::remove(filename);
  return w.rc;
}

// The sections of the file, in order; stops at the first error (kept in w.rc).
void lpfwritebody(lpfwriter &w, mdldata *d) {
  ZLVmodel *model = w.model;
  ZLVenv *env = w.env;
  lpfmodel md(env);
  // fail passes a 0 through, so this goes on when the fetch worked and no earlier error is held.
  if (w.fail(fetchmodel(model, md)) != 0) return;
  char name[MDL_NAMEBUFSIZE + 8];
  char num[128];
  char num2[128];

  // Header.
  // The model name stands in a comment line: any name without a line break fits.
  if (!w.generic && d->modelname != nullptr && d->modelname[0] != '\0' &&
      std::strpbrk(d->modelname, "\n\r") == nullptr) {
    w.put("\\ Model %s\n", d->modelname);
  }
  w.put("\\ LP format - for model browsing. Use MPS format to capture full model detail.\n");

  // The quadratic objective as stored (twice the coefficients) for the bracket's "/ 2".
  wvec<int> qr(md.nq + 1, 0, envallocator<int>(env)), qc(md.nq + 1, 0, envallocator<int>(env));
  wvec<double> qv(md.nq + 1, 0.0, envallocator<double>(env));
  if (md.nq > 0) {
    int nq = 0;
    if (w.fail(ZLVgetq(model, &nq, qr.data(), qc.data(), qv.data())) != 0) return;
    // The bracket of the objective is divided by 2 in the file: a coefficient of 3 on x * y is
    // doubled to 6, and "[ 6 x * y ] / 2" gives 3 again.
    for (int k = 0; k < nq; ++k) qv[k] *= 2.0;
  }

  // Objective.
  const bool multi = mobjismulti(model) != 0 && d->numobj > 0;
  wvec<double> objcons{envallocator<double>(env)};
  if (multi) {
    if (writemultiobj(w, md, objcons) != 0) return;
  } else {
    w.put(md.sense == 1 ? "Minimize\n" : "Maximize\n");
    w.put(" ");
  }
  w.col = 0;
  int first = 1;
  int haspwl = d->numpwlobjvars > 0 && d->ptcount != nullptr;
  for (int j = 0; j < md.n && !multi; ++j) {
    // A variable with a piecewise-linear cost is named in its place as "__pwl(x)", which keeps the
    // column order; its points follow in the PWLObj section. nameclash refuses variable names that
    // begin with this mark, so the two cannot be confused.
    if (haspwl && d->ptcount[j] > 0) {
      if (w.colname(j, name) != 0) return;
      w.wrap(first ? " __pwl(%s)" : " + __pwl(%s)", name);
      first = 0;
      continue;
    }
    // Every variable is named here, in index order (a zero cost as "0"): the reader numbers the
    // variables as they first appear, so the file reads back with the model's own order.
    double c = md.obj[j];
    {
      if (w.colname(j, name) != 0) return;
      lpfnumtext(num, 0, std::fabs(c));
      w.term(c < 0 ? "-" : (first ? "" : "+"), num, name);
      first = 0;
    }
  }
  // The part of the constant that belongs to the piecewise terms is taken out, and the sense turns
  // the rest into the user's sign. With sense -1, a stored constant of -5 and a piecewise part of
  // 0 give 5, written with a plus sign.
  double objcon = (d->objcon - d->pwlobjcon) * md.sense;
  int wroteconstant = 0;
  if (!multi && std::fabs(objcon) > kTiny) {
    lpfnumtext(num, 0, std::fabs(objcon));
    w.term(objcon > 0 ? "+" : "-", num, "Constant");
    // The constant is written as a term of a variable named Constant. This flag makes the bounds
    // section fix that variable at 1, without which the term would not be a constant.
    wroteconstant = 1;
    first = 0;
  }
  if (!multi && md.nq > 0) {
    w.wrap(first ? "[" : " + [");
    if (writeqterms(w, md.nq, qr.data(), qc.data(), qv.data(), 1) != 0) return;
    w.wrap(" ] / 2 ");
  }
  w.put("\n");
  w.col = 0;

  // Constraints.
  w.put("Subject To\n");
  for (int i = 0; i < md.m; ++i) {
    // Rows with a lazy level are held back for the sections below. Each row must appear in one
    // section, or the file would state it twice.
    if (md.lazy[i] == 0 && writerow(w, md, i) != 0) return;
  }
  for (int k = 0; k < md.nqc; ++k) {
    if (writeqconstr(w, k) != 0) return;
  }
  for (int k = 0; k < d->numbilinear; ++k) {
    if (w.fail(mdlbilinname(model, k, name)) != 0) return;
    if (nameclash(name)) {
      w.badname(name);
      return;
    }
    w.put(" %s:", name);
    w.col = static_cast<int>(std::strlen(name)) + 2;
    int b = d->bilinbeg[k], e = d->bilinbeg[k + 1];
    // The linear part lies between bilinbeg[k] and bilinbeg[k + 1]. The product is a single one
    // per constraint, so pointers to element k serve as arrays of length 1.
    if (writeterms(w, e - b, d->bilinind + b, d->bilinval + b, 1) != 0) return;
    w.wrap(e > b ? " + [" : " [");
    if (writeqterms(w, 1, d->bilinleft + k, d->bilinright + k, d->bilincoef + k, 1) != 0) return;
    w.wrap(" ]");
    writesenserhs(w, d->bilinsense[k], d->bilinrhs[k]);
  }
  for (int k = 0; k < d->numcones; ++k) {
    w.put(" cone%d:", k);
    w.col = 0;
    for (int t = d->conebeg[k]; t < d->conebeg[k + 1]; ++t) {
      if (w.colname(d->coneind[t], name) != 0) return;
      // The first member of the cone gets the minus sign and opens the bracket. Members t, x, y
      // give "[ - t ^2 + x ^2 + y ^2 ] <= 0", which says that the squares of x and y sum to at
      // most that of t.
      w.wrap(t == d->conebeg[k] ? " [ - %s ^2" : " + %s ^2", name);
    }
    w.put(" ] <= 0\n");
    w.col = 0;
  }
  for (int k = 0; k < md.ngc; ++k) {
    const gcentry *g = d->genconstrs[k];
    // Indicators belong with the constraints and are written here; the general-constraint loop
    // further down skips them, and lpfwritegencon refuses them.
    if (g->type == GC_INDICATOR && writeindicator(w, k, g) != 0) return;
  }

  // Lazy constraints and user cuts.
  static const int kLevels[4] = {1, 2, 3, -1};
  static const char *const kHeads[4] = {"Lazy Constraints\n", "Lazy Constraints 2\n",
                                        "Lazy Constraints 3\n", "User Cuts\n"};
  for (int l = 0; l < 4; ++l) {
    int head = 0;
    for (int i = 0; i < md.m; ++i) {
      if (md.lazy[i] != kLevels[l]) continue;
      if (!head) w.put("%s", kHeads[l]);
      head = 1;
      if (writerow(w, md, i) != 0) return;
    }
  }

  // Bounds.
  w.put("Bounds\n");
  w.put("\\ Note: variable lower bounds are 0 unless specified otherwise\n");
  for (int j = 0; j < md.n; ++j) {
    double lo = md.lb[j], up = md.ub[j];
    int upinf = up >= kInf, loinf = lo <= -kInf;
    // These bounds are what a reader assumes anyway: from 0 to infinity, or 0 to 1 for a binary. A
    // binary fixed at 1 has lower bound 1 and is therefore still written.
    if (lo == 0.0 && (upinf || (md.vtype[j] == 'B' && up == 1.0))) continue;
    if (w.colname(j, name) != 0) return;
    lpfnumtext(num, 1, lo);
    lpfnumtext(num2, 1, up);
    // The order of the cases matters. Equal bounds are tested before a lower bound of 0, so 0 and
    // 0 give "x = 0" and not "x <= 0", which would rest on the default. An infinite lower bound
    // with a finite upper one has to be spelled out, "-infinity <= x <= 5", because "x <= 5" alone
    // would keep the lower bound 0.
    if (loinf && upinf) {
      w.put(" %s free\n", name);
    } else if (lo == up) {
      w.put(" %s = %s\n", name, num);
    } else if (lo == 0.0) {
      w.put(" %s <= %s\n", name, num2);
    } else if (upinf) {
      w.put(" %s >= %s\n", name, num);
    } else if (loinf) {
      w.put(" -infinity <= %s <= %s\n", name, num2);
    } else {
      w.put(" %s <= %s <= %s\n", num, name, num2);
    }
  }
  if (wroteconstant) w.put(" Constant = 1\n");
  for (size_t k = 0; k < objcons.size(); ++k) {
    // The same test as in writemultiobj, so that a variable Constant<k> is fixed exactly where its
    // term was written.
    if (std::fabs(objcons[k]) > kTiny) w.put(" Constant%zu = 1\n", k);
  }

  // Types.
  w.col = 0;
  // A variable of type 'N' matches both "IN" and "SN" and is listed in two sections, Generals and
  // Semi-continuous; its type is the combination of both.
  writetypelist(w, "Binaries", md, "B");
  if (w.rc != 0) return;
  writetypelist(w, "Generals", md, "IN");
  if (w.rc != 0) return;
  writetypelist(w, "Semi-continuous", md, "SN");
  if (w.rc != 0) return;

  // SOS constraints.
  if (md.nsos > 0) {
    int nmem = 0;
    if (w.fail(ZLVgetsos(model, &nmem, nullptr, nullptr, nullptr, nullptr, 0, md.nsos))) return;
    wvec<int> types(md.nsos, 0, envallocator<int>(env)),
        beg(md.nsos + 1, 0, envallocator<int>(env));
    wvec<int> ind(nmem + 1, 0, envallocator<int>(env));
    wvec<double> wt(nmem + 1, 0.0, envallocator<double>(env));
    if (w.fail(
            ZLVgetsos(model, &nmem, types.data(), beg.data(), ind.data(), wt.data(), 0, md.nsos)))
      return;
    // Closes the last set, so that the loop over beg[s] to beg[s + 1] also holds for s = nsos - 1.
    beg[md.nsos] = nmem;
    w.put("SOS\n");
    for (int s = 0; s < md.nsos; ++s) {
      char label[32];
      std::snprintf(label, sizeof(label), " s%d: ", s);
      w.put("%s", label);
      w.col = static_cast<int>(std::strlen(label));
      w.put(types[s] == 1 ? " S1 ::" : " S2 ::");
      w.col += 6;
      for (int t = beg[s]; t < beg[s + 1]; ++t) {
        if (w.colname(ind[t], name) != 0) return;
        char entry[MDL_NAMEBUFSIZE + 64];
        // Name and weight are built as one text, so that a line break cannot fall inside the pair.
        // A continuation line starts with four blanks, hence col = 4.
        std::snprintf(entry, sizeof(entry), "%s:%g", name, wt[t]);
        int len = static_cast<int>(std::strlen(entry));
        if (w.col + len >= 75) {
          w.put("\n    ");
          w.col = 4;
        }
        w.put(" %s", entry);
        w.col += len + 1;
      }
      w.put("\n");
    }
  }

  // Piecewise-linear objective.
  if (haspwl) {
    w.put("PWLObj\n");
    for (int j = 0; j < md.n; ++j) {
      int np = d->ptcount[j];
      if (np <= 0) continue;
      if (w.colname(j, name) != 0) return;
      w.put(" %s: ", name);
      w.col = static_cast<int>(std::strlen(name)) + 3;
      // The points of all variables lie in two shared arrays; ptstart[j] is where those of
      // variable j begin and ptcount[j] is their number.
      const double *x = d->ptx + d->ptstart[j];
      const double *y = d->pty + d->ptstart[j];
      for (int t = 0; t < np; ++t) {
        lpfnumtext(num, 1, x[t]);
        lpfnumtext(num2, 1, y[t]);
        w.wrap(t + 1 < np ? "(%s, %s) " : "(%s, %s)\n", num, num2);
      }
      w.col = 0;
    }
  }

  // Nonlinear objective and constraints.
  if ((nlhasobj(w.model) || nlnumconstrs(w.model) > 0) && lpfwritenl(w) != 0) return;

  // General constraints other than indicators, then the nonlinear rows.
  int head = 0;
  // head is shared with the loop over the nonlinear rows below, so both kinds stand under a single
  // "General Constraints" heading, which is written when the first of them appears.
  for (int k = 0; k < md.ngc; ++k) {
    const gcentry *g = d->genconstrs[k];
    if (g->type == GC_INDICATOR) continue;
    if (!head) w.put("General Constraints\n");
    head = 1;
    if (lpfwritegencon(w, k, g) != 0) return;
  }
  int32_t nrows = 0;
  nlrow *const *rows = nlrowmodelrows(w.model, &nrows);
  for (int32_t k = 0; k < nrows; ++k) {
    if (!head) w.put("General Constraints\n");
    head = 1;
    if (lpfwritenlrow(w, k, rows[k]) != 0) return;
  }
  if (d->numscenarios > 0 && writescenarios(w, md, d) != 0) return;
  // Reached when all sections were written; an error returns earlier, and lpfwrite then deals with
  // the partial file.
  w.put("End\n");
}

// Builds the dual as a model of its own, writes it through lpfwrite and frees it whether or not
// the write worked. If the dual cannot be built, no file is opened and *opened keeps the caller's
// value.
int lpfwritedual(ZLVmodel *model, const char *filename, int *opened) {
  ZLVmodel *dual = nullptr;
  int rc = ZLVdualmodel(model, &dual);
  if (rc == 0 && dual != nullptr) rc = lpfwrite(dual, filename, opened);
  if (dual != nullptr) ZLVfreemodel(dual);
  return rc;
}

}  // namespace zelvon

namespace zelvon {

namespace {}  // namespace

// Produces the label of general constraint index in buf: "gen" plus the index for an unnamed one,
// else the name with blanks and colons turned into underscores, as a colon would end the label
// early. A result that still clashes is an error.
int lpfgclabel(lpfwriter &w, int index, const gcentry *g, char *buf) {
  const char *name = g->name;
  if (name == nullptr || name[0] == '\0') {
    std::snprintf(buf, MDL_NAMEBUFSIZE, "gen%d", index);
    return 0;
  }
  std::snprintf(buf, MDL_NAMEBUFSIZE, "%s", name);
  for (char *p = buf; *p; ++p) {
    if (*p == ':' || *p == ' ') *p = '_';
  }
  if (nameclash(buf)) return w.badname(buf);
  return 0;
}

namespace {

// Operand pieces under the general-constraint rule (a break at column 3 or more when the piece
// reaches column 76).
void gcwrap(lpfwriter &w, const char *text) {
  int len = static_cast<int>(std::strlen(text));
  // For whole numbers this is the rule of lpfputwrap: at column 70 a piece of 5 characters stays
  // and one of 6 moves to the next line.
  if (w.col >= 3 && w.col + len >= 76) {
    w.put("\n  ");
    w.col = 2;
  }
  w.put("%s", text);
  w.col += len;
}

}  // namespace

int lpfwritegencon(lpfwriter &w, int index, const gcentry *g) {
  char label[MDL_NAMEBUFSIZE + 8];
  char res[MDL_NAMEBUFSIZE + 8];
  char name[MDL_NAMEBUFSIZE + 8];
  char num[128];
  char num2[128];
  char text[2 * MDL_NAMEBUFSIZE + 64];
  if (g->type == GC_INDICATOR) return w.fail(10003);
  // Handed over before a label is written, with index and g passed along; writing the label here
  // as well would start a statement too early.
  if (g->type == GC_NL) return lpfwritegcnl(w, index, g);
  if (lpfgclabel(w, index, g, label) != 0) return w.rc;
  w.put(" %s:", label);
  w.col = static_cast<int>(std::strlen(label)) + 2;
  switch (g->type) {
    case GC_MAX:
    case GC_MIN:
    case GC_ABS:
    case GC_AND:
    case GC_OR:
    case GC_NORM: {
      if (w.colname(g->resvar, res) != 0) return w.rc;
      if (g->type == GC_NORM) {
        // An infinite order is stored as a huge number and written as the word Inf; an order of 2
        // gives "( 2 )".
        if (g->which >= 1e100) {
          std::snprintf(text, sizeof(text), " %s = %s ( Inf ) (", res, "NORM");
        } else {
          std::snprintf(text, sizeof(text), " %s = %s ( %.0f ) (", res, "NORM", g->which);
        }
      } else {
        std::snprintf(text, sizeof(text), " %s = %s (", res, lpfgcword(g->type));
      }
      gcwrap(w, text);
      // An absolute value has one operand, kept in argvar; the other kinds list theirs in vars.
      int n = g->type == GC_ABS ? 1 : g->nvars;
      for (int t = 0; t < n; ++t) {
        int v = g->type == GC_ABS ? g->argvar : g->vars[t];
        if (w.colname(v, name) != 0) return w.rc;
        std::snprintf(text, sizeof(text), t + 1 < n ? " %s ," : " %s", name);
        gcwrap(w, text);
      }
      double c = g->constant;
      // A constant operand is written if it can matter: negative infinity has no effect on a
      // maximum, nor infinity on a minimum. Operands x and y with the constant 3 give "( x , y , 3
      // )"; without variables the comma is left out.
      if ((g->type == GC_MAX && c > -1e30) || (g->type == GC_MIN && c < 1e30)) {
        lpfnumtext(num, 1, c);
        std::snprintf(text, sizeof(text), n > 0 ? " , %s" : " %s", num);
        gcwrap(w, text);
      }
      w.col = 0;
      w.put(" )\n");
      return 0;
    }
    case GC_PWL: {
      char x[MDL_NAMEBUFSIZE + 8];
      if (w.colname(g->yvar, res) != 0 || w.colname(g->xvar, x) != 0) return w.rc;
      w.wrap(" %s = PWL ( %s ) : ", res, x);
      for (int t = 0; t < g->npts; ++t) {
        lpfnumtext(num, 1, g->xpts[t]);
        lpfnumtext(num2, 1, g->ypts[t]);
        w.wrap(t + 1 < g->npts ? "(%s, %s) " : "(%s, %s)\n", num, num2);
      }
      // The line break normally comes with the last point, so a function without points needs its
      // own.
      if (g->npts == 0) w.put("\n");
      w.col = 0;
      return 0;
    }
    default: {
      // The attributes stand in brackets before the function, and just those that differ from the
      // values compared here are written. With all five equal to them, the brackets are left out
      // too.
      int opts = g->funcpieces != 0 || g->funcpiecelength != 0.01 || g->funcpieceerror != 0.001 ||
                 g->funcpieceratio != -1.0 || g->funcnonlinear != -1;
      if (opts) {
        w.wrap(" (");
        if (g->funcpieces != 0) w.wrap(" %s=%d", "FuncPieces", g->funcpieces);
        if (g->funcpiecelength != 0.01) {
          lpfnumtext(num, 1, g->funcpiecelength);
          w.wrap(" %s=%s", "FuncPieceLength", num);
        }
        if (g->funcpieceerror != 0.001) {
          lpfnumtext(num, 1, g->funcpieceerror);
          w.wrap(" %s=%s", "FuncPieceError", num);
        }
        if (g->funcpieceratio != -1.0) {
          lpfnumtext(num, 1, g->funcpieceratio);
          w.wrap(" %s=%s", "FuncPieceRatio", num);
        }
        if (g->funcnonlinear != -1) w.wrap(" %s=%d", "FuncNonlinear", g->funcnonlinear);
        w.wrap(" )");
      }
      // The statement is finished by lpfwritefunc, which continues on the current line after the
      // label and any options.
      return lpfwritefunc(w, g->type, g->a, g->xvar, g->yvar, g->plen, g->p);
    }
  }
}

}  // namespace zelvon
