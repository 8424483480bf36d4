// The MPS reader as the dispatch sees it: runs the parser and turns its record into a model
// through the loader and the model-building interface.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "env/params/params.h"
#include "io/io.h"
#include "io/mps/mpsparse.h"
#include "model/store/mdladd.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"

namespace zelvon {

namespace {

// The level's index in p.lazy picks the value written to the "Lazy" attribute, so index 0 gives 1
// and index 3 gives -1.
constexpr int kLazyVal[4] = {1, 2, 3, -1};

// Carries one parsed record into one model. The model pointer is a member so that mpsbuild can
// still free a half-built model after build has returned an error or thrown. The record is held by
// reference and must outlive the builder, because its names and arrays are handed to the model
// calls straight from it.
struct builder {
  ZLVenv *env;
  mpsparsed &p;
  ZLVmodel *model = nullptr;
  int nobjrows;        // parsed rows in front of the constraint rows
  envvec<int> rowmap;  // parsed row -> linear constraint, or -1
  int numlin = 0;

  builder(ZLVenv *e, mpsparsed &rec) : env(e), p(rec), rowmap(envchar(e)) {
    // Row 0 is kept for the objective even when none was parsed: with nobj 0 or 1 the constraint
    // rows start at row 1, with nobj 3 at row 3.
    nobjrows = std::max(p.nobj, 1);
  }

  // Moves the failure of a model call onto the caller's environment.
  int modelfail(int rc, const char *what = nullptr) {
    if (rc != 0 && model != nullptr) {
      // The two environments may share one message buffer: copy before writing.
      const std::string msg = model->env->err.msg != nullptr ? model->env->err.msg : "";
      // The model's own message wins. Without one, a "not supported" code is worded with the
      // caller's description, if given, and any other code gets a general text with its number.
      if (!msg.empty()) {
        seterror(env, rc, 1, "%s", msg.c_str());
      } else if (rc == ZLV_ERROR_NOT_SUPPORTED && what != nullptr) {
        return unsupported(what);
      } else {
        seterror(env, rc, 1, "MPS reader: the model store refused the data (error %d)", rc);
      }
    }
    return rc;
  }
  // Serves refusals by the model store as well as kinds that build itself turns away, so it writes
  // to the caller's environment and needs no model.
  int unsupported(const char *what) {
    logmsg(env, "Error: %s cannot be stored yet\n", what);
    seterror(env, ZLV_ERROR_NOT_SUPPORTED, 1, "MPS reader: %s cannot be stored yet", what);
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  int build();
};

// The sense a FuncNonlinear value below -1 carries: -2 '=', -3 '<', less '>'.
char relationsense(int code) { return code == -2 ? '=' : (code == -3 ? '<' : '>'); }

// Sorts the rows into linear and quadratic ones, loads the linear part in one call, then adds the
// rest piece by piece. The order matters: indicator constraints are added before their linear rows
// are deleted, and lazy values wait for that deletion if there is one. Returns 0 or an error code,
// after which a partly filled model may remain for mpsbuild to free.
int builder::build() {
  const int ignorenames = env->par[P_IgnoreNames].i;
  const double zero = env->par[P_ZELV_PAR_ZERO].d;
  // Rows taken out as quadratic constraints.
  const envchar al(env);
  envvec<int> qcof(p.nrows, -1, al);  // row -> index in qsects, or -2 for a BILINEAR row
  for (size_t s = 0; s < p.qsects.size(); ++s) {
    const int r = p.qsects[s].row;
    // Row 0 is the objective; its quadratic terms go through ZLVaddqpterms below and take no
    // constraint row out.
    if (r == 0) continue;
    if (qcof[r] != -1) {
      logmsg(env, "Error, Q terms of a constraint appear in more than one section.\n");
      seterror(env, ZLV_ERROR_FILE_READ, 1, "Error in MPS file");
      return ZLV_ERROR_FILE_READ;
    }
    qcof[r] = static_cast<int>(s);
  }
  for (const mpsbilin &b : p.bilins) {
    if (qcof[b.row] != -1) {
      logmsg(env, "Error, Q terms of a bilinear constraint appear in more than one section.\n");
      seterror(env, ZLV_ERROR_FILE_READ, 1, "Error in MPS file");
      return ZLV_ERROR_FILE_READ;
    }
    qcof[b.row] = -2;
  }
  // An indicator row must be linear, because its linear copy is later found through rowmap, which
  // holds -1 for a quadratic row.
  for (int r : p.indrow) {
    if (qcof[r] != -1) {
      logmsg(env, "Error: indicator row %s has quadratic terms\n", p.rowname[r].c_str());
      seterror(env, ZLV_ERROR_FILE_READ, 1, "Error in MPS file");
      return ZLV_ERROR_FILE_READ;
    }
  }
  rowmap.assign(p.nrows, -1);
  envvec<int> linrows(al);
  // Linear constraints are numbered without gaps. With one objective, five rows and row 2
  // quadratic, rowmap becomes -1, 0, -1, 1, 2 and numlin is 3; linrows is the way back: 1, 3, 4.
  for (int r = nobjrows; r < p.nrows; ++r) {
    if (qcof[r] == -1) {
      rowmap[r] = numlin++;
      linrows.push_back(r);
    }
  }
  // Split the matrix: objective rows, linear rows, the rows of quadratic constraints.
  const int n = p.ncols;
  envvec<double> obj(n, 0.0, al);
  envvec<size_t> vbeg(n + 1, 0, al);
  envvec<int> vlen(n, 0, al), vind(al);
  envvec<double> vval(al);
  const envvec<int> noint(al);
  const envvec<double> nodbl(al);
  envvec<envvec<int>> rowcols(p.nrows, noint, al);
  envvec<envvec<double>> rowvals(p.nrows, nodbl, al);
  envvec<envvec<int>> objcols(p.multiobj ? p.nobj : 0, noint, al);
  envvec<envvec<double>> objvals(p.multiobj ? p.nobj : 0, nodbl, al);
  // Never empty: the loader wants the index and value arrays even when no entry is in them.
  vind.reserve(std::max<size_t>(p.rowind.size(), 1));
  vval.reserve(std::max<size_t>(p.rowind.size(), 1));
  for (int j = 0; j < n; ++j) {
    vbeg[j] = vind.size();
    for (int64_t k = p.colbeg[j]; k < p.colbeg[j + 1]; ++k) {
      const int r = p.rowind[k];
      const double v = p.val[k];
      if (r < nobjrows) {
        // The loader takes one objective, the first. With no objective, entries of the reserved
        // row 0 are dropped.
        if (p.nobj > 0 && r == 0) obj[j] = v;
        if (p.multiobj) {
          objcols[r].push_back(j);
          objvals[r].push_back(v);
        }
        continue;
      }
      if (rowmap[r] >= 0) {
        vind.push_back(rowmap[r]);
        vval.push_back(v);
      }
      // Terms are gathered by row for quadratic and bilinear rows, and for the linear rows too
      // once there is an indicator, since the indicator call needs its row's terms as a list.
      if (qcof[r] != -1 || !p.indrow.empty()) {
        rowcols[r].push_back(j);
        rowvals[r].push_back(v);
      }
    }
    vlen[j] = static_cast<int>(vind.size() - vbeg[j]);
  }
  vbeg[n] = vind.size();
  envvec<char> sense(numlin, al);
  envvec<double> rhs(numlin, al);
  // These pointers lead into the strings of the parsed record, so the record must not change
  // before the loader has returned.
  envvec<char *> cnameptr(ignorenames ? 0 : numlin, al), vnameptr(ignorenames ? 0 : n, al);
  for (int i = 0; i < numlin; ++i) {
    sense[i] = p.sense[linrows[i]];
    rhs[i] = p.rhs[linrows[i]];
    if (!ignorenames) cnameptr[i] = const_cast<char *>(p.rowname[linrows[i]].c_str());
  }
  if (!ignorenames) {
    for (int j = 0; j < n; ++j) vnameptr[j] = const_cast<char *>(p.colname[j].c_str());
  }
  // In MPS the right-hand side of an objective row is the negated constant: an RHS of -5 means
  // that 5 is added to the objective.
  const double objcon = p.nobj > 0 ? -p.rhs[0] : 0.0;
  int rc = ZLVXloadmodel(env, &model, ignorenames ? "" : p.modelname.c_str(), n, numlin, p.objsense,
                         objcon, obj.data(), sense.data(), rhs.data(), vbeg.data(), vlen.data(),
                         vind.data(), vval.data(), p.lb.data(), p.ub.data(), p.vtype.data(),
                         ignorenames ? nullptr : vnameptr.data(),
                         ignorenames ? nullptr : cnameptr.data());
  // The loader was given the caller's environment itself, so there is no message to move and
  // modelfail is not used.
  if (rc != 0) return rc;
  ZLVenv *menv = model->env;
  // Quadratic objective: the terms are the doubled coefficients of x_i x_j.
  if (!p.qsects.empty() && p.qsects[0].row == 0) {
    const mpsqsect &q = p.qsects[0];
    envvec<int> qr(al), qc(al);
    envvec<double> qv(al);
    bool small = false;
    for (size_t k = 0; k < q.qval.size(); ++k) {
      // The limit applies to the value as parsed, before halving.
      if (std::fabs(q.qval[k]) < zero) {
        small = true;
        continue;
      }
      qr.push_back(q.qrow[k]);
      qc.push_back(q.qcol[k]);
      // A stored 4 for x_i x_i becomes the term 2 x_i x_i. The quadratic constraints below pass
      // their values without halving.
      qv.push_back(0.5 * q.qval[k]);
    }
    if (small) {
      logmsg(env,
             "Warning: mps file contains small (< %g) quadratic objective coefficients, "
             "ignored\n",
             zero);
    }
    if (!qv.empty()) {
      rc = ZLVaddqpterms(model, static_cast<int>(qv.size()), qr.data(), qc.data(), qv.data());
      if (rc != 0) return modelfail(rc);
    }
  }
  const int nsos = static_cast<int>(p.sostype.size());
  if (nsos > 0) {
    rc = ZLVaddsos(model, nsos, static_cast<int>(p.sosind.size()), p.sostype.data(),
                   p.sosbeg.data(), p.sosind.data(), p.soswt.data());
    if (rc != 0) return modelfail(rc);
  }
  for (const mpsqsect &q : p.qsects) {
    if (q.row == 0) continue;
    const int r = q.row;
    rc = ZLVaddqconstr(model, static_cast<int>(rowcols[r].size()), rowcols[r].data(),
                       rowvals[r].data(), static_cast<int>(q.qval.size()), q.qrow.data(),
                       q.qcol.data(), q.qval.data(), p.sense[r], p.rhs[r], p.rowname[r].c_str());
    if (rc != 0) return modelfail(rc);
  }
  for (const mpsbilin &b : p.bilins) {
    const int r = b.row;
    rc = mdlpendaddbilin(menv, model, static_cast<int>(rowcols[r].size()), rowcols[r].data(),
                         rowvals[r].data(), b.col1, b.val, p.rhs[r], b.col2, p.sense[r],
                         p.rowname[r].c_str(), 1);
    if (rc != 0) return modelfail(rc);
  }
  // An empty pwlcnt means that no column has a piecewise-linear objective, so the test must come
  // before the first index into it.
  for (int j = 0; j < n && !p.pwlcnt.empty(); ++j) {
    if (p.pwlcnt[j] <= 0) continue;
    rc = ZLVsetpwlobj(model, j, p.pwlcnt[j], p.pwlx.data() + p.pwlbeg[j],
                      p.pwly.data() + p.pwlbeg[j]);
    if (rc != 0) return modelfail(rc);
  }
  // Lazy values of the linear rows, by the lazy starts in parsed constraint-row numbers.
  envvec<int> lazy(numlin, 0, al);
  bool anylazy = false;
  {
    envvec<std::pair<int, int>> starts(al);  // (start, level), file order of the levels kept
    envvec<int> consrows(al);  // linear index of each constraint row, -1 when taken out
    for (int r = nobjrows; r < p.nrows; ++r) consrows.push_back(rowmap[r]);
    for (int k = 0; k < 4; ++k) {
      if (p.lazy[k] >= MPS_NOLAZY) continue;
      int taken = 0;
      // A start counts parsed constraint rows, so the quadratic ones in front of it are
      // subtracted. If it is 3 and constraint row 1 was taken out, taken is 1 and the linear start
      // is 2.
      for (int r = 0; r < p.lazy[k] && r < static_cast<int>(consrows.size()); ++r) {
        if (consrows[r] < 0) ++taken;
      }
      starts.emplace_back(p.lazy[k] - taken, k);
    }
    // A stable sort keeps levels with equal starts in the order of their index, which decides
    // which of them wins below.
    std::stable_sort(starts.begin(), starts.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (size_t s = 0; s < starts.size(); ++s) {
      const int from = starts[s].first;
      int to = numlin;
      // A level reaches up to the next greater start. Levels with the same start cover the same
      // range and the later one overwrites the earlier: indexes 0 and 2 both starting at 5 leave
      // the value 3 from row 5 on.
      for (size_t t = s + 1; t < starts.size(); ++t) {
        if (starts[t].first > from) {
          to = starts[t].first;
          break;
        }
      }
      if (from < numlin) anylazy = true;
      for (int i = from; i < to && i < numlin; ++i) lazy[i] = kLazyVal[starts[s].second];
    }
  }
  // With indicator rows present the values must wait, as deleting those rows shifts the linear
  // indices.
  if (anylazy && p.indrow.empty()) {
    rc = ZLVsetintattrarray(model, "Lazy", 0, numlin, lazy.data());
    if (rc != 0) return modelfail(rc);
  }
  if (p.multiobj) {
    rc = ZLVsetintattr(model, "NumObj", p.nobj);
    if (rc != 0) return modelfail(rc, "multiple objectives");
    for (int k = 0; k < p.nobj; ++k) {
      // The ObjN attributes act on the objective selected by this parameter, and it must be set in
      // the model's own environment. It goes back to 0 on success and on failure alike.
      menv->par[P_ObjNumber].i = k;
      rc = ZLVsetdblattrlist(model, "ObjN", static_cast<int>(objcols[k].size()), objcols[k].data(),
                             objvals[k].data());
      if (rc == 0) rc = ZLVsetdblattr(model, "ObjNCon", -p.rhs[k]);
      if (rc == 0) rc = ZLVsetstrattr(model, "ObjNName", p.rowname[k].c_str());
      if (rc == 0) rc = ZLVsetintattr(model, "ObjNPriority", p.objprio[k]);
      if (rc == 0) rc = ZLVsetdblattr(model, "ObjNWeight", p.objweight[k]);
      if (rc == 0) rc = ZLVsetdblattr(model, "ObjNAbsTol", p.objabstol[k]);
      if (rc == 0) rc = ZLVsetdblattr(model, "ObjNRelTol", p.objreltol[k]);
      if (rc != 0) {
        menv->par[P_ObjNumber].i = 0;
        return modelfail(rc, "multiple objectives");
      }
    }
    menv->par[P_ObjNumber].i = 0;
  }
  if (p.hasnlobj) {
    rc = ZLVsetnlobj(model, static_cast<int>(p.nlobj.opcode.size()), p.nlobj.opcode.data(),
                     p.nlobj.data.data(), p.nlobj.parent.data());
    if (rc != 0) return modelfail(rc);
  }
  for (const mpsnlcon &c : p.nlcons) {
    rc = ZLVaddnlconstr(model, static_cast<int>(c.expr.opcode.size()), c.expr.opcode.data(),
                        c.expr.data.data(), c.expr.parent.data(), c.sense, c.rhs,
                        c.name.empty() ? nullptr : c.name.c_str());
    if (rc != 0) return modelfail(rc);
  }
  for (const mpsgencon &g : p.gencons) {
    const char *name = g.name.c_str();
    const int *iv = g.ints.data();
    const int ni = static_cast<int>(g.ints.size());
    switch (g.kind) {
      case 0:
        // For kinds 0 to 5 the first integer is the resultant and the others are operands, hence
        // ni - 1 and iv + 1. g.value is the constant for MAX and MIN and the norm for NORM.
        rc = ZLVaddgenconstrMax(model, name, iv[0], ni - 1, iv + 1, g.value);
        break;
      case 1:
        rc = ZLVaddgenconstrMin(model, name, iv[0], ni - 1, iv + 1, g.value);
        break;
      case 2:
        rc = ZLVaddgenconstrAbs(model, name, iv[0], iv[1]);
        break;
      case 3:
        rc = ZLVaddgenconstrAnd(model, name, iv[0], ni - 1, iv + 1);
        break;
      case 4:
        rc = ZLVaddgenconstrOr(model, name, iv[0], ni - 1, iv + 1);
        break;
      case 5:
        rc = ZLVaddgenconstrNorm(model, name, iv[0], ni - 1, iv + 1, g.value);
        break;
      case 6:
        // The integers are resultant, relation code, node count n, n opcodes and n parents, so the
        // parents begin at iv + 3 + n. A code of -1 means no relation was given.
        if (iv[1] < -1) {
          rc = nlrowaddv(model, name, 6, relationsense(iv[1]), iv[0], -1, iv[2], iv + 3,
                         g.dbls.data(), iv + 3 + iv[2]);
        } else {
          rc = mdladdgcnl(model, name, iv[0], iv[2], iv + 3, g.dbls.data(), iv + 3 + iv[2]);
        }
        break;
      case 8:
        // The x values come first in dbls and the y values follow at offset iv[2], the number of
        // points.
        rc = ZLVaddgenconstrPWL(model, name, iv[0], iv[1], iv[2], g.dbls.data(),
                                g.dbls.data() + iv[2]);
        break;
      default:
        // Kind 7 also ends up here and is refused.
        if (g.kind < 9 || g.kind > 20) return modelfail(ZLV_ERROR_INVALID_ARGUMENT);
        if (iv[4] < -1) {
          const char sense = relationsense(iv[4]);
          // The relation form takes y before x, while mdladdgcfunc below takes x before y. Kind 9
          // passes its coefficient count and list, the other kinds the single parameter a.
          rc = g.kind == 9 ? nlrowaddv(model, name, g.kind, sense, iv[1], iv[0],
                                       static_cast<int32_t>(iv[3]), g.dbls.data() + 5)
                           : nlrowaddv(model, name, g.kind, sense, iv[1], iv[0], g.dbls[0]);
          break;
        }
        // Kinds 19 and 20 get through only in the relation form above.
        if (g.kind > 18) return unsupported("TANH and SIGNPOW function constraints");
        rc = mdladdgcfunc(model, name, iv[0], iv[1], g.kind, iv[3], g.dbls[0], g.dbls.data() + 5,
                          iv[2], g.dbls[1], g.dbls[2], g.dbls[3], iv[4]);
        break;
    }
    if (rc != 0) return modelfail(rc);
  }
  envvec<int> delrows(al);
  for (size_t k = 0; k < p.indrow.size(); ++k) {
    const int r = p.indrow[k];
    const int li = rowmap[r];
    const std::string cname = ignorenames ? "R" + std::to_string(li) : std::string(p.rowname[r]);
    if (lazy[li] != 0) {
      logmsg(env, "Warning: indicator constraint %s cannot be lazy (lazyness removed)\n",
             p.rowname[r].c_str());
      lazy[li] = 0;
    }
    // The constraint is built from the gathered terms while the row's linear copy is still in the
    // model.
    rc = ZLVaddgenconstrIndicator(model, cname.c_str(), p.indcol[k], p.indval[k],
                                  static_cast<int>(rowcols[r].size()), rowcols[r].data(),
                                  rowvals[r].data(), p.sense[r], p.rhs[r]);
    if (rc != 0) return modelfail(rc);
    delrows.push_back(li);
  }
  if (!delrows.empty()) {
    // All rows go in one call, so the numbers in delrows still refer to the matrix as it was
    // loaded.
    rc = ZLVdelconstrs(model, static_cast<int>(delrows.size()), delrows.data());
    if (rc != 0) return modelfail(rc);
  }
  if (!p.scens.empty()) {
    // The scenario attributes act on the scenario selected by this parameter; its old value is put
    // back before the result is tested, so a failure restores it too.
    const int saved = menv->par[P_ScenarioNumber].i;
    rc = ZLVsetintattr(model, "NumScenarios", static_cast<int>(p.scens.size()));
    for (size_t k = 0; rc == 0 && k < p.scens.size(); ++k) {
      const mpsscenario &s = p.scens[k];
      menv->par[P_ScenarioNumber].i = static_cast<int>(k);
      const std::string nm = ignorenames ? "scenario" + std::to_string(k) : std::string(s.name);
      rc = ZLVsetstrattr(model, "ScenNName", nm.c_str());
      auto setlist = [&](const char *attr, const envvec<int> &ind, const envvec<double> &val) {
        // After a failure the remaining lists are skipped, so rc keeps the first error. An empty
        // list means that the scenario changes nothing of that sort.
        if (rc != 0 || ind.empty()) return;
        rc = ZLVsetdblattrlist(model, attr, static_cast<int>(ind.size()), ind.data(), val.data());
      };
      setlist("ScenNObj", s.objind, s.objval);
      setlist("ScenNRHS", s.rhsind, s.rhsval);
      setlist("ScenNLB", s.lbind, s.lbval);
      setlist("ScenNUB", s.ubind, s.ubval);
    }
    menv->par[P_ScenarioNumber].i = saved;
    if (rc != 0) return modelfail(rc, "scenarios");
  }
  rc = ZLVupdatemodel(model);
  if (rc != 0) return modelfail(rc);
  // The update has carried out the deletions, so the values are packed to match the rows that are
  // left. With four linear rows, row 1 deleted and lazy values 0, 0, 2, 2, compact is 0, 2, 2.
  if (anylazy && !p.indrow.empty()) {
    envvec<int> compact(al);
    envvec<char> isind(numlin, 0, al);
    for (int li : delrows) isind[li] = 1;
    for (int i = 0; i < numlin; ++i) {
      if (isind[i] == 0) compact.push_back(lazy[i]);
    }
    if (!compact.empty()) {
      rc = ZLVsetintattrarray(model, "Lazy", 0, static_cast<int>(compact.size()), compact.data());
      if (rc == 0) rc = ZLVupdatemodel(model);
      if (rc != 0) return modelfail(rc);
    }
  }
  return 0;
}

}  // namespace

// Returns a new model that the caller owns, or null on failure with the error in env. Memory
// running out while the model is built is caught here and becomes an error code, so a partial
// model is freed on the same path as after any other failure.
ZLVmodel *mpsbuild(ZLVenv *env, const char *path) {
  mpsparsed parsed(env);
  int rc = mpsread(env, path, env->par[P_ZELV_PAR_INFBOUND].d, &parsed);
  if (rc != 0) return nullptr;
  builder b(env, parsed);
  try {
    rc = b.build();
  } catch (const std::bad_alloc &) {
    logmsg(env, "Error: out of memory.\n");
    iooutofmemory(env, "Out of memory in MPS reader");
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc != 0) {
    if (b.model != nullptr) {
      // The model's environment shares the message buffer; freeing the model clears it.
      std::string msg = env->err.msg != nullptr ? env->err.msg : "";
      ZLVfreemodel(b.model);
      seterror(env, rc, 1, "%s", msg.c_str());
    }
    return nullptr;
  }
  return b.model;
}

}  // namespace zelvon
