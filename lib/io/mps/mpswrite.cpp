// The MPS writer: writes a model through the output stream in the fixed-column layout that the
// free and fixed readers both accept. Values are read back through the query interface, so
// they arrive in the caller's form (senses, objective sign and quadratic terms restored).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "env/params/params.h"
#include "io/io.h"
#include "lp/pwl/pwlobj.h"
#include "model/store/mdlnames.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/expr/nlstore.h"
#include "nonlinear/genconstr/gcstore.h"
#include "runtime/dfltab.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/sysinfo.h"

namespace zelvon {

namespace {

// Parallel tables: a row whose Lazy value is kLazyVal[l] is listed under the header kLazyName[l],
// so 2 goes under "LAZYCONS 2" and -1 under "USERCUTS". Keep the two arrays in the same order.
// Rows with value 0 are listed in ROWS instead.
const char *const kLazyName[4] = {"LAZYCONS", "LAZYCONS 2", "LAZYCONS 3", "USERCUTS"};
constexpr int kLazyVal[4] = {1, 2, 3, -1};
constexpr int kIndicator = 7;  // general-constraint kind of indicators

// The model's data copied for writing grows with the model: it goes through the counters.
template <class T>
using wvec = std::vector<T, envallocator<T>>;
using wstr = std::basic_string<char, std::char_traits<char>, envallocator<char>>;
using walloc = envallocator<char>;  // converts to the allocator of any wvec or wstr

// The text of one double, kept in the object's own buffer, so that several numbers can stand in
// one print call without overwriting each other. A temporary num lives until the end of the full
// expression, which is long enough for the call that uses its c_str().
struct num {
  char buf[64];
  explicit num(double x) { fmtnumber(buf, x); }
  const char *c_str() const { return buf; }
};

// Whether the name, after its removal of one compression suffix, ends in ".rew".
bool isrewname(const char *filename) {
  // At most one suffix comes off, and it must match in lower case, while the ".rew" test ignores
  // case: "m.REW.gz" passes, "m.rew.GZ" does not.
  std::string s = filename;
  static const char *const zips[] = {".gz", ".bz2", ".zip", ".7z", ".rar", ".xz"};
  for (const char *z : zips) {
    const size_t n = std::strlen(z);
    if (s.size() > n && s.compare(s.size() - n, n, z) == 0) {
      s.resize(s.size() - n);
      break;
    }
  }
  // With fewer than four characters, size() - 4 would wrap around and substr would throw.
  if (s.size() < 4) return false;
  std::string t = s.substr(s.size() - 4);
  for (char &c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t == ".rew";
}

// Node lines of an expression: opcode name, datum (column name or number), parent.
int writenodes(fileout *out, const wvec<wstr> &vn, int32_t n, const int32_t *op, const double *dat,
               const int32_t *par) {
  // Nodes go out in stored order with none left out, so the parent indices in par still point at
  // the right node lines in the file.
  for (int32_t k = 0; k < n; ++k) {
    const char *opname = nlopcodename(op[k]);
    if (opname == nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
    fileoutprintf(out, "    %-10s", opname);
    if (op[k] == NLOP_VARIABLE) {
      // A variable node keeps its column index in the double datum. The index is checked against
      // vn before it is used, so a damaged expression ends in an error code and not in a read past
      // the names.
      const int32_t j = nlexprcol(dat[k]);
      if (j < 0 || static_cast<size_t>(j) >= vn.size()) return ZLV_ERROR_INVALID_ARGUMENT;
      fileoutprintf(out, "    %-10s", vn[j].c_str());
    } else if (!std::isfinite(dat[k])) {
      // Infinities and NaN bypass num and are printed by %g as words such as "inf" or "nan".
      fileoutprintf(out, "    %-10g", dat[k]);
    } else {
      fileoutprintf(out, "    %-10s", num(dat[k]).c_str());
    }
    fileoutprintf(out, "  %d\n", par[k]);
  }
  return 0;
}

// The body of a function constraint or row: x and y, the parameter a of the kinds that have
// one, and the polynomial terms from the highest power down.
void writefuncbody(fileout *out, const wvec<wstr> &vn, int kind, int xv, int yv, double a, int plen,
                   const double *coef) {
  // The argument x comes first and the resultant y second, the reverse of the MAX or NL bodies,
  // where the resultant leads.
  fileoutprintf(out, "    %s  %s\n", vn[xv].c_str(), vn[yv].c_str());
  if (kind == 11 || kind == 13 || kind == 14 || kind == 20) {
    fileoutprintf(out, "    %s\n", num(a).c_str());
  }
  if (kind == 9) {
    bool any = false;
    // coef[0] belongs to the highest power. With plen 3 and coef {2, 0, 5} the lines are "2  2"
    // and "0  5"; the zero coefficient of power 1 is left out.
    for (int k = 0; k < plen; ++k) {
      if (coef[k] == 0.0) continue;
      fileoutprintf(out, "    %d  %s\n", plen - 1 - k, num(coef[k]).c_str());
      any = true;
    }
    // A polynomial whose coefficients are all zero still gets one term line, so its body is not
    // empty.
    if (!any) fileoutprintf(out, "    0  0\n");
  }
}

// FuncNonlinear values that carry the sense of a nonlinear relation.
int sensecode(char sense) { return sense == '=' ? -2 : (sense == '<' ? -3 : -4); }

struct writer {
  ZLVmodel *model;
  ZLVenv *env;
  // Opened and closed by mpswrite. The methods here just print to it, so they can return early on
  // an error without any cleanup of the stream.
  fileout *out = nullptr;
  int failed = 0;

  int bad(int code, const char *format, const char *a) {
    setmodelerror(model, code, 1, format, a);
    return code;
  }
  // Whether a name reads back from the file: no white space or control characters, not cut,
  // and, for a row, not the objective row's name OBJ. A name that begins with a quote in the
  // second field of a line (a row in COLUMNS, a column in the quadratic sections) makes the
  // line read by character columns (a quote would otherwise mark a marker line): that works
  // when it and every column name fit the eight characters of the fixed layout and it is not
  // the marker word itself.
  static bool writable(const char *name, bool row, size_t longestcol) {
    const size_t n = std::strlen(name);
    // Names arrive through buffers of MDL_NAMEBUFSIZE characters. One that fills the buffer up to
    // the terminator cannot be told from one that was cut, so it is turned down as well.
    if (n == 0 || n >= static_cast<size_t>(MDL_NAMEBUFSIZE - 1)) return false;
    for (size_t i = 0; i < n; ++i) {
      if (std::isspace(static_cast<unsigned char>(name[i])) ||
          std::iscntrl(static_cast<unsigned char>(name[i]))) {
        return false;
      }
    }
    if (row && std::strcmp(name, "OBJ") == 0) return false;
    if (name[0] == '\'') {
      // Since n is at most 8 here, comparing eight characters is a test for equality with the
      // marker word. A row named 'a passes while the longest column name has 8 characters and
      // fails once one has 9.
      return n <= 8 && longestcol <= 8 && std::strncmp(name, "'MARKER'", 8) != 0;
    }
    return true;
  }
  int write(bool generic);
  int writenl(const wvec<wstr> &vn, bool generic);
  int writenlrow(const nlrow *row, const wvec<wstr> &vn);
  int writescenarios(int nscen, bool generic, int nv, int nc, const wvec<wstr> &vn,
                     const wvec<wstr> &cn);
};

// Collects names, bounds, senses and constraint data first, then prints the sections in file
// order. Later queries (columns, SOS, quadratic terms, general constraints) run between prints, so
// an error can come after part of the file is out; mpswrite then deals with the stream and the
// file. Name arrays that are switched off on the way are put back by mpswrite too, not here.
int writer::write(bool generic) {
  int nv = 0, nc = 0, nsos = 0, nqc = 0, ngc = 0, sense = 1, numobj = 1, nscen = 0, npwl = 0;
  int rc = ZLVgetintattr(model, "NumVars", &nv);
  if (rc == 0) rc = ZLVgetintattr(model, "NumConstrs", &nc);
  if (rc == 0) rc = ZLVgetintattr(model, "NumSOS", &nsos);
  if (rc == 0) rc = ZLVgetintattr(model, "NumQConstrs", &nqc);
  if (rc == 0) rc = ZLVgetintattr(model, "NumGenConstrs", &ngc);
  if (rc == 0) rc = ZLVgetintattr(model, "ModelSense", &sense);
  if (rc != 0) return rc;
  // The return codes of these three queries are not looked at: the counts start out as one
  // objective, no scenarios and no piecewise-linear columns, and a failure does not stop the
  // write.
  ZLVgetintattr(model, "NumObj", &numobj);
  ZLVgetintattr(model, "NumScenarios", &nscen);
  ZLVgetintattr(model, "NumPWLObjVars", &npwl);
  const mdldata *d = model->data;
  auto refuse = [&](const char *what) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 1, "MPS writer: %s cannot be written yet", what);
    return ZLV_ERROR_NOT_SUPPORTED;
  };
  // Tested before the first line is printed, so a model with bilinear constraints produces no
  // partial text.
  if (d->numbilinear > 0) return refuse("bilinear constraints");

  const walloc al(env);
  wvec<double> obj(nv, al), lb(nv, al), ub(nv, al), rhs(nc, al);
  wvec<char> vtype(nv, al), csense(nc, al);
  wvec<int> lazy(nc, 0, al);
  double objcon = 0.0;
  // Arrays are queried only when there is something to fetch; a model without columns or rows
  // skips the calls.
  if (nv > 0) {
    rc = ZLVgetdblattrarray(model, "Obj", 0, nv, obj.data());
    if (rc == 0) rc = ZLVgetdblattrarray(model, "LB", 0, nv, lb.data());
    if (rc == 0) rc = ZLVgetdblattrarray(model, "UB", 0, nv, ub.data());
    if (rc == 0) rc = ZLVgetcharattrarray(model, "VType", 0, nv, vtype.data());
  }
  if (rc == 0 && nc > 0) {
    rc = ZLVgetdblattrarray(model, "RHS", 0, nc, rhs.data());
    if (rc == 0) rc = ZLVgetcharattrarray(model, "Sense", 0, nc, csense.data());
    if (rc == 0) rc = ZLVgetintattrarray(model, "Lazy", 0, nc, lazy.data());
  }
  if (rc != 0) return rc;
  // A piecewise-linear objective is written as its points; a model that carries only the
  // segment form gets its points rebuilt first. Such a column's linear coefficient and the
  // constant its term contributes are carried by the points, not by COLUMNS and RHS ("ObjCon",
  // read after the rebuild, leaves the terms' constant out).
  if (npwl > 0 && d->ptcount == nullptr && (rc = pwlbuildarrays(model)) != 0) return rc;
  if ((rc = ZLVgetdblattr(model, "ObjCon", &objcon)) != 0) return rc;
  const bool haspwl = npwl > 0 && d->ptcount != nullptr;
  if (haspwl) {
    for (int j = 0; j < nv; ++j) {
      // The points carry this column's whole objective term, so a linear coefficient in COLUMNS
      // would count it twice. If the column has no matrix entries either, COLUMNS still names it
      // with a coefficient of 0.
      if (d->ptcount[j] > 0) obj[j] = 0.0;
    }
  }
  // Multiple objectives: per objective its dense coefficients, constant, name and weights.
  struct objrow {
    explicit objrow(const walloc &a) : coef(a), name(a) {}
    wvec<double> coef;
    wstr name;
    int prio = 0;
    double weight = 1, abstol = 0, reltol = 0, con = 0;
  };
  wvec<objrow> objs(al);
  // objs stays empty for a single objective. The sections below use objs.empty() to choose between
  // the one row OBJ with obj and objcon, and the list of named objective rows.
  if (numobj > 1) {
    // The ObjN attributes refer to the objective selected by the ObjNumber parameter, so the loop
    // has to change the caller's environment for a while.
    const int saved = env->par[P_ObjNumber].i;
    for (int k = 0; k < numobj && rc == 0; ++k) {
      env->par[P_ObjNumber].i = k;
      objrow o(al);
      o.coef.assign(nv, 0.0);
      char *oname = nullptr;
      if (nv > 0) rc = ZLVgetdblattrarray(model, "ObjN", 0, nv, o.coef.data());
      if (rc == 0) rc = ZLVgetintattr(model, "ObjNPriority", &o.prio);
      if (rc == 0) rc = ZLVgetdblattr(model, "ObjNWeight", &o.weight);
      if (rc == 0) rc = ZLVgetdblattr(model, "ObjNAbsTol", &o.abstol);
      if (rc == 0) rc = ZLVgetdblattr(model, "ObjNRelTol", &o.reltol);
      if (rc == 0) rc = ZLVgetdblattr(model, "ObjNCon", &o.con);
      // A name that cannot be fetched is no error: the objective then falls back to "OBJ" and its
      // index.
      if (rc == 0 && ZLVgetstrattr(model, "ObjNName", &oname) != 0) oname = nullptr;
      // White space inside a name would split it into two fields on the N line, so such a name is
      // not used.
      bool usable = !generic && oname != nullptr && oname[0] != '\0' &&
                    std::strpbrk(oname, " :\\\t\n\r") == nullptr;
      // Two rows of one name would read back as one: such a name gives way to the generic one.
      for (const objrow &e : objs) usable = usable && e.name != oname;
      if (usable) {
        o.name = oname;
      } else {
        o.name = "OBJ" + std::to_string(k);
      }
      objs.push_back(std::move(o));
    }
    // Restored before rc is tested, so a failed query does not leave the caller's ObjNumber
    // changed.
    env->par[P_ObjNumber].i = saved;
    if (rc != 0) return rc;
  }
  // Names. A kind whose names the file cannot hold is written with default names instead (with
  // a warning), so that the file reads back as the model.
  char buf[MDL_NAMEBUFSIZE];
  // A vector does not hand its allocator on to its elements. The strings are therefore copied from
  // this empty one, which was built with al; nopairs does the same for the column buckets further
  // down.
  const wstr noname(al);
  wvec<wstr> vn(nv, noname, al), cn(nc, noname, al), qn(nqc, noname, al);
  // A second, writable pointer to the same data as d, needed to clear the name arrays. Clearing an
  // array makes the name functions return default names; the old pointers are not lost, as
  // mpswrite saved them before the call.
  mdldata *names = model->data;
  auto fill = [&](wvec<wstr> &out, int count, int (*get)(ZLVmodel *, int, char *)) {
    for (int k = 0; k < count; ++k) {
      if (int err = get(model, k, buf); err != 0) return err;
      out[k] = buf;
    }
    return 0;
  };
  if ((rc = fill(vn, nv, mdlcolname)) != 0) return rc;
  // Columns are handled before rows because writable() needs the longest column name to judge
  // names that begin with a quote, whether they belong to columns, rows or quadratic constraints.
  size_t longestcol = 0;
  for (const wstr &v : vn) longestcol = std::max(longestcol, v.size());
  bool vdefault = false;
  for (const wstr &v : vn) vdefault = vdefault || !writable(v.c_str(), false, longestcol);
  if (vdefault) {
    logmsg(env, "Warning: default variable names used to write mps file\n");
    names->varname = nullptr;
    if ((rc = fill(vn, nv, mdlcolname)) != 0) return rc;
    // Default names have other lengths than the user's, and the row checks below must go by the
    // names that will really be in the file.
    longestcol = 0;
    for (const wstr &v : vn) longestcol = std::max(longestcol, v.size());
  }
  if ((rc = fill(cn, nc, mdlrowname)) != 0) return rc;
  bool cdefault = false;
  for (const wstr &c : cn) cdefault = cdefault || !writable(c.c_str(), true, longestcol);
  // One unusable name switches the whole kind to defaults, so user names and default names are not
  // mixed and cannot clash.
  if (cdefault) {
    logmsg(env, "Warning: default constraint names used to write mps file\n");
    names->constrname = nullptr;
    if ((rc = fill(cn, nc, mdlrowname)) != 0) return rc;
  }
  if ((rc = fill(qn, nqc, mdlqcname)) != 0) return rc;
  bool qdefault = false;
  for (const wstr &q : qn) qdefault = qdefault || !writable(q.c_str(), true, longestcol);
  if (qdefault) {
    logmsg(env, "Warning: default Q constraint names used to write mps file\n");
    names->qcname = nullptr;
    if ((rc = fill(qn, nqc, mdlqcname)) != 0) return rc;
  }
  wvec<int> gctype(ngc, 0, al);
  wvec<wstr> gn(ngc, noname, al);
  if (ngc > 0) {
    if ((rc = ZLVgetintattrarray(model, "GenConstrType", 0, ngc, gctype.data())) != 0) return rc;
    wvec<char *> gnames(ngc, nullptr, al);
    // Fills gn and reports whether the names can be written. It runs a second time after
    // gcnamesoff(), and the result of that run is not needed.
    auto gcfill = [&]() {
      gcgetname(model, 0, ngc, gnames.data());
      bool all = true;
      for (int g = 0; g < ngc; ++g) {
        std::string s = gnames[g] != nullptr ? gnames[g] : "";
        for (char &c : s) {
          // Colons and spaces are replaced before the check, so they alone do not cost the model
          // its names: "cap: a" becomes "cap__a".
          if (c == ':' || c == ' ') c = '_';
        }
        if (s.empty()) s = "gen" + std::to_string(g);
        gn[g] = s;
        // Indicators count as rows because their names appear in ROWS and COLUMNS, where OBJ is
        // taken. The other kinds are named in GENCONS only.
        all = all && writable(s.c_str(), gctype[g] == kIndicator, longestcol);
      }
      return all;
    };
    if (!gcfill()) {
      logmsg(env, "Warning: default general constraint names used to write mps file\n");
      gcnamesoff(model);
      gcfill();
    }
  }
  // Indicator data and quadratic constraints, bucketed by column for COLUMNS.
  struct ind {
    explicit ind(const walloc &a) : vars(a), vals(a) {}
    // g is the index among the general constraints, binvar the column of the controlling binary,
    // and binval the value of it that switches the constraint on.
    int g = 0, binvar = 0, binval = 0;
    wvec<int> vars;
    wvec<double> vals;
    char sense = 0;
    double rhs = 0;
  };
  wvec<ind> inds(al);
  const wvec<std::pair<int, double>> nopairs(al);
  // Constraints are read one by one, but COLUMNS lists entries by column, so linear terms are
  // sorted into a bucket per column. A pair in colqc holds the quadratic constraint's index. A
  // pair in colind holds a position in inds, not a general constraint index: if constraint 0 is a
  // MAX and constraint 1 an indicator, the pair holds 0 and inds[0].g is 1.
  wvec<wvec<std::pair<int, double>>> colqc(nv, nopairs, al), colind(nv, nopairs, al);
  struct qcdata {
    explicit qcdata(const walloc &a) : lind(a), qrow(a), qcol(a), lval(a), qval(a) {}
    wvec<int> lind, qrow, qcol;
    wvec<double> lval, qval;
    char sense = 0;
    double rhs = 0;
  };
  wvec<qcdata> qcs(nqc, qcdata(al), al);
  for (int q = 0; q < nqc; ++q) {
    int nl = 0, nq = 0;
    // Called twice: with null arrays it gives the lengths, and after the resize it fills the
    // arrays.
    if ((rc = ZLVgetqconstr(model, q, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr)) != 0)
      return rc;
    qcdata &c = qcs[q];
    c.lind.resize(nl);
    c.lval.resize(nl);
    c.qrow.resize(nq);
    c.qcol.resize(nq);
    c.qval.resize(nq);
    rc = ZLVgetqconstr(model, q, &nl, c.lind.data(), c.lval.data(), &nq, c.qrow.data(),
                       c.qcol.data(), c.qval.data());
    if (rc == 0) rc = ZLVgetcharattrelement(model, "QCSense", q, &c.sense);
    if (rc == 0) rc = ZLVgetdblattrelement(model, "QCRHS", q, &c.rhs);
    if (rc != 0) return rc;
    // Just the linear part goes to the buckets. The products stay in qcs[q] until the QCMATRIX
    // sections.
    for (int k = 0; k < nl; ++k) colqc[c.lind[k]].emplace_back(q, c.lval[k]);
  }
  for (int g = 0; g < ngc; ++g) {
    // Checked in this loop, ahead of the header, so an unsupported kind ends the write before
    // anything is printed.
    if (gctype[g] >= 20) return ZLV_ERROR_INVALID_ARGUMENT;
    if (gctype[g] != kIndicator) continue;
    ind e(al);
    e.g = g;
    int n = 0;
    rc = ZLVgetgenconstrIndicator(model, g, &e.binvar, &e.binval, &n, nullptr, nullptr, &e.sense,
                                  &e.rhs);
    if (rc != 0) return rc;
    e.vars.resize(n);
    e.vals.resize(n);
    rc = ZLVgetgenconstrIndicator(model, g, &e.binvar, &e.binval, &n, e.vars.data(), e.vals.data(),
                                  &e.sense, &e.rhs);
    if (rc != 0) return rc;
    // inds.size() is read before the push_back, so it is the position that e is about to take. The
    // loop must also come before the move, which takes the contents of e.vars and e.vals away.
    for (int k = 0; k < n; ++k)
      colind[e.vars[k]].emplace_back(static_cast<int>(inds.size()), e.vals[k]);
    inds.push_back(std::move(e));
  }
  auto letter = [](char s) { return s == '=' ? 'E' : s == '<' ? 'L' : 'G'; };

  // Header and ROWS.
  if (!generic) fileoutprintf(out, "NAME %s\n", d->modelname != nullptr ? d->modelname : "");
  // The coefficients are in the caller's form, so a maximization is written with its own signs
  // plus this line, not as a negated minimization.
  if (sense < 0) fileoutprintf(out, "OBJSENSE MAX\n");
  fileoutprintf(out, "ROWS\n");
  if (objs.empty()) {
    fileoutprintf(out, " N  OBJ\n");
  } else {
    // Further fields on an N line are, in order, priority, weight, absolute tolerance and relative
    // tolerance.
    for (const objrow &o : objs) {
      fileoutprintf(out, " N  %s", o.name.c_str());
      fileoutprintf(out, "       %d", o.prio);
      fileoutprintf(out, "  %s", num(o.weight).c_str());
      fileoutprintf(out, "  %s", num(o.abstol).c_str());
      fileoutprintf(out, "  %s\n", num(o.reltol).c_str());
    }
  }
  for (int i = 0; i < nc; ++i) {
    // Lazy rows and user cuts are left for their own sections below; listing them here as well
    // would declare the same row twice.
    if (lazy[i] == 0) fileoutprintf(out, " %c  %-8s\n", letter(csense[i]), cn[i].c_str());
  }
  // An indicator's linear part is declared as an ordinary row. The INDICATORS section later ties
  // that row to its binary column.
  for (const ind &e : inds) {
    fileoutprintf(out, " %c  %-8s\n", letter(e.sense), gn[e.g].c_str());
  }
  for (int q = 0; q < nqc; ++q) {
    fileoutprintf(out, " %c  %-8s\n", letter(qcs[q].sense), qn[q].c_str());
  }
  for (int l = 0; l < 4; ++l) {
    bool opened = false;
    for (int i = 0; i < nc; ++i) {
      if (lazy[i] != kLazyVal[l]) continue;
      // The header waits for the first matching row, so a group without rows leaves no trace in
      // the file.
      if (!opened) fileoutprintf(out, "%s\n", kLazyName[l]);
      opened = true;
      fileoutprintf(out, " %c  %-8s\n", letter(csense[i]), cn[i].c_str());
    }
  }
  // COLUMNS.
  fileoutprintf(out, "COLUMNS\n");
  const bool mip = modelismip(model) != 0;
  bool intmode = false;
  // A column has at most one entry per linear row, so nc places are enough for whichever column is
  // fetched.
  wvec<int> cind(nc > 0 ? nc : 1, al);
  wvec<double> cval(nc > 0 ? nc : 1, al);
  for (int j = 0; j < nv; ++j) {
    const char t = vtype[j];
    // 'N' is treated as integer here and as semi-continuous in BOUNDS, so the two parts of its
    // type reach the file in different sections. 'S' stays outside the markers.
    const bool isint = mip && (t == 'B' || t == 'I' || t == 'N');
    // Markers are printed at changes only. For types C, I, I, C, INTORG comes before the second
    // column and INTEND before the fourth.
    if (isint != intmode) {
      fileoutprintf(out, "    MARKER    %s                 %s\n", "'MARKER'",
                    isint ? "'INTORG'" : "'INTEND'");
      intmode = isint;
    }
    int nz = 0;
    int beg[2];
    if ((rc = ZLVgetvars(model, &nz, beg, cind.data(), cval.data(), j, 1)) != 0) return rc;
    const char *name = vn[j].c_str();
    if (objs.empty()) {
      // A column exists in the file only if COLUMNS mentions it. One without linear rows gets an
      // OBJ line even for coefficient 0, so that its position and the later references to its name
      // hold. nz counts linear rows, so a column used just in quadratic or indicator constraints
      // gets the line as well.
      if (obj[j] != 0.0 || nz == 0) {
        fileoutprintf(out, "    %-8s  OBJ       %s\n", name, num(obj[j]).c_str());
      }
    } else {
      bool any = false;
      for (const objrow &o : objs) {
        if (o.coef[j] == 0.0) continue;
        fileoutprintf(out, "    %-8s  %-8s  %s\n", name, o.name.c_str(), num(o.coef[j]).c_str());
        any = true;
      }
      // The same guard with several objectives: a column that has no coefficient in any of them is
      // tied to the first one with 0.
      if (!any && nz == 0) {
        fileoutprintf(out, "    %-8s  %-8s  %s\n", name, objs[0].name.c_str(), "0");
      }
    }
    for (int k = 0; k < nz; ++k) {
      fileoutprintf(out, "    %-8s  %-8s  %s\n", name, cn[cind[k]].c_str(), num(cval[k]).c_str());
    }
    for (const auto &e : colqc[j]) {
      fileoutprintf(out, "    %-8s  %-8s  %s\n", name, qn[e.first].c_str(), num(e.second).c_str());
    }
    for (const auto &e : colind[j]) {
      fileoutprintf(out, "    %-8s  %-8s  %s\n", name, gn[inds[e.first].g].c_str(),
                    num(e.second).c_str());
    }
  }
  // Closes the integer block when the last column was an integer one.
  if (intmode) {
    fileoutprintf(out, "    MARKER    %s                 %s\n", "'MARKER'", "'INTEND'");
  }
  // RHS.
  fileoutprintf(out, "RHS\n");
  if (objs.empty()) {
    // By MPS convention the right-hand side of the objective row is the negative of its constant:
    // a constant of 5 is written as -5.
    if (objcon != 0.0) fileoutprintf(out, "    RHS1      %-8s  %s\n", "OBJ", num(-objcon).c_str());
  } else {
    for (const objrow &o : objs) {
      if (o.con != 0.0) {
        fileoutprintf(out, "    RHS1      %-8s  %s\n", o.name.c_str(), num(-o.con).c_str());
      }
    }
  }
  for (int i = 0; i < nc; ++i) {
    // A row without an RHS line has right-hand side 0, so zeros can be left out.
    if (rhs[i] != 0.0) {
      fileoutprintf(out, "    RHS1      %-8s  %s\n", cn[i].c_str(), num(rhs[i]).c_str());
    }
  }
  for (int q = 0; q < nqc; ++q) {
    if (qcs[q].rhs != 0.0) {
      fileoutprintf(out, "    RHS1      %-8s  %s\n", qn[q].c_str(), num(qcs[q].rhs).c_str());
    }
  }
  for (const ind &e : inds) {
    fileoutprintf(out, "    RHS1      %-8s  %s\n", gn[e.g].c_str(), num(e.rhs).c_str());
  }
  // BOUNDS.
  fileoutprintf(out, "BOUNDS\n* Note: variable lower bounds are 0 unless specified otherwise\n");
  for (int j = 0; j < nv; ++j) {
    double l = lb[j], u = ub[j];
    const char t = vtype[j];
    const char *name = vn[j].c_str();
    const bool bin = mip && t == 'B';
    bool skipfr = false;
    if (bin) {
      // A binary cannot exceed 1 whatever its stored bound, so an infinite upper bound becomes 1
      // and, below, a negative lower bound becomes 0.
      u = std::min(u, 1.0);
      if (l <= 0) {
        l = 0;
        skipfr = true;
      }
    }
    // Bounds from 1e30 on in size count as infinite. With a finite upper bound the MI line comes
    // first and UP follows: upper 4 gives MI, then UP 4.
    if (!skipfr && l <= -1e30) {
      if (u >= 1e30) {
        fileoutprintf(out, " FR BND1      %-8s\n", name);
      } else {
        fileoutprintf(out, " MI BND1      %-8s\n", name);
        fileoutprintf(out, " UP BND1      %-8s  %s\n", name, num(u).c_str());
      }
      continue;
    }
    // Semi-continuous columns are kept out because equal bounds do not fix them: with l = u = 5
    // the value may be 0 or 5, and an FX line would lose the 0.
    if (l == u && t != 'S' && t != 'N') {
      fileoutprintf(out, " FX BND1      %-8s  %s\n", name, num(l).c_str());
      if (bin) fileoutprintf(out, " BV BND1      %-8s\n", name);
      continue;
    }
    if (bin) {
      fileoutprintf(out, " BV BND1      %-8s\n", name);
      // BV already means 0 to 1. Tighter bounds go on to the lines below: a binary with upper
      // bound 0.5 gets BV, then UP 0.5.
      if (l == 0 && u == 1) continue;
    }
    // Many MPS readers give an integer column without a bound line the upper bound 1. An unbounded
    // integer column therefore gets its LI line even when the lower bound is 0.
    if (mip && t == 'I' && u >= 1e30) {
      fileoutprintf(out, " LI BND1      %-8s  %s\n", name, num(l).c_str());
    } else if (l != 0) {
      fileoutprintf(out, " LO BND1      %-8s  %s\n", name, num(l).c_str());
    }
    // For semi-continuous columns the upper bound travels on the SC line, which also marks the
    // type, so the plain UP line must not follow.
    if (t == 'S' || t == 'N') {
      fileoutprintf(out, " SC BND1      %-8s  %s\n", name, num(u).c_str());
      continue;
    }
    if (u < 1e30) {
      // Some readers take a negative UP bound with no lower bound given as a lower bound of minus
      // infinity. The explicit LO 0 prevents that: l = 0, u = -1 gives LO 0, then UP -1.
      if (u < 0 && l == 0) fileoutprintf(out, " LO BND1      %-8s  %s\n", name, "0");
      fileoutprintf(out, " UP BND1      %-8s  %s\n", name, num(u).c_str());
    }
  }
  // SOS.
  if (nsos > 0) {
    int nm = 0;
    // The first call just counts the members over all sets; the second one fills the arrays sized
    // from it.
    if ((rc = ZLVgetsos(model, &nm, nullptr, nullptr, nullptr, nullptr, 0, nsos)) != 0) return rc;
    wvec<int> types(nsos, al), beg(nsos + 1, al), sind(nm > 0 ? nm : 1, al);
    wvec<double> wt(nm > 0 ? nm : 1, al);
    rc = ZLVgetsos(model, &nm, types.data(), beg.data(), sind.data(), wt.data(), 0, nsos);
    if (rc != 0) return rc;
    // Closes the range of the last set, so the loop can use beg[s + 1] for it as for the others.
    beg[nsos] = nm;
    fileoutprintf(out, "SOS\n");
    for (int s = 0; s < nsos; ++s) {
      // Sets are named by index, s0, s1 and so on, whatever the name settings are.
      fileoutprintf(out, types[s] == 1 ? " S1 s%d\n" : " S2 s%d\n", s);
      for (int k = beg[s]; k < beg[s + 1]; ++k) {
        fileoutprintf(out, "    %-8s     %s\n", vn[sind[k]].c_str(), num(wt[k]).c_str());
      }
    }
  }
  // QUADOBJ: the query gives the coefficients of x_i x_j; the section holds Q of 1/2 x'Qx.
  int nq = 0;
  if ((rc = ZLVgetq(model, &nq, nullptr, nullptr, nullptr)) != 0) return rc;
  if (nq > 0) {
    wvec<int> qr(nq, al), qc(nq, al);
    wvec<double> qv(nq, al);
    if ((rc = ZLVgetq(model, &nq, qr.data(), qc.data(), qv.data())) != 0) return rc;
    fileoutprintf(out, "QUADOBJ\n");
    for (int k = 0; k < nq; ++k) {
      int a = qr[k], b = qc[k];
      // Puts the smaller column index first, so the entries lie in one triangle, as QUADOBJ
      // expects.
      if (a > b) std::swap(a, b);
      // The factor 1/2 is made up for on the diagonal: 3x^2 is written as 6. For 4xy the entry is
      // 4, because the one line stands for both symmetric positions and 1/2 (4 + 4) = 4.
      const double v = a == b ? 2.0 * qv[k] : qv[k];
      fileoutprintf(out, "    %-8s  %-8s  %s\n", vn[a].c_str(), vn[b].c_str(), num(v).c_str());
    }
  }
  for (int q = 0; q < nqc; ++q) {
    // QCMATRIX has no factor 1/2 and lists both triangles. A square keeps its coefficient, while
    // 3xy becomes two lines of 1.5, one for (x, y) and one for (y, x).
    fileoutprintf(out, "QCMATRIX   %-8s\n", qn[q].c_str());
    const qcdata &c = qcs[q];
    for (size_t k = 0; k < c.qval.size(); ++k) {
      const int a = c.qrow[k], b = c.qcol[k];
      if (a == b) {
        fileoutprintf(out, "    %-8s  %-8s  %s\n", vn[a].c_str(), vn[b].c_str(),
                      num(c.qval[k]).c_str());
      } else {
        const num h(0.5 * c.qval[k]);
        fileoutprintf(out, "    %-8s  %-8s  %s\n", vn[a].c_str(), vn[b].c_str(), h.c_str());
        fileoutprintf(out, "    %-8s  %-8s  %s\n", vn[b].c_str(), vn[a].c_str(), h.c_str());
      }
    }
  }
  if (!inds.empty()) {
    fileoutprintf(out, "INDICATORS\n");
    for (const ind &e : inds) {
      // The row name here must be the one used in ROWS, and the binary's value is the last field:
      // 1 means that the row holds when the binary is 1.
      fileoutprintf(out, " IF %-8s  %-8s  %d\n", gn[e.g].c_str(), vn[e.binvar].c_str(), e.binval);
    }
  }
  if (haspwl) {
    fileoutprintf(out, "PWLOBJ\n");
    for (int j = 0; j < nv; ++j) {
      // Columns without points have a count of 0 and print nothing. The points of column j lie
      // side by side in ptx and pty from ptstart[j] on.
      for (int t = 0; t < d->ptcount[j]; ++t) {
        const int64_t k = d->ptstart[j] + t;
        fileoutprintf(out, "    %-8s  %s  %s\n", vn[j].c_str(), num(d->ptx[k]).c_str(),
                      num(d->pty[k]).c_str());
      }
    }
  }
  if ((rc = writenl(vn, generic)) != 0) return rc;
  // GENCONS.
  bool gcopen = false;
  // gcopen is shared with the loop over nonlinear rows below, so GENCONS is opened once, by
  // whichever loop has something to write first.
  for (int g = 0; g < ngc; ++g) {
    const int kind = gctype[g];
    // Indicators are already in the file as rows with an INDICATORS line.
    if (kind == kIndicator) continue;
    if (!gcopen) fileoutprintf(out, "GENCONS\n");
    gcopen = true;
    const char *kname = kind <= 18 ? mdlgcname(kind) : kind == 19 ? "TANH" : "SIGNPOW";
    const char *name = gn[g].c_str();
    int res = 0, nvars = 0;
    double cst = 0.0;
    if (kind <= 5) {
      // The first switch fetches the number of operands, the second the operands themselves. ABS
      // has a single operand, so its count is set without a query.
      switch (kind) {
        case 0:
          rc = ZLVgetgenconstrMax(model, g, &res, &nvars, nullptr, &cst);
          break;
        case 1:
          rc = ZLVgetgenconstrMin(model, g, &res, &nvars, nullptr, &cst);
          break;
        case 2:
          nvars = 1;
          break;
        case 3:
          rc = ZLVgetgenconstrAnd(model, g, &res, &nvars, nullptr);
          break;
        case 4:
          rc = ZLVgetgenconstrOr(model, g, &res, &nvars, nullptr);
          break;
        default:
          rc = ZLVgetgenconstrNorm(model, g, &res, &nvars, nullptr, &cst);
          break;
      }
      if (rc != 0) return rc;
      wvec<int> vars(nvars > 0 ? nvars : 1, al);
      switch (kind) {
        case 0:
          rc = ZLVgetgenconstrMax(model, g, &res, &nvars, vars.data(), &cst);
          break;
        case 1:
          rc = ZLVgetgenconstrMin(model, g, &res, &nvars, vars.data(), &cst);
          break;
        case 2:
          rc = ZLVgetgenconstrAbs(model, g, &res, vars.data());
          break;
        case 3:
          rc = ZLVgetgenconstrAnd(model, g, &res, &nvars, vars.data());
          break;
        case 4:
          rc = ZLVgetgenconstrOr(model, g, &res, &nvars, vars.data());
          break;
        default:
          rc = ZLVgetgenconstrNorm(model, g, &res, &nvars, vars.data(), &cst);
          break;
      }
      if (rc != 0) return rc;
      fileoutprintf(out, " %s ", kname);
      // For a norm, cst is its order and comes before the name: 2 is printed as "2", and an
      // infinite order as INF.
      if (kind == 5) {
        if (cst >= 1e100) {
          fileoutprintf(out, "INF ");
        } else {
          fileoutprintf(out, "%.0f ", cst);
        }
      }
      fileoutprintf(out, "%s\n", name);
      fileoutprintf(out, "    %s\n", vn[res].c_str());
      for (int k = 0; k < nvars; ++k) fileoutprintf(out, "    %s\n", vn[vars[k]].c_str());
      // A constant is written only when it can matter: minus infinity does not change a maximum,
      // nor plus infinity a minimum.
      if ((kind == 0 && cst > -1e30) || (kind == 1 && cst < 1e30)) {
        fileoutprintf(out, "    %s\n", num(cst).c_str());
      }
    } else if (kind == 6) {
      int nn = 0;
      if ((rc = ZLVgetgenconstrNL(model, g, &res, &nn, nullptr, nullptr, nullptr)) != 0) return rc;
      wvec<int> op(nn > 0 ? nn : 1, al), par(nn > 0 ? nn : 1, al);
      wvec<double> dat(nn > 0 ? nn : 1, al);
      rc = ZLVgetgenconstrNL(model, g, &res, &nn, op.data(), dat.data(), par.data());
      if (rc != 0) return rc;
      if (name[0] != '\0') {
        fileoutprintf(out, " NL %s\n", name);
      } else {
        fileoutprintf(out, " NL\n");
      }
      fileoutprintf(out, "    %s\n", vn[res].c_str());
      if ((rc = writenodes(out, vn, nn, op.data(), dat.data(), par.data())) != 0) return rc;
    } else if (kind == 8) {
      int xv = 0, yv = 0, np = 0;
      if ((rc = ZLVgetgenconstrPWL(model, g, &xv, &yv, &np, nullptr, nullptr)) != 0) return rc;
      wvec<double> xs(np > 0 ? np : 1, al), ys(np > 0 ? np : 1, al);
      if ((rc = ZLVgetgenconstrPWL(model, g, &xv, &yv, &np, xs.data(), ys.data())) != 0) return rc;
      fileoutprintf(out, " PWL %s\n    %s  %s\n", name, vn[xv].c_str(), vn[yv].c_str());
      for (int k = 0; k < np; ++k) {
        fileoutprintf(out, "    %s  %s\n", num(xs[k]).c_str(), num(ys[k]).c_str());
      }
    } else {
      // Function kinds: the options come from the constraint's attributes.
      int xv = 0, yv = 0, plen = 0, pieces = 0, fnl = -1;
      double a = 0.0, plenv = 0.0, perr = 0.0, pratio = 0.0;
      wvec<double> coef(al);
      switch (kind) {
        case 9:
          rc = ZLVgetgenconstrPoly(model, g, &xv, &yv, &plen, nullptr);
          if (rc == 0) {
            // Room for at least one value while it is being filled, then cut back to plen, which
            // is the number writefuncbody goes by.
            coef.resize(plen > 0 ? plen : 1);
            rc = ZLVgetgenconstrPoly(model, g, &xv, &yv, &plen, coef.data());
            coef.resize(plen);
          }
          break;
        case 10:
          rc = ZLVgetgenconstrExp(model, g, &xv, &yv);
          break;
        case 11:
          rc = ZLVgetgenconstrExpA(model, g, &xv, &yv, &a);
          break;
        case 12:
          rc = ZLVgetgenconstrLog(model, g, &xv, &yv);
          break;
        case 13:
          rc = ZLVgetgenconstrLogA(model, g, &xv, &yv, &a);
          break;
        case 14:
          rc = ZLVgetgenconstrPow(model, g, &xv, &yv, &a);
          break;
        case 15:
          rc = ZLVgetgenconstrSin(model, g, &xv, &yv);
          break;
        case 16:
          rc = ZLVgetgenconstrCos(model, g, &xv, &yv);
          break;
        case 17:
          rc = ZLVgetgenconstrTan(model, g, &xv, &yv);
          break;
        case 18:
          rc = ZLVgetgenconstrLogistic(model, g, &xv, &yv);
          break;
        default:
          return ZLV_ERROR_INVALID_ARGUMENT;
      }
      if (rc == 0) rc = ZLVgetintattrelement(model, "FuncPieces", g, &pieces);
      if (rc == 0) rc = ZLVgetdblattrelement(model, "FuncPieceLength", g, &plenv);
      if (rc == 0) rc = ZLVgetdblattrelement(model, "FuncPieceError", g, &perr);
      if (rc == 0) rc = ZLVgetdblattrelement(model, "FuncPieceRatio", g, &pratio);
      if (rc == 0) rc = ZLVgetintattrelement(model, "FuncNonlinear", g, &fnl);
      if (rc != 0) return rc;
      fileoutprintf(out, " %s %s\n", kname, name);
      // The Options fields have a fixed order: pieces, piece length, piece error, piece ratio and
      // the nonlinear setting. writenlrow prints the same five fields and puts a code for the
      // row's sense in the last one.
      fileoutprintf(out, "    Options  %d", pieces);
      fileoutprintf(out, "  %s", num(plenv).c_str());
      fileoutprintf(out, "  %s", num(perr).c_str());
      fileoutprintf(out, "  %s", num(pratio).c_str());
      fileoutprintf(out, "  %d\n", fnl);
      writefuncbody(out, vn, kind, xv, yv, a, plen, coef.data());
    }
  }
  // Nonlinear rows close the GENCONS section.
  int32_t nrows = 0;
  nlrow *const *rows = nlrowmodelrows(model, &nrows);
  for (int32_t k = 0; k < nrows; ++k) {
    if (!gcopen) fileoutprintf(out, "GENCONS\n");
    gcopen = true;
    if ((rc = writenlrow(rows[k], vn)) != 0) return rc;
  }
  // The scenarios come last because they refer to rows and columns by the names declared above.
  if (nscen > 0 && (rc = writescenarios(nscen, generic, nv, nc, vn, cn)) != 0) return rc;
  fileoutprintf(out, "ENDATA\n");
  return 0;
}

// The NLOBJ and NLCONS sections.
int writer::writenl(const wvec<wstr> &vn, bool generic) {
  nlstore *store = model->data->nl;
  int32_t n = 0;
  int32_t *op = nullptr;
  int32_t *par = nullptr;
  double *dat = nullptr;
  nlstoreobjget(store, &n, &op, &dat, &par);
  int rc = 0;
  // No nodes means no nonlinear objective part, and then the section is left out.
  if (n > 0) {
    fileoutprintf(out, "NLOBJ\n");
    if ((rc = writenodes(out, vn, n, op, dat, par)) != 0) return rc;
  }
  const int count = nlnumconstrs(model);
  if (count > 0) fileoutprintf(out, "NLCONS\n");
  char name[MDL_NAMEBUFSIZE + 8];
  for (int i = 0; i < count; ++i) {
    char sense = '=';
    double rhs = 0.0;
    nlstoreconget(store, i, &n, &op, &dat, &par, &sense, &rhs, nullptr);
    if (generic) {
      // Without user names, nonlinear constraints are numbered: the first is NLC0.
      std::snprintf(name, sizeof name, "NLC%d", i);
    } else if ((rc = nlconname(model, i, name)) != 0) {
      return rc;
    }
    const char letter = sense == '<' ? 'L' : (sense == '>' ? 'G' : 'E');
    fileoutprintf(out, " %s %c %s\n", name, letter, num(rhs).c_str());
    if ((rc = writenodes(out, vn, n, op, dat, par)) != 0) return rc;
  }
  return 0;
}

// One nonlinear row in the GENCONS section: its sense travels as a FuncNonlinear code.
int writer::writenlrow(const nlrow *row, const wvec<wstr> &vn) {
  int type = 0, res = -1, arg = -1, plen = 0;
  char sense = '=';
  double a = 0.0;
  const double *coef = nullptr;
  nlrowget(row, &type, &sense, &res, &arg, &a, &plen, &coef);
  char name[MDL_NAMEBUFSIZE + 8];
  // Cleared first, so a row for which no name is filled in counts as unnamed and its header line
  // carries the kind alone.
  name[0] = '\0';
  nlrowname(row, name);
  if (type == 6) {
    if (name[0] != '\0') {
      fileoutprintf(out, " NL %s\n", name);
    } else {
      fileoutprintf(out, " NL\n");
    }
    // A blank sense marks a plain NL constraint, where the resultant stands alone on its line.
    // Otherwise the sense letter follows the resultant's name on the same line.
    if (sense == ' ') {
      fileoutprintf(out, "    %s\n", vn[res].c_str());
    } else {
      const char letter = sense == '<' ? 'L' : (sense == '>' ? 'G' : 'E');
      fileoutprintf(out, "    %-10s", vn[res].c_str());
      fileoutprintf(out, "    %c\n", letter);
    }
    int32_t n = 0;
    int32_t *op = nullptr;
    int32_t *par = nullptr;
    double *dat = nullptr;
    nlexprget(nlrowexpr(row), &n, &op, &dat, &par);
    return writenodes(out, vn, n, op, dat, par);
  }
  // Kinds 19 and 20 get their names here because mdlgcname() is asked only about kinds up to 18.
  const char *kname = type <= 18 ? mdlgcname(type) : type == 19 ? "TANH" : "SIGNPOW";
  if (name[0] != '\0') {
    fileoutprintf(out, " %s %s\n", kname, name);
  } else {
    fileoutprintf(out, " %s\n", kname);
  }
  // The first four options are constants, as nlrowget gives no such settings for the row. The
  // fifth carries the sense: a '<' row ends its line with -3.
  fileoutprintf(out, "    Options  %d", 0);
  fileoutprintf(out, "  %s", num(0.01).c_str());
  fileoutprintf(out, "  %s", num(0.001).c_str());
  fileoutprintf(out, "  %s", num(-1).c_str());
  fileoutprintf(out, "  %d\n", sensecode(sense));
  // arg is passed as x and res as y, so the argument is printed before the resultant as in the
  // function constraints.
  writefuncbody(out, vn, type, arg, res, a, plen, coef);
  return 0;
}

// The SCENARIOS section: per scenario its name (or number) and the changes of its objective,
// right-hand sides and bounds, each as it stands in the scenario's row of the change tables.
int writer::writescenarios(int nscen, bool generic, int nv, int nc, const wvec<wstr> &vn,
                           const wvec<wstr> &cn) {
  const mdldata *d = model->data;
  const walloc al(env);
  wvec<double> lo(nv, al), up(nv, al), cobj(nv, al), crhs(nc, al);
  // Expands row k of a change table into dense and hands back the table's default, which marks
  // "unchanged". The loops below compare with it exactly, which works because untouched entries
  // hold that very value. Without a table the mark is 1e101.
  auto row = [&](dfltab *t, int k, wvec<double> &dense, double *dflt) {
    *dflt = t != nullptr ? dfltabdefault(t) : 1e101;
    // A table may have fewer rows than there are scenarios; the scenarios beyond its end have no
    // changes of that kind.
    if (t == nullptr || k >= t->nrows || dense.empty()) {
      std::fill(dense.begin(), dense.end(), *dflt);
      return 0;
    }
    std::fill(dense.begin(), dense.end(), *dflt);
    return dfltabrowtodense(env, t, k, dense.data());
  };
  fileoutprintf(out, "%s %d\n", "SCENARIOS", nscen);
  for (int k = 0; k < nscen; ++k) {
    double dlo = 0, dup = 0, dobj = 0, drhs = 0;
    int rc = row(d->scenlb, k, lo, &dlo);
    if (rc == 0) rc = row(d->scenub, k, up, &dup);
    if (rc == 0) rc = row(d->scenobj, k, cobj, &dobj);
    if (rc == 0) rc = row(d->scenrhs, k, crhs, &drhs);
    if (rc != 0) return rc;
    const char *name = d->scenname != nullptr ? d->scenname[k] : nullptr;
    // A name with white space, a colon or a backslash is replaced by the scenario's number, as is
    // a missing one.
    if (!generic && name != nullptr && name[0] != '\0' &&
        std::strpbrk(name, " :\\\t\n\r") == nullptr) {
      fileoutprintf(out, " NAME %s\n", name);
    } else {
      fileoutprintf(out, " NAME %d\n", k);
    }
    // Used again for each of the three subsections: the header is printed at the first change, so
    // a scenario without changes consists of its NAME line alone.
    bool head = false;
    for (int j = 0; j < nv; ++j) {
      if (cobj[j] == dobj) continue;
      if (!head) fileoutprintf(out, " COLUMNS\n");
      head = true;
      fileoutprintf(out, "    %-8s  OBJ       %s\n", vn[j].c_str(), num(cobj[j]).c_str());
    }
    head = false;
    for (int i = 0; i < nc; ++i) {
      if (crhs[i] == drhs) continue;
      if (!head) fileoutprintf(out, " RHS\n");
      head = true;
      fileoutprintf(out, "    RHS1      %-8s  %s\n", cn[i].c_str(), num(crhs[i]).c_str());
    }
    head = false;
    for (int j = 0; j < nv; ++j) {
      // Which bounds changed is settled first, because an unchanged one holds the table's default
      // mark and not a real bound. It must not be printed or compared with the other one.
      const bool setlo = lo[j] != dlo, setup = up[j] != dup;
      if (!setlo && !setup) continue;
      if (!head) {
        fileoutprintf(out, " BOUNDS\n* Note: variable lower bounds are 0 unless specified "
                           "otherwise\n");
      }
      head = true;
      const char *c = vn[j].c_str();
      const double l = lo[j], u = up[j];
      auto upper = [&]() {
        // A change to an infinite bound has to be spelled out, since leaving it out would mean
        // "unchanged". PL does this for the upper bound and MI for the lower.
        if (u >= 1e30) {
          fileoutprintf(out, "    PL BND1   %-8s\n", c);
        } else {
          fileoutprintf(out, "    UP BND1   %-8s  %s\n", c, num(u).c_str());
        }
      };
      auto lower = [&]() {
        if (l <= -1e30) {
          fileoutprintf(out, "    MI BND1   %-8s\n", c);
        } else {
          fileoutprintf(out, "    LO BND1   %-8s  %s\n", c, num(l).c_str());
        }
      };
      if (!setlo) {
        upper();
      } else if (!setup) {
        lower();
      } else if (l <= -1e30 && u >= 1e30) {
        // The combined forms FR and FX are used only when both bounds changed. With just the upper
        // one changed to 4, the output is a single UP line.
        fileoutprintf(out, "    FR BND1   %-8s\n", c);
      } else if (l == u) {
        fileoutprintf(out, "    FX BND1   %-8s  %s\n", c, num(l).c_str());
      } else {
        lower();
        upper();
      }
    }
  }
  return 0;
}

}  // namespace

// Prepares the names, opens the stream, lets writer::write print the model, then undoes the name
// changes and closes the stream. The model's name arrays are changed for the time of the write, so
// the paths after that point must all reach the restore block; errors are therefore carried in rc
// and not returned at once.
int mpswrite(ZLVmodel *model, const char *filename, int *opened) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  const bool generic = env->par[P_IgnoreNames].i != 0 || isrewname(filename);
  // These are the caller's arrays. Both the branch below and writer::write may clear the pointers
  // in d, and these copies are what brings them back.
  char **savedvar = d->varname, **savedcon = d->constrname, **savedqc = d->qcname,
       **savedbil = d->bilinname;
  int rc = 0;
  if (generic) {
    d->varname = d->constrname = d->qcname = d->bilinname = nullptr;
    gcnamesoff(model);
    nlrowhidenames(model);
  } else {
    // This check can drop name arrays too, so the warnings below compare the saved pointer with
    // the present one: set before and null now means that default names will be used.
    rc = mdlchkfilenames(model, 1, 1, 1, 1, 1);
    if (rc == 0) {
      if (savedvar != nullptr && d->varname == nullptr) {
        logmsg(env, "Warning: default variable names used to write mps file\n");
      }
      if (savedcon != nullptr && d->constrname == nullptr) {
        logmsg(env, "Warning: default constraint names used to write mps file\n");
      }
      // The count keeps the warning away from models that have no constraint of this kind.
      if (d->numqconstrs > 0 && savedqc != nullptr && d->qcname == nullptr) {
        logmsg(env, "Warning: default Q constraint names used to write mps file\n");
      }
      if (d->numbilinear > 0 && savedbil != nullptr && d->bilinname == nullptr) {
        logmsg(env, "Warning: default bilinear constraint names used to write mps file\n");
      }
    }
  }
  writer w{model, env};
  char kind = 0;
  if (rc == 0) {
    w.out = fileoutopen(nullptr, model, filename);
    if (w.out == nullptr) {
      setmodelerror(model, ZLV_ERROR_FILE_WRITE, 1, "Unable to write to file '%s'", filename);
      rc = ZLV_ERROR_FILE_WRITE;
    } else {
      *opened = 1;
      // Copied now because the stream is gone after fileoutclose(), and the decision to remove the
      // file comes later.
      kind = w.out->kind;
      // The copies made in write() can run out of memory. Catching that here turns it into an
      // error code and lets the restore and close steps below run.
      try {
        rc = w.write(generic);
      } catch (const std::bad_alloc &) {
        rc = ZLV_ERROR_OUT_OF_MEMORY;
      }
    }
  }
  d->varname = savedvar;
  d->constrname = savedcon;
  d->qcname = savedqc;
  d->bilinname = savedbil;
  // Done in both modes, because writer::write may have switched these names off even when user
  // names were wanted. Nonlinear rows are hidden only in the generic case, so they are restored
  // only then.
  gcnamesrestore(model);
  if (generic) nlrowrestorenames(model);
  if (w.out != nullptr) {
    const int crc = fileoutclose(env, w.out);
    // Output that was still buffered can fail at the close, so a close error fails the write too.
    // It does not replace an earlier error, which is closer to the cause.
    if (crc != 0 && rc == 0) {
      setmodelerror(model, ZLV_ERROR_FILE_WRITE, 1, "Unable to write to file '%s'", filename);
      rc = ZLV_ERROR_FILE_WRITE;
    }
    // A failed write leaves no partial file behind.
    if (rc != 0 && (kind == 'f' || kind == 'p')) std::remove(filename);
  }
  return rc;
}

// Builds the dual as a model of its own, writes it with mpswrite and frees it whether or not the
// write succeeded. If no dual is built, *opened is left untouched.
int mpswritedual(ZLVmodel *model, const char *filename, int *opened) {
  ZLVmodel *dual = nullptr;
  int rc = ZLVdualmodel(model, &dual);
  if (rc == 0 && dual != nullptr) {
    rc = mpswrite(dual, filename, opened);
  }
  if (dual != nullptr) ZLVfreemodel(dual);
  return rc;
}

}  // namespace zelvon
