// Statement readers of the LP reader for linear and quadratic algebra and lists: expressions,
// labels, senses, the objective and multi-objective sections, constraints (with lazy levels and
// indicators), cones, bounds, types, SOS and the piecewise-linear objective.
#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "env/envlife/envrec.h"
#include "io/lpfile/lpformat.h"
#include "io/lpfile/lpfread.h"
#include "runtime/logwriter.h"
#include "runtime/nametab.h"

namespace zelvon {

namespace {

// A token that is a number as a whole (a leading part of a token is never taken for one).
int numtoken(const char *text, double *value) {
  if (lpfiseol(text)) return 0;
  return lpfnumber(text, value);
}

// True for "-3" as well as for "-"; islonesign tells a separate sign token from a sign stuck to
// its number or name.
int issigned(const char *t) { return t[0] == '+' || t[0] == '-'; }
int islonesign(const char *t) { return issigned(t) && t[1] == '\0'; }

// Tokens of the window copied without line-end marks, with the window position after each.
struct gathered {
  int count = 0;
  // Callers ask for at most six tokens, so the implicit sign and the tokens after it fit in the
  // seven slots.
  char tok[7][LPF_SLOT];
  int after[7];  // window tokens to consume to take this token
};

// Normalizes the front of a term so that slot 0 holds its sign and slot 1 starts with no sign of
// its own, after folding one pair. Line-end marks are skipped, so a term may run over several
// lines, while after[] still counts them. The window itself is left alone; the caller consumes
// after[i] tokens once it has accepted the term.
void gather(const lpfwindow *w, int want, gathered *g, int implicitsign) {
  g->count = 0;
  int k = 0;
  // The made-up "+" has after 0 because it takes nothing from the window. For "-3 x" the slots
  // become "+", "-3", "x", and the folding below turns them into "-", "3", "x".
  if (implicitsign && w->held > 0 && !islonesign(w->tok[0])) {
    std::strcpy(g->tok[0], "+");
    g->after[0] = 0;
    g->count = 1;
  }
  for (; k < w->held && g->count < want; ++k) {
    if (lpfiseol(w->tok[k])) continue;
    std::strcpy(g->tok[g->count], w->tok[k]);
    g->after[g->count] = k + 1;
    ++g->count;
  }
  // A sign followed by a signed token: the two signs combine.
  if (g->count >= 2 && islonesign(g->tok[0]) && issigned(g->tok[1])) {
    int neg = (g->tok[0][0] == '-') != (g->tok[1][0] == '-');
    g->tok[0][0] = neg ? '-' : '+';
    // Drops the leading sign; moving strlen bytes from the second character on carries the
    // terminating NUL along.
    std::memmove(g->tok[1], g->tok[1] + 1, std::strlen(g->tok[1]));
    if (g->tok[1][0] == '\0') {
      // Slot 1 was a sign alone, as in "- - x", and is now empty. Closing the gap gives "+", "x",
      // and after[] moves with the texts so that x still stands for three window tokens.
      for (int t = 1; t + 1 < g->count; ++t) {
        std::strcpy(g->tok[t], g->tok[t + 1]);
        g->after[t] = g->after[t + 1];
      }
      --g->count;
    }
  }
}

// A token that merely begins with "priority" does not count: an equals sign must follow directly
// or open the next token. This lets a variable called priority be told from the start of a
// setting.
int ispriority(const lpfwindow *w, int k) {
  if (k >= w->held || strncasecmp(w->tok[k], "priority", 8) != 0) return 0;
  if (w->tok[k][8] == '=') return 1;
  return w->tok[k][8] == '\0' && k + 1 < w->held && w->tok[k + 1][0] == '=';
}

// Also true for ":" and "::", so callers that care about the SOS mark test for "::" separately.
int endscolon(const char *t) {
  size_t n = std::strlen(t);
  return n >= 1 && t[n - 1] == ':';
}

// Reads the quadratic terms of a bracket whose "[" has been consumed.
int quadterms(lpfreader &r, int kind, double bracketsign) {
  lpfwindow *w = r.win;
  const double zero = r.env->par[P_ZELV_PAR_ZERO].d;
  // An expression can hold several brackets, whose terms all go to the same lists. The halving at
  // the end must touch only the terms added from this position on.
  size_t first = r.exqv.size();
  gathered g;
  for (;;) {
    int rc = lpfskiplineends(w);
    if (rc != 0) return rc;
    if (w->held == 0) return lpferr(w, "Quadratic expression terminated too early");
    if (w->tok[0][0] == ']') break;
    // Five slots cover the longest term (sign, coefficient, variable, operator, operand); the
    // sixth shows where the next term or the closing bracket begins.
    gather(w, 6, &g, 1);
    if (g.count < 4) return lpferr(w, "Quadratic expression terminated too early");
    int stop = g.count;
    // The stop position tells the two shapes apart. "3 x * y ]" gives + 3 x * y ] and stops at 5,
    // so there is a coefficient; "x ^ 2 + y" stops at the second plus, at 4, so the coefficient
    // stays 1. The search starts at 2 because slots 0 and 1 belong to this term.
    for (int k = 2; k < g.count; ++k) {
      char c = g.tok[k][0];
      if (c == '+' || c == '-' || c == ']') {
        stop = k;
        break;
      }
    }
    double coef = 1.0;
    int a = 1;
    if (stop == 5) {
      if (!numtoken(g.tok[1], &coef)) return lpferr(w, "Malformed quadratic term in expression");
      if (!std::isfinite(coef)) {
        return lpferr(w, "Coefficient %s in expression is not a finite number", g.tok[1]);
      }
      a = 2;
    } else if (stop != 4) {
      return lpferr(w, "Malformed quadratic term in expression");
    }
    const char *op = g.tok[a + 1];
    const char *b = g.tok[a + 2];
    int square = std::strcmp(op, "^") == 0 && std::strcmp(b, "2") == 0;
    int product = std::strcmp(op, "*") == 0;
    if (!square && !product) return lpferr(w, "Malformed quadratic term in expression");
    int ia = -1, ib = -1;
    rc = lpfaddvar(r, g.tok[a], &ia);
    // A square reuses the index just found; the comma expression sets ib and yields 0 as the
    // return code.
    if (rc == 0) rc = square ? (ib = ia, 0) : lpfaddvar(r, b, &ib);
    if (rc != 0) return rc;
    double value = (g.tok[0][0] == '-' ? -1.0 : 1.0) * coef * bracketsign;
    // Both variables are registered by now, so a term with a zero coefficient still creates its
    // variables. Tiny values are dropped only in objectives (kind not 0); a constraint keeps them.
    if (value != 0.0) {
      if (kind != 0 && std::fabs(value) < zero) {
        r.smallqwarned = 1;
      } else {
        r.exqr.push_back(ia);
        r.exqc.push_back(ib);
        r.exqv.push_back(value);
      }
    }
    rc = lpfconsume(w, g.after[a + 2]);
    if (rc != 0) return rc;
  }
  // The closing bracket and an optional division by two.
  const char *rest = w->tok[0] + 1;
  char tail[LPF_SLOT];
  std::strcpy(tail, rest);
  int rc = lpfconsume(w, 1);
  if (rc != 0) return rc;
  int halve = 0;
  // The division may be spelled "]/2", "]/ 2", "] /2" or "] / 2". Here a slash in a token of its
  // own is moved into tail, so the code below handles all four alike.
  if (tail[0] == '\0' && w->held > 0 && w->tok[0][0] == '/') {
    std::strcpy(tail, w->tok[0]);
    rc = lpfconsume(w, 1);
    if (rc != 0) return rc;
  }
  if (tail[0] == '/') {
    if (tail[1] != '\0') {
      if (std::strcmp(tail + 1, "2") != 0) {
        return lpferr(w, "Unrecognized token in quadratic expression");
      }
    } else {
      rc = lpfskiplineends(w);
      if (rc != 0) return rc;
      if (w->held == 0 || std::strcmp(w->tok[0], "2") != 0) {
        return lpferr(w, "Unrecognized token in quadratic expression");
      }
      rc = lpfconsume(w, 1);
      if (rc != 0) return rc;
    }
    halve = 1;
  } else if (tail[0] != '\0') {
    return lpferr(w, "Unrecognized token in quadratic expression");
  }
  if (halve) {
    for (size_t k = first; k < r.exqv.size(); ++k) r.exqv[k] /= 2.0;
  }
  // Set even when the bracket was empty or all its terms were dropped, so a constraint with such a
  // bracket is still stored as quadratic.
  r.exquad = 1;
  return 0;
}

}  // namespace

// Finds a variable or creates it with objective 0, bounds 0 and 1e30 and type 'C'. The variable
// arrays are indexed alike, so a new per-variable array has to grow here too. With a warnfmt, a
// new name that reads as a number is reported; known names never are.
int lpfaddvar(lpfreader &r, const char *name, int *index, const char *warnfmt, int) {
  int32_t found = nametabfind(r.vars, name);
  if (found >= 0) {
    *index = found;
    return 0;
  }
  if (r.obj.size() >= static_cast<size_t>(LPF_2BILLION)) {
    *index = -1;
    return LPF_ENOMEM;
  }
  if (warnfmt != nullptr && lpfisnumber(name)) logmsg(r.env, warnfmt, name);
  // The index is taken before the arrays grow, so it is the position the new entries get.
  int j = r.numvars();
  r.varname.push_back(r.addname(name));
  r.obj.push_back(0.0);
  r.lb.push_back(0.0);
  r.ub.push_back(1e30);
  r.vtype.push_back('C');
  *index = j;
  return nametabadd(r.env, r.vars, name, j);
}

// Takes an optional label, written "name:" or "name :", and leaves the buffer empty if there is
// none. The buffer needs size + 1 bytes; longer labels are cut to size characters. Without a
// label, line ends are skipped instead.
int lpflabel(lpfreader &r, char *buffer, int size) {
  lpfwindow *w = r.win;
  buffer[0] = '\0';
  if (w->held == 0) return 0;
  const char *t = w->tok[0];
  size_t n = std::strlen(t);
  if (n >= 2 && t[n - 1] == ':' && t[n - 2] != ':') {
    size_t m = n - 1 < static_cast<size_t>(size) ? n - 1 : static_cast<size_t>(size);
    std::memcpy(buffer, t, m);
    buffer[m] = '\0';
    return lpfconsume(w, 1);
  }
  // "::" is excluded because it follows an SOS type: in "S1 ::" the S1 must not be taken for a
  // label.
  if (w->held > 1 && w->tok[1][0] == ':' && std::strcmp(w->tok[1], "::") != 0 && !lpfiseol(t)) {
    std::snprintf(buffer, static_cast<size_t>(size) + 1, "%s", t);
    return lpfconsume(w, 2);
  }
  return lpfskiplineends(w);
}

// Reads terms into the ex lists of the reader, which the next call clears, so callers must copy
// what they need first. kind is 0 for constraints, 1 for the objective and 2 for one of several
// objectives. Without cont, a quadratic bracket ends the expression. A keyword or a sense also
// ends it and stays in the window for the caller. Repeated variables are not merged here.
int lpfexpr(lpfreader &r, int kind, int cont) {
  lpfwindow *w = r.win;
  r.exind.clear();
  r.exval.clear();
  r.exqr.clear();
  r.exqc.clear();
  r.exqv.clear();
  r.exquad = 0;
  r.exconst = 0.0;
  r.smallqwarned = 0;
  gathered g;
  int rc = 0;
  while (w->held > 0) {
    const char *t = w->tok[0];
    if (lpfkw(r, t) >= 0 || lpfissense(t)) break;
    // The next objective starts with "priority =" or with "name:" before it. The label alone is
    // not enough, so both tokens are looked at.
    if (kind == 2 && (ispriority(w, 0) || (endscolon(t) && ispriority(w, 1)))) break;
    // Quadratic bracket, optionally behind a sign token.
    int bracket = t[0] == '[' ? 0 : -1;
    if (bracket < 0 && issigned(t)) {
      // Looks past line ends for the first real token after the sign; only if that opens a bracket
      // does the sign belong to the whole bracket.
      for (int k = 1; k < w->held; ++k) {
        if (lpfiseol(w->tok[k])) continue;
        if (w->tok[k][0] == '[') bracket = k;
        break;
      }
    }
    if (bracket >= 0) {
      // The bracket has to be a token of its own: "[ x" is accepted, "[x" is refused.
      if (std::strcmp(w->tok[bracket], "[") != 0) {
        return lpferr(w, "Missing space after opening bracket in quadratic expression");
      }
      if (kind == 2) {
        return lpferr(w,
                      "Multi-objective supports only linear objectives not quadratic (or "
                      "piecewise-linear)");
      }
      double sign = (bracket > 0 && t[0] == '-') ? -1.0 : 1.0;
      rc = lpfconsume(w, bracket + 1);
      if (rc == 0) rc = quadterms(r, kind, sign);
      if (rc != 0) return rc;
      if (!cont) break;
      if (w->held > 0 && lpfissense(w->tok[0])) break;
      continue;
    }
    gather(w, 6, &g, 1);
    int stop = g.count;
    // Finds where the next term or the end begins. "3 x - 2 y" is gathered as + 3 x - 2 y and
    // stops at 3, so slot 1 is a coefficient and slot 2 the name; "x + y" stops at 2, so slot 1 is
    // the name and the coefficient is 1.
    for (int k = 2; k < g.count; ++k) {
      const char *s = g.tok[k];
      if (lpfkw(r, s) >= 0 || s[0] == '+' || s[0] == '-' || lpfissense(s) ||
          (kind == 2 && (strncasecmp(s, "priority", 8) == 0 || endscolon(s)))) {
        stop = k;
        break;
      }
    }
    double coef = 1.0;
    int nameat = 1;
    if (g.count < 2 || (stop != 2 && stop != 3)) return lpferr(w, "Malformed term in expression");
    if (stop == 3) {
      if (!numtoken(g.tok[1], &coef)) return lpferr(w, "Malformed term in expression");
      if (!std::isfinite(coef)) {
        return lpferr(w, "Coefficient %s in expression is not a finite number", g.tok[1]);
      }
      nameat = 2;
    }
    if (g.tok[0][0] == '-') coef = -coef;
    const char *name = g.tok[nameat];
    double number = 0.0;
    // An objective "x - 5" thus adds -5 to the constant, and "2 5" adds 10. In a constraint the
    // same token is taken as a variable name, and so is a number that is not finite.
    if (kind != 0 && numtoken(name, &number) && std::isfinite(number)) {
      // A number in place of a name in an objective is its constant term.
      r.exconst += coef * number;
    } else if (std::strncmp(name, "__pwl(", 6) == 0) {
      if (kind == 0) {
        return lpferr(w, "Invalid variable name \"__pwl(\" found outside of objective section");
      }
      size_t n = std::strlen(name);
      // The prefix has six characters and the parenthesis one, so eight is the shortest text with
      // a name inside. For "__pwl(x)" the copy below takes 8 - 7 = 1 character.
      if (n < 8 || name[n - 1] != ')') {
        return lpferr(w, "\"__pwl(\" has no closing parenthesis or is missing a variable name");
      }
      char inner[LPF_SLOT];
      std::memcpy(inner, name + 6, n - 7);
      inner[n - 7] = '\0';
      int j = -1;
      rc = lpfaddvar(r, inner, &j);
    } else {
      int j = -1;
      rc = lpfaddvar(r, name, &j);
      // A zero coefficient leaves no entry, yet the variable exists from here on and later
      // sections can refer to it.
      if (rc == 0 && coef != 0.0) {
        r.exind.push_back(j);
        r.exval.push_back(coef);
      }
    }
    if (rc == 0) rc = lpfconsume(w, g.after[nameat]);
    if (rc != 0) return rc;
  }
  // The flag collects all dropped terms of the expression into a single warning.
  if (r.smallqwarned) {
    logmsg(r.env,
           "Warning: lp file contains small (< %g) quadratic objective coefficients, "
           "ignored\n",
           r.env->par[P_ZELV_PAR_ZERO].d);
  }
  return 0;
}

// Reads the sense and a constant right-hand side, which must end its line. Only the first
// character of the sense is kept, so "<" and "<=" both give '<'.
int lpfsenserhs(lpfreader &r, char *sense, double *value) {
  lpfwindow *w = r.win;
  if (w->held < 3) return lpferr(w, "Unrecognized constraint RHS or sense");
  const char *t = w->tok[0];
  if (!lpfissense(t) || (t[1] != '\0' && (t[1] != '=' || t[2] != '\0'))) {
    return lpferr(w, "Unrecognized constraint RHS or sense");
  }
  if (t[0] == '=' && t[1] == '=' && !r.eqeqwarned) {
    logmsg(r.env, "Warning: At least one constraint uses '==' instead of '=' as sense.\n");
    r.eqeqwarned = 1;
  }
  *sense = t[0];
  // The number may stand on a later line than the sense, and its sign may be a separate token. For
  // "<=", "-", "5" and a line end, k ends at 2 and four tokens are consumed, the line end
  // included.
  int k = 1;
  while (k < w->held && lpfiseol(w->tok[k])) ++k;
  double sign = 1.0;
  if (k < w->held && islonesign(w->tok[k])) {
    sign = w->tok[k][0] == '-' ? -1.0 : 1.0;
    ++k;
    while (k < w->held && lpfiseol(w->tok[k])) ++k;
  }
  double v = 0.0;
  // Requiring a line end after the number refuses a right-hand side such as "3 x". An infinite
  // value passes, NaN does not.
  if (k + 1 >= w->held || !lpfiseol(w->tok[k + 1]) || !numtoken(w->tok[k], &v) ||
      std::isnan(sign * v)) {
    return lpferr(w, "Unrecognized constraint RHS or sense");
  }
  *value = sign * v;
  return lpfconsume(w, k + 2);
}

int lpfobjective(lpfreader &r) {
  lpfwindow *w = r.win;
  int rc = lpflabel(r, r.modelname, 1000);
  if (rc == 0) rc = lpfexpr(r, 1, 0);
  if (rc != 0) return rc;
  if (w->held > 0 && lpfissense(w->tok[0])) {
    return lpferr(w, "Objective function contains sense '%c'\n", w->tok[0][0]);
  }
  // Adding instead of assigning merges repeated variables: "x + 2 x" gives x the coefficient 3.
  for (size_t k = 0; k < r.exind.size(); ++k) r.obj[r.exind[k]] += r.exval[k];
  r.objcon += r.exconst;
  for (size_t k = 0; k < r.exqv.size(); ++k) {
    r.qrow.push_back(r.exqr[k]);
    r.qcol.push_back(r.exqc[k]);
    // Objective terms are stored doubled, unlike those of quadratic constraints. "[ 2 x ^ 2 ] / 2"
    // leaves quadterms as 1 and is stored as 2.
    r.qval.push_back(2.0 * r.exqv[k]);
  }
  return 0;
}

namespace {

// A setting "keyword = value" in one, two or three tokens.
int keyval(lpfreader &r, const char *k, double *value) {
  lpfwindow *w = r.win;
  size_t len = std::strlen(k);
  if (w->held == 0 || strncasecmp(w->tok[0], k, len) != 0) {
    return lpferr(w, "Missing '%s' keyword", k);
  }
  const char *t = w->tok[0];
  const char *text = nullptr;
  int take = 0;
  // The first token holds more than the keyword in "weight=1" (one token) and "weight= 1" (two).
  // The other branch takes "weight =1" (two) and "weight = 1" (three).
  if (std::strlen(t) > len) {
    if (t[len] != '=') return lpferr(w, "Missing '=' after '%s' keyword", k);
    if (t[len + 1] != '\0') {
      text = t + len + 1;
      take = 1;
    } else {
      if (w->held < 2 || lpfiseol(w->tok[1])) {
        return lpferr(w, "Missing %s value after '%s' keyword", k, k);
      }
      text = w->tok[1];
      take = 2;
    }
  } else {
    if (w->held < 2 || w->tok[1][0] != '=') return lpferr(w, "Missing '=' after '%s' keyword", k);
    if (w->tok[1][1] != '\0') {
      text = w->tok[1] + 1;
      take = 2;
    } else {
      if (w->held < 3 || lpfiseol(w->tok[2])) {
        return lpferr(w, "Missing '=' after '%s' keyword", k);
      }
      text = w->tok[2];
      take = 3;
    }
  }
  if (std::strlen(text) >= 100 || !numtoken(text, value) || std::isnan(*value)) {
    return lpferr(w, "Invalid %s value after '%s' keyword", k, k);
  }
  return lpfconsume(w, take);
}

}  // namespace

// Reads objectives until a section keyword or the end of input. Each has an optional "name:", then
// priority, weight, abstol and reltol in exactly this order, then a linear expression.
int lpfmultiobj(lpfreader &r) {
  lpfwindow *w = r.win;
  for (;;) {
    if (w->held == 0 || lpfkw(r, w->tok[0]) >= 0) return 0;
    char name[256];
    name[0] = '\0';
    if (strncasecmp(w->tok[0], "priority", 8) != 0) {
      if (!endscolon(w->tok[0])) return lpferr(w, "Missing ':' after objective name");
      size_t n = std::strlen(w->tok[0]) - 1;
      // Leaves room for the terminating NUL in the 256-byte buffer; longer names are cut.
      if (n > 254) n = 254;
      std::memcpy(name, w->tok[0], n);
      name[n] = '\0';
      int rc = lpfconsume(w, 1);
      if (rc != 0) return rc;
    }
    double prio = 0, weight = 0, abstol = 0, reltol = 0;
    int rc = keyval(r, "priority", &prio);
    if (rc == 0) rc = keyval(r, "weight", &weight);
    if (rc == 0) rc = keyval(r, "abstol", &abstol);
    if (rc == 0) rc = keyval(r, "reltol", &reltol);
    if (rc == 0) rc = lpfexpr(r, 2, 0);
    if (rc != 0) return rc;
    if (r.objprio.size() >= static_cast<size_t>(LPF_2BILLION)) return LPF_ENOMEM;
    r.objname.push_back(r.addname(name));
    r.objprio.push_back(static_cast<int32_t>(prio));
    r.objweight.push_back(weight);
    r.objabstol.push_back(abstol);
    r.objreltol.push_back(reltol);
    // The start is recorded before the terms are appended, so the terms of an objective run from
    // its start to that of the next one, or to the end of the list for the last.
    r.objbeg.push_back(static_cast<int64_t>(r.objind.size()));
    r.objind.insert(r.objind.end(), r.exind.begin(), r.exind.end());
    r.objval.insert(r.objval.end(), r.exval.begin(), r.exval.end());
    r.objconst.push_back(r.exconst);
    // lpfexpr stops at a sense without complaint, so it has to be refused here.
    if (w->held > 0 && lpfissense(w->tok[0])) return lpferr(w, "Malformed term in expression");
  }
}

// Reads one constraint and files it as an indicator, a quadratic constraint or a linear row. level
// is its lazy level; indicators are recognized only at level 0.
int lpfconstraint(lpfreader &r, int level) {
  lpfwindow *w = r.win;
  char label[1001];
  int rc = lpflabel(r, label, 1000);
  if (rc != 0) return rc;
  // For "b = 1 -> x <= 3" the arrow is the fourth token after the label. A line end within "b = 1
  // ->" would shift it, and the text would be read as an ordinary constraint.
  if (level == 0 && w->held >= 4 && std::strcmp(w->tok[3], "->") == 0) {
    if (w->tok[1][0] != '=')
      return lpferr(w, "Invalid sense in indicator expression (expected '=')");
    double bv = -1.0;
    if (!numtoken(w->tok[2], &bv) || (bv != 0.0 && bv != 1.0)) {
      return lpferr(w, "Invalid binary value in indicator expression (expected '1' or '0')");
    }
    int bin = -1;
    rc = lpfaddvar(r, w->tok[0], &bin, "Warning: read number '%s' as indicator variable name\n");
    if (rc == 0) rc = lpfconsume(w, 4);
    if (rc == 0) rc = lpfexpr(r, 0, 0);
    if (rc != 0) return rc;
    if (w->held == 0 || !lpfissense(w->tok[0])) return lpferr(w, "Incomplete constraint");
    char sense = '<';
    double rhs = 0.0;
    rc = lpfsenserhs(r, &sense, &rhs);
    if (rc != 0) return rc;
    // The expression lists stay valid across lpfsenserhs, so the check can wait until the whole
    // statement has been read.
    if (r.exquad) return lpferr(w, "Indicator constraint has to be linear");
    // Group repeated variables into their first occurrence and drop small values.
    const double t = r.env->par[P_ZELV_PAR_ZERO].d;
    size_t n = r.exind.size();
    int merged = 0, small = 0, zeros = 0;
    lpfvec<int32_t> ind(r.env);
    lpfvec<double> val(r.env);
    // Each term searches the list built so far, which keeps the order of first appearance but
    // costs quadratic time in the number of terms.
    for (size_t a = 0; a < n; ++a) {
      size_t b = 0;
      for (; b < ind.size(); ++b) {
        if (ind[b] == r.exind[a]) break;
      }
      if (b < ind.size()) {
        val[b] += r.exval[a];
        ++merged;
      } else {
        ind.push_back(r.exind[a]);
        val.push_back(r.exval[a]);
      }
    }
    // Compacts in place, as out never passes a. For "x + 2 y - x" the sums are 0 and 2: x counts
    // as a cancellation and only y stays. lpfexpr stores no zero coefficients, so a zero here
    // comes from merging.
    size_t out = 0;
    for (size_t a = 0; a < ind.size(); ++a) {
      if (std::fabs(val[a]) > t) {
        ind[out] = ind[a];
        val[out] = val[a];
        ++out;
      } else if (val[a] != 0.0) {
        ++small;
      } else {
        ++zeros;
      }
    }
    ind.resize(out);
    val.resize(out);
    if (merged > 0) {
      logmsg(r.env,
             "Warning: indicator constraint %s contains %d repeated variable(s), grouped them, "
             "%d cancellation\n",
             label, merged, zeros);
    }
    if (small > 0) {
      logmsg(r.env,
             "Warning: indicator constraint %s contains %d small (<= %g) coefficient(s), "
             "ignored\n",
             label, small, t);
    }
    // The integer and double lists run in step: first the binary variable and its value, then the
    // variables and their coefficients. "b = 1 -> x + 2 y <= 3" appends b, x, y and 1, 1, 2, with
    // 3 in gcconst. Both starts must be taken before these appends.
    r.gcname.push_back(r.addname(label));
    r.gckind.push_back(7);
    r.gcstart.push_back(static_cast<int64_t>(r.gcint.size()));
    r.gcdstart.push_back(static_cast<int64_t>(r.gcdbl.size()));
    r.gcconst.push_back(rhs);
    r.gcsense.push_back(sense);
    r.gcint.push_back(bin);
    r.gcdbl.push_back(bv);
    r.gcint.insert(r.gcint.end(), ind.begin(), ind.end());
    r.gcdbl.insert(r.gcdbl.end(), val.begin(), val.end());
    return 0;
  }
  rc = lpfexpr(r, 0, 1);
  if (rc != 0) return rc;
  if (w->held == 0 || !lpfissense(w->tok[0])) return lpferr(w, "Incomplete constraint");
  char sense = '<';
  double rhs = 0.0;
  rc = lpfsenserhs(r, &sense, &rhs);
  if (rc != 0) return rc;
  // Quadratic constraints have lists of their own: they take no row number, and their labels are
  // not entered in the row name table.
  if (r.exquad) {
    r.qclbeg.push_back(static_cast<int64_t>(r.qclind.size()));
    r.qcqbeg.push_back(static_cast<int64_t>(r.qcqrow.size()));
    r.qclind.insert(r.qclind.end(), r.exind.begin(), r.exind.end());
    r.qclval.insert(r.qclval.end(), r.exval.begin(), r.exval.end());
    r.qcqrow.insert(r.qcqrow.end(), r.exqr.begin(), r.exqr.end());
    r.qcqcol.insert(r.qcqcol.end(), r.exqc.begin(), r.exqc.end());
    r.qcqval.insert(r.qcqval.end(), r.exqv.begin(), r.exqv.end());
    r.qcsense.push_back(sense);
    r.qcrhs.push_back(rhs);
    r.qcname.push_back(label[0] != '\0' ? r.addname(label) : -1);
    if (r.qclind.size() > static_cast<size_t>(LPF_2BILLION) ||
        r.qcqrow.size() > static_cast<size_t>(LPF_2BILLION)) {
      return lpflimit(r, "Quadratic constraints have more than 2 billion non-zeros");
    }
    if (level != 0) {
      logmsg(r.env, "Lazy constraints and user cuts must be linear - ignoring lazy designation\n");
    }
    return 0;
  }
  if (r.rowsense.size() >= static_cast<size_t>(LPF_2BILLION)) return LPF_ENOMEM;
  int row = r.numrows();
  r.rowbeg.push_back(static_cast<int64_t>(r.entind.size()));
  r.entind.insert(r.entind.end(), r.exind.begin(), r.exind.end());
  r.entval.insert(r.entval.end(), r.exval.begin(), r.exval.end());
  r.rowsense.push_back(sense);
  r.rowrhs.push_back(rhs);
  if (label[0] != '\0') {
    const int32_t first = nametabfind(r.rows, label);
    // The counter goes up only for a repeated name, because the first test fails otherwise; after
    // ten warnings the rest pass silently.
    if (first >= 0 && r.duprowwarnings++ < 10) {
      logmsg(r.env,
             "Warning: constraint name %s given twice (rows %d and %d); scenarios refer to the "
             "first\n",
             label, first, row);
    }
    r.rowname.push_back(r.addname(label));
    rc = nametabadd(r.env, r.rows, label, row);
    if (rc != 0) return rc;
  } else {
    r.rowname.push_back(-1);
  }
  // One level per linear row keeps the list in step with the rows read while haslazy is set;
  // quadratic constraints and indicators return earlier and add none.
  if (r.haslazy) r.lazy.push_back(level);
  return 0;
}

// Stores the start of the cone, then its variables in file order, up to a keyword or the label of
// the next cone.
int lpfcone(lpfreader &r) {
  lpfwindow *w = r.win;
  char label[1001];
  int rc = lpflabel(r, label, 1000);
  if (rc != 0) return rc;
  r.conebeg.push_back(static_cast<int64_t>(r.coneind.size()));
  while (w->held > 0) {
    const char *t = w->tok[0];
    if (lpfkw(r, t) >= 0 || (endscolon(t) && w->held > 2)) break;
    int j = -1;
    // The lookup only serves the warning; lpfaddvar creates the unknown variable with its default
    // bounds.
    if (nametabfind(r.vars, t) < 0)
      logmsg(r.env, "Warning: unknown variable '%s' in cone section\n", t);
    rc = lpfaddvar(r, t, &j);
    if (rc != 0) return rc;
    r.coneind.push_back(j);
    if (r.coneind.size() > static_cast<size_t>(LPF_2BILLION)) {
      return lpflimit(r, "Cone constraints have more than 2 billion non-zeros");
    }
    rc = lpfconsume(w, 1);
    if (rc != 0) return rc;
  }
  return 0;
}

namespace {

// A bound value: the infinity words, else the number at the start of the token, clamped.
int boundval(const char *t, double *v) {
  static const char *const kPlus[] = {"inf", "infinity", "+inf", "+infinity"};
  for (const char *p : kPlus) {
    if (strcasecmp(t, p) == 0) {
      *v = 1e30;
      return 1;
    }
  }
  if (strcasecmp(t, "-inf") == 0 || strcasecmp(t, "-infinity") == 0) {
    *v = -1e30;
    return 1;
  }
  if (!numtoken(t, v) || std::isnan(*v)) return 0;
  // Values beyond the infinity of this reader are cut to it, so 5e40 becomes 1e30. NaN was refused
  // above because neither comparison would catch it.
  if (*v < -1e30) *v = -1e30;
  if (*v > 1e30) *v = 1e30;
  return 1;
}

int isboundnumber(const char *t) {
  double v;
  return boundval(t, &v);
}

}  // namespace

// Interprets the first ntok tokens as a bound without consuming them. LPF_EREAD means the shape
// does not fit and sets no message, which is left to the caller. With create 0 an unknown name
// gives var -1 and return code 0. The returned name points into the window, so it must be used
// before the tokens are consumed.
int lpfboundform(lpfreader &r, int ntok, int *var, double *lo, double *up, int *haslo, int *hasup,
                 int *isfree, int create, const char **nameP) {
  lpfwindow *w = r.win;
  *haslo = *hasup = *isfree = 0;
  const char *name = nullptr;
  if (ntok == 2) {
    const char *f = w->tok[1];
    if (std::strcmp(f, "free") != 0 && std::strcmp(f, "Free") != 0 && std::strcmp(f, "FREE") != 0) {
      return LPF_EREAD;
    }
    name = w->tok[0];
    *isfree = 1;
  } else if (ntok == 3) {
    const char *a = w->tok[0];
    const char *op = w->tok[1];
    const char *b = w->tok[2];
    if (op[0] != '<' && op[0] != '=' && op[0] != '>') return LPF_EREAD;
    int left;
    // Decides which side is the variable. A known name wins, the left one first, even if it reads
    // as a number. With neither known, "x <= 3" has a value on the right, so x is the name; in "3
    // <= x" the right side is no value, so it is the name.
    if (nametabfind(r.vars, a) >= 0) {
      left = 1;
    } else if (nametabfind(r.vars, b) >= 0) {
      left = 0;
    } else {
      left = isboundnumber(b);
    }
    name = left ? a : b;
    double v = 0.0;
    if (!boundval(left ? b : a, &v)) return LPF_EREAD;
    char c = op[0];
    // The side matters: "x >= 2" and "2 <= x" both set the lower bound to 2. An equals sign passes
    // this test and the next one, fixing the variable.
    if (c == '=' || (left && c == '>') || (!left && c == '<')) {
      *lo = v;
      *haslo = 1;
    }
    if (c == '=' || (left && c == '<') || (!left && c == '>')) {
      *up = v;
      *hasup = 1;
    }
  } else if (ntok == 5) {
    if (!boundval(w->tok[0], lo) || !boundval(w->tok[4], up)) return LPF_EREAD;
    *haslo = *hasup = 1;
    name = w->tok[2];
  } else {
    return LPF_EREAD;
  }
  *nameP = name;
  *var = nametabfind(r.vars, name);
  if (*var < 0 && create) {
    logmsg(r.env, "Warning: unknown variable '%s' in bounds section (line %llu)\n", name,
           static_cast<unsigned long long>(w->line > 0 ? w->line - 1 : 0));
    return lpfaddvar(r, name, var);
  }
  return 0;
}

// Counts the tokens up to the line end, since that number alone selects the form. Only the bounds
// named on the line change, so earlier settings of the other bound remain.
int lpfbound(lpfreader &r) {
  lpfwindow *w = r.win;
  int ntok = 0;
  while (ntok < w->held && !lpfiseol(w->tok[ntok])) ++ntok;
  int var = -1, haslo = 0, hasup = 0, isfree = 0;
  double lo = 0.0, up = 0.0;
  const char *name = nullptr;
  int rc = (ntok == 2 || ntok == 3 || ntok == 5)
               ? lpfboundform(r, ntok, &var, &lo, &up, &haslo, &hasup, &isfree, 1, &name)
               : LPF_EREAD;
  if (rc == LPF_EREAD) return lpferr(w, "Unrecognized variable bound");
  if (rc != 0) return rc;
  // "free" removes the lower bound only; an upper bound set before stays.
  if (isfree) r.lb[var] = -1e30;
  if (haslo) r.lb[var] = lo;
  if (hasup) r.ub[var] = up;
  return lpfconsume(w, ntok);
}

int lpftypes(lpfreader &r, char type) {
  lpfwindow *w = r.win;
  const char *what = type == 'B' ? "binary" : (type == 'I' ? "integer" : "semi-continuous");
  while (w->held > 0 && lpfkw(r, w->tok[0]) < 0) {
    const char *t = w->tok[0];
    if (nametabfind(r.vars, t) < 0) {
      logmsg(r.env, "Warning: unknown variable '%s' in %s section\n", t, what);
    }
    int j = -1;
    int rc = lpfaddvar(r, t, &j);
    if (rc != 0) return rc;
    if (type == 'B') {
      r.vtype[j] = 'B';
      // An upper bound already below 1 is kept, and the lower bound is not touched.
      if (r.ub[j] > 1.0) r.ub[j] = 1.0;
    } else if (type == 'I') {
      r.vtype[j] = 'I';
    } else {
      // Only a continuous variable becomes 'S'; one already declared integer or binary becomes
      // 'N'.
      r.vtype[j] = r.vtype[j] == 'C' ? 'S' : 'N';
    }
    rc = lpfconsume(w, 1);
    if (rc != 0) return rc;
  }
  return 0;
}

int lpfsos(lpfreader &r) {
  lpfwindow *w = r.win;
  char label[1001];
  int rc = lpflabel(r, label, 1000);
  if (rc != 0) return rc;
  int type = 0;
  if (w->held > 0 && w->tok[0][0] == 'S' && (w->tok[0][1] == '1' || w->tok[0][1] == '2')) {
    type = w->tok[0][1] - '0';
    // The mark may be attached, as in "S1::", or a token of its own.
    int take = (w->held > 1 && std::strcmp(w->tok[1], "::") == 0) ? 2 : 1;
    rc = lpfconsume(w, take);
    if (rc != 0) return rc;
  }
  if (type == 0) return lpferr(w, "Missing type for SOS constraint");
  r.sostype.push_back(type);
  r.sosbeg.push_back(static_cast<int64_t>(r.sosind.size()));
  while (w->held > 0) {
    const char *t = w->tok[0];
    if (lpfkw(r, t) >= 0) break;
    // The next set begins with "S1 ::" or, with a label, "name: S1 ::". Both must be seen before
    // the tokens are tried as a term.
    if (w->held > 1 && std::strcmp(w->tok[1], "::") == 0) break;
    if (endscolon(t) && w->held > 2 && std::strcmp(w->tok[2], "::") == 0) break;
    char name[LPF_SLOT];
    const char *weight = nullptr;
    int take = 0;
    size_t n = std::strlen(t);
    // A term is "x: 3" in two tokens or "x : 3" in three. If the tokens do not fit, weight stays
    // null and the term is refused below.
    if (endscolon(t)) {
      std::memcpy(name, t, n - 1);
      name[n - 1] = '\0';
      if (w->held > 1) weight = w->tok[1];
      take = 2;
    } else {
      std::strcpy(name, t);
      if (w->held > 2 && std::strcmp(w->tok[1], ":") == 0) weight = w->tok[2];
      take = 3;
    }
    double v = 0.0;
    if (weight == nullptr || std::strchr(name, ':') != nullptr || name[0] == '\0' ||
        !numtoken(weight, &v)) {
      return lpferr(w, "Malformed SOS term");
    }
    int j = -1;
    rc = lpfaddvar(r, name, &j);
    if (rc != 0) return rc;
    r.sosind.push_back(j);
    r.soswt.push_back(v);
    if (r.sosind.size() > static_cast<size_t>(LPF_2BILLION)) {
      return lpflimit(r, "SOS constraints have more than 2 billion non-zeros");
    }
    rc = lpfconsume(w, take);
    if (rc != 0) return rc;
  }
  return 0;
}

// Reads one "(x, y)" point with blanks allowed around each part, but within one line. Tokens are
// only counted while parsing and consumed together at the end, so a malformed point leaves the
// window as it was.
int lpfpoint(lpfreader &r, double *x, double *y) {
  lpfwindow *w = r.win;
  int idx = 0;
  auto next = [&](const char **out) {
    if (idx >= w->held || lpfiseol(w->tok[idx])) return 0;
    *out = w->tok[idx++];
    return 1;
  };
  const char *t = nullptr;
  if (!next(&t) || t[0] != '(') return lpferr(w, "Malformed PWL term");
  const char *xs = t + 1;
  if (*xs == '\0' && !next(&xs)) return lpferr(w, "Malformed PWL term");
  char *end = nullptr;
  *x = std::strtod(xs, &end);
  if (end == xs) return lpferr(w, "Malformed PWL term");
  const char *ys = nullptr;
  // strtod stops at the first character that is not part of the number. For "(1," and "2)" it
  // stops at the comma, ys is then empty, and the second token supplies "2)". If x ends its token,
  // the comma must open the next one.
  if (*end == '\0') {
    const char *c = nullptr;
    if (!next(&c) || c[0] != ',') return lpferr(w, "Malformed PWL term");
    ys = c + 1;
  } else if (*end == ',') {
    ys = end + 1;
  } else {
    return lpferr(w, "Malformed PWL term");
  }
  if (*ys == '\0' && !next(&ys)) return lpferr(w, "Malformed PWL term");
  *y = std::strtod(ys, &end);
  if (end == ys) return lpferr(w, "Malformed PWL term");
  if (*end == '\0') {
    const char *c = nullptr;
    if (!next(&c) || std::strcmp(c, ")") != 0) return lpferr(w, "Malformed PWL term");
  } else if (std::strcmp(end, ")") != 0) {
    return lpferr(w, "Malformed PWL term");
  }
  return lpfconsume(w, idx);
}

// The label names the variable whose points follow, and it is created if new.
int lpfpwlobj(lpfreader &r) {
  lpfwindow *w = r.win;
  char label[257];
  int rc = lpflabel(r, label, 256);
  if (rc != 0) return rc;
  int j = -1;
  rc = lpfaddvar(r, label, &j);
  if (rc != 0) return rc;
  r.pwlvar.push_back(j);
  // The points of this variable start here in both pwlx and pwly, which always grow together.
  r.pwlbeg.push_back(static_cast<int64_t>(r.pwlx.size()));
  while (w->held > 0) {
    const char *t = w->tok[0];
    if (lpfkw(r, t) >= 0 || (endscolon(t) && w->held > 2)) break;
    double x = 0.0, y = 0.0;
    rc = lpfpoint(r, &x, &y);
    if (rc != 0) return rc;
    r.pwlx.push_back(x);
    r.pwly.push_back(y);
    if (r.pwlx.size() > static_cast<size_t>(LPF_2BILLION)) {
      return lpflimit(r, "PWL objective has more than 2 billion non-zeros");
    }
  }
  return 0;
}

}  // namespace zelvon
