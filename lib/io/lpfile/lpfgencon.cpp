// Statement readers of the LP reader for general constraints, the nonlinear sections and the
// scenarios, and the assembly of the general constraints into the model.
#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "env/envlife/envrec.h"
#include "io/lpfile/lpformat.h"
#include "io/lpfile/lpfread.h"
#include "model/store/mdladd.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/genconstr/gcstore.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/nametab.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr const char *kResWarn = "Warning: read number '%s' as resultant variable\n";
constexpr const char *kOpWarn = "Warning: read number '%s' as operand variable\n";

// Returns nullptr both past the filled part of the window and on a line-end marker, so a caller
// that hasn't skipped line ends treats a line break as a missing token. The result points into the
// window itself, so callers fetch it again after every lpfconsume.
const char *tokornone(const lpfwindow *w, int k) {
  return k < w->held && !lpfiseol(w->tok[k]) ? w->tok[k] : nullptr;
}

// The whole text is a number.
int wholenumber(const char *t, double *v) {
  // strtod must stop exactly at the terminator: "1e3" passes, while "2)" fails because the scan
  // ends on the bracket. NaN is refused, but infinity gets through, so callers that need a limited
  // value test the range themselves. *v may be overwritten even when the result is 0.
  if (t == nullptr || t[0] == '\0' || lpfiseol(t)) return 0;
  char *end = nullptr;
  *v = std::strtod(t, &end);
  return end != t && *end == '\0' && !std::isnan(*v);
}

// Replaces the front token by its text from position p on.
void keeptail(lpfwindow *w, size_t p) {
  // Source and target overlap, hence memmove, and the extra byte carries the terminator along.
  // With "log_2(x" and p = 5 the slot becomes "(x".
  std::memmove(w->tok[0], w->tok[0] + p, std::strlen(w->tok[0] + p) + 1);
}

// Values used when a constraint has no option list. pieces and nonlinear are held as doubles so
// that one parser can fill any slot; lpfgencon casts both to int32_t when storing them. A
// nonlinear value below -1 later selects a relation sense in lpfgcassemble.
struct gcopts {
  double pieces = 0, length = 0.01, error = 0.001, ratio = -1, nonlinear = -1;
};

// Parses "( keyword = value ... )" from a front token that already starts with '('. It walks the
// window with its own index and consumes just once at the end, so the whole list has to fit into
// the look-ahead. Each option may appear once, and options that aren't given keep their defaults
// in *o.
int readoptions(lpfreader &r, gcopts *o) {
  lpfwindow *w = r.win;
  static const char *const kNames[5] = {"FuncPieceLength", "FuncPieceError", "FuncPieceRatio",
                                        "FuncPieces", "FuncNonlinear"};
  // Runs parallel to kNames: entry k receives the value of keyword k, so the two arrays have to be
  // reordered together.
  double *slots[5] = {&o->length, &o->error, &o->ratio, &o->pieces, &o->nonlinear};
  int seen[5] = {0, 0, 0, 0, 0};
  int idx = 0;
  char text[LPF_SLOT];
  // The first keyword may be glued to the bracket, as in "(FuncPieces=2", so the text after '(' is
  // tried first. If nothing follows the bracket, the next token is fetched instead.
  std::strcpy(text, w->tok[0] + 1);
  idx = 1;
  auto nexttok = [&](char *out) {
    while (idx < w->held && lpfiseol(w->tok[idx])) ++idx;
    // Line ends were skipped above, so an option list may run over several lines. A return of 0
    // means the window is used up.
    if (idx >= w->held) return 0;
    std::strcpy(out, w->tok[idx++]);
    return 1;
  };
  if (text[0] == '\0' && !nexttok(text)) return lpferr(w, "General function broken, too few tokens");
  for (;;) {
    int k = 0;
    for (; k < 5; ++k) {
      if (strncasecmp(text, kNames[k], std::strlen(kNames[k])) == 0) break;
    }
    if (k == 5) {
      return lpferr(w, "Invalid general function options or missing closing bracket, read %s",
                    text);
    }
    if (seen[k]) return lpferr(w, "General function options appears multiple times, read %s", text);
    seen[k] = 1;
    char keyword[LPF_SLOT];
    std::strcpy(keyword, text);
    const char *rest = text + std::strlen(kNames[k]);
    char value[LPF_SLOT];
    // The '=' may be glued to either neighbour or stand alone: "FuncPieces=3", "FuncPieces= 3",
    // "FuncPieces =3" and "FuncPieces = 3" all leave "3" in value.
    if (rest[0] == '=') {
      if (rest[1] != '\0') {
        std::strcpy(value, rest + 1);
      } else if (!nexttok(value)) {
        return lpferr(w, "General function broken, too few tokens");
      }
    } else {
      char eq[LPF_SLOT];
      if (!nexttok(eq)) return lpferr(w, "General function broken, too few tokens");
      if (eq[0] != '=') {
        return lpferr(w, "Missing '=' after general function option keyword, read %s", keyword);
      }
      if (eq[1] != '\0') {
        std::strcpy(value, eq + 1);
      } else if (!nexttok(value)) {
        return lpferr(w, "General function broken, too few tokens");
      }
    }
    size_t n = std::strlen(value);
    int closed = 0;
    // The closing bracket may be attached to the last value: "0.5)" is cut to "0.5" and ends the
    // list. A lone ")" here means that no value followed the '='.
    if (n > 0 && value[n - 1] == ')') {
      if (n == 1) {
        return lpferr(w, "Missing value after '=' in general function options, read \"%s\"",
                      value);
      }
      value[n - 1] = '\0';
      closed = 1;
    }
    *slots[k] = std::strtod(value, nullptr);
    if (closed) break;
    if (!nexttok(text)) return lpferr(w, "General function broken, too few tokens");
    // After a value without a bracket, the next token is either the closing bracket or the keyword
    // for the next round.
    if (text[0] == ')') break;
  }
  return lpfconsume(w, idx);
}

// Separator after an operand: "," (consumed) or ")" (left for the list end).
int separator(lpfreader &r) {
  // The ")" stays in the window because operands() tests for it at the top of its loop and
  // consumes it there.
  lpfwindow *w = r.win;
  int rc = lpfskiplineends(w);
  if (rc != 0) return rc;
  const char *t = tokornone(w, 0);
  if (t != nullptr && std::strcmp(t, ",") == 0) return lpfconsume(w, 1);
  if (t != nullptr && std::strcmp(t, ")") == 0) return 0;
  return lpferr(w, "Missing separator ' , ' or end ' ) ' in general constraint, read '%s'",
                t != nullptr ? t : "<EOF>");
}

// Operands up to ")": kind MAX/MIN fold numbers into *constant; ABS takes one variable.
int operands(lpfreader &r, int kind, double *constant) {
  // Appends variable indices to gcint behind the resultant that lpfgencon has already pushed.
  // constant is dereferenced just for MAX and MIN, which is why readnorm can pass nullptr. The
  // opening bracket must be gone already.
  lpfwindow *w = r.win;
  int count = 0;
  for (;;) {
    int rc = lpfskiplineends(w);
    if (rc != 0) return rc;
    const char *t = tokornone(w, 0);
    if (t == nullptr) {
      return lpferr(w, "Missing separator ' , ' or end ' ) ' in general constraint, read '%s'",
                    "<EOF>");
    }
    if (std::strcmp(t, ")") == 0) return lpfconsume(w, 1);
    int j = -1;
    if (kind == GC_MAX || kind == GC_MIN) {
      double v = 0.0;
      // The name lookup comes before the number test, so a token that is already a known variable
      // name stays a variable even if it also reads as a number.
      if (nametabfind(r.vars, t) >= 0) {
        rc = lpfaddvar(r, t, &j);
      } else if (lpfisnumber(t)) {
        v = std::strtod(t, nullptr);
        // Starting from -1e30, MAX ( x , 3 , 5 , y ) moves the constant to 3 and then to 5, while
        // just x and y reach gcint. MIN works the same way downwards from 1e30.
        if (kind == GC_MAX && v > *constant) *constant = v;
        if (kind == GC_MIN && v < *constant) *constant = v;
      } else {
        rc = lpfaddvar(r, t, &j);
      }
    } else {
      if (kind == GC_ABS && count == 1) {
        return lpferr(w, "General ABS constraint can only have one operand variable, read '%s'",
                      t);
      }
      rc = lpfaddvar(r, t, &j, kOpWarn);
    }
    if (rc != 0) return rc;
    // j is still -1 for a number that was folded into the constant, so such an operand takes no
    // slot and isn't counted.
    if (j >= 0) {
      r.gcint.push_back(j);
      ++count;
    }
    rc = lpfconsume(w, 1);
    if (rc == 0) rc = separator(r);
    if (rc != 0) return rc;
  }
}

// Expects the window to start right after the first bracket, as in "2 ) ( x , y )". The norm goes
// to the caller's constant, with "inf" in any letter case stored as 1e100, and the variables are
// left to operands().
int readnorm(lpfreader &r, double *norm) {
  lpfwindow *w = r.win;
  const char *t = tokornone(w, 0);
  if (t != nullptr && (t[0] == '0' || t[0] == '1' || t[0] == '2')) {
    *norm = std::atoi(t);
  } else if (t != nullptr && strncasecmp(t, "inf", 3) == 0) {
    *norm = 1e100;
  } else {
    return lpferr(w, "Unrecognized norm");
  }
  // Both brackets are checked by look-ahead before anything is consumed. Since tokornone hides
  // line ends, the norm and its two brackets have to be on one line.
  const char *c = tokornone(w, 1);
  if (c == nullptr || c[0] != ')') return lpferr(w, "Norm missing closing bracket");
  const char *o = tokornone(w, 2);
  if (o == nullptr || o[0] != '(') return lpferr(w, "Norm missing opening bracket");
  int rc = lpfconsume(w, 3);
  if (rc == 0) rc = operands(r, GC_NORM, nullptr);
  return rc;
}

// Reads "x ) : (x1, y1) (x2, y2) ..." after the opening bracket. Points are collected in two local
// vectors because gcdbl needs all x values ahead of all y values, while the text delivers them in
// pairs.
int readpwl(lpfreader &r) {
  lpfwindow *w = r.win;
  int rc = lpfskiplineends(w);
  if (rc != 0) return rc;
  const char *t = tokornone(w, 0);
  if (t == nullptr) return lpferr(w, "General function broken, too few tokens");
  int j = -1;
  rc = lpfaddvar(r, t, &j, kOpWarn);
  if (rc != 0) return rc;
  const char *c = tokornone(w, 1);
  if (c == nullptr || std::strcmp(c, ")") != 0) {
    return lpferr(w, "Missing closing character ' ) ' in general constraint, read '%s'",
                  c != nullptr ? c : "<EOF>");
  }
  const char *s = tokornone(w, 2);
  if (s == nullptr || std::strcmp(s, ":") != 0) {
    return lpferr(w, "Missing separator ' : ' in general constraint, read '%s'",
                  s != nullptr ? s : "<EOF>");
  }
  rc = lpfconsume(w, 3);
  if (rc != 0) return rc;
  lpfvec<double> xs(r.env), ys(r.env);
  while (w->held > 0 && w->tok[0][0] == '(') {
    double x = 0.0, y = 0.0;
    rc = lpfpoint(r, &x, &y);
    if (rc != 0) return rc;
    xs.push_back(x);
    ys.push_back(y);
  }
  if (xs.size() > static_cast<size_t>(LPF_2BILLION)) return LPF_ENOMEM;
  // The points (0,0) (1,2) (3,2) give gcint = resultant, x, 3 and gcdbl = 0, 1, 3, 0, 2, 2.
  // lpfgcassemble finds the y values by adding the point count to the start of the x values.
  r.gcint.push_back(j);
  r.gcint.push_back(static_cast<int32_t>(xs.size()));
  r.gcdbl.insert(r.gcdbl.end(), xs.begin(), xs.end());
  r.gcdbl.insert(r.gcdbl.end(), ys.begin(), ys.end());
  if (xs.size() < 2) return lpferr(w, "Error, less than 2 points for PWL constraint");
  return 0;
}

// One node "( op , data , parent )" at the front of the window.
int readnode(lpfreader &r, const char *what) {
  // A node takes exactly seven tokens, all looked up before any is consumed, so they must be in
  // the window together without a line end between them. The three node buffers grow only after
  // every check has passed and therefore keep equal lengths.
  lpfwindow *w = r.win;
  const char *t[7];
  for (int k = 0; k < 7; ++k) t[k] = tokornone(w, k);
  if (t[0] == nullptr || std::strcmp(t[0], "(") != 0) {
    return lpferr(w, "Expected opening ' ( ' in %s, read '%s'", what, t[0] ? t[0] : "<EOF>");
  }
  if (t[1] == nullptr) return lpferr(w, "Missing opcode after '%s' in %s", "(", what);
  int op = lpfopcodebyname(t[1]);
  if (op < 0) return lpferr(w, "Unknown opcode ' %s ' in %s", t[1], what);
  if (t[2] == nullptr) return lpferr(w, "Missing separator after '%s' in %s", t[1], what);
  if (std::strcmp(t[2], ",") != 0) {
    return lpferr(w, "Expected separator ' , ' in %s, read '%s'", what, t[2]);
  }
  if (t[3] == nullptr) return lpferr(w, "Missing data after '%s' in %s", ",", what);
  double data = 0.0;
  // For opcode 1 the data field is a variable name, and its column index is stored as a double.
  // For the other opcodes the field has to be a plain number.
  if (op == 1) {
    int j = -1;
    int rc = lpfaddvar(r, t[3], &j, kOpWarn);
    if (rc != 0) return rc;
    data = j;
  } else if (!wholenumber(t[3], &data)) {
    return lpferr(w, "Invalid data value in %s, read '%s'", what, t[3]);
  }
  if (t[4] == nullptr || std::strcmp(t[4], ",") != 0) {
    return lpferr(w, "Expected separator ' , ' in %s, read '%s'", what, t[4] ? t[4] : "<EOF>");
  }
  if (t[5] == nullptr) return lpferr(w, "Missing parent value after '%s' in %s", ",", what);
  double parent = 0.0;
  // Only the form is tested here: a whole number from -1 to 2e9, which makes the later cast to
  // int32_t exact. Whether the parent fits the node's position is checked in readnodes once the
  // list is complete.
  if (!wholenumber(t[5], &parent) || parent != std::floor(parent) || parent < -1 ||
      parent > 2e9) {
    return lpferr(w, "Invalid parent value in %s, read '%s'", what, t[5]);
  }
  if (t[6] == nullptr) return lpferr(w, "Missing closing parentheses after '%s' in %s", t[5], what);
  if (std::strcmp(t[6], ")") != 0) {
    return lpferr(w, "Expected closing ' ) ' in %s, read '%s'", what, t[6]);
  }
  r.curop.push_back(op);
  r.curdata.push_back(data);
  r.curpar.push_back(static_cast<int32_t>(parent));
  return lpfconsume(w, 7);
}

// A node list into the current node buffers, with its structure checked: the root first with
// parent -1, every other node after its parent.
int readnodes(lpfreader &r, const char *what) {
  // The cur* buffers are scratch space shared by NL general constraints, the nonlinear objective
  // and nonlinear constraints. Each call clears them, so a caller must copy the nodes out before
  // the next list is read.
  lpfwindow *w = r.win;
  r.curop.clear();
  r.curdata.clear();
  r.curpar.clear();
  while (w->held > 0 && w->tok[0][0] == '(') {
    int rc = readnode(r, what);
    if (rc == 0) rc = lpfskiplineends(w);
    if (rc != 0) return rc;
    if (r.curop.size() > static_cast<size_t>(LPF_2BILLION)) return LPF_ENOMEM;
  }
  // Parents -1, 0, 0, 2 pass, while -1, 2 fails at k = 1 because node 2 comes later. Requiring
  // each parent to precede its child rules out cycles and a second root. An empty list passes, so
  // a caller that needs a node has to check for it.
  for (size_t k = 0; k < r.curpar.size(); ++k) {
    int p = r.curpar[k];
    if ((k == 0 && p != -1) || (k > 0 && (p < 0 || static_cast<size_t>(p) >= k))) {
      return lpferr(w, "Invalid parent value in %s, read '%d'", what, p);
    }
  }
  return 0;
}

// The single operand in brackets of a function constraint; stored at gcint[s + 1].
int funcarg(lpfreader &r, int64_t s) {
  // Handles "(x)", "(x )", "( x)" and "( x )". The slot gcint[s + 1] must exist already; lpfgencon
  // pushes it as -1 before calling readfunc.
  lpfwindow *w = r.win;
  const char *t = tokornone(w, 0);
  if (t == nullptr || t[0] != '(') return lpferr(w, "Missing '(', read %s", t ? t : "<EOF>");
  int idx = 1;
  char operand[LPF_SLOT];
  if (t[1] != '\0') {
    std::strcpy(operand, t + 1);
  } else {
    const char *o = tokornone(w, idx++);
    if (o == nullptr) return lpferr(w, "General function broken, too few tokens");
    std::strcpy(operand, o);
  }
  // The operand is a private copy, so cutting it at the bracket doesn't alter the window. Without
  // an attached bracket, the next token must be ")" itself.
  char *close = std::strchr(operand, ')');
  if (close != nullptr) {
    *close = '\0';
  } else {
    const char *c = tokornone(w, idx++);
    if (c == nullptr || std::strcmp(c, ")") != 0) {
      return lpferr(w, "General function broken, missing closing bracket");
    }
  }
  int j = -1;
  int rc = lpfaddvar(r, operand, &j, kResWarn);
  if (rc != 0) return rc;
  r.gcint[s + 1] = j;
  return lpfconsume(w, idx);
}

// Reads terms such as "2 x ^ 3 - x + 5 )" in one variable with strictly decreasing exponents. The
// terms gather in local vectors and are appended after the closing bracket, so gcint and gcdbl
// stay untouched if a term is rejected.
int readpoly(lpfreader &r, int64_t s, int64_t ds) {
  lpfwindow *w = r.win;
  int idx = 0;
  char tok[LPF_SLOT];
  auto next = [&](char *out) {
    while (idx < w->held && lpfiseol(w->tok[idx])) ++idx;
    if (idx >= w->held) return 0;
    // Tokens are copied out because settle() consumes the window, after which a slot can't be
    // relied on to hold the same text.
    std::strcpy(out, w->tok[idx++]);
    return 1;
  };
  // Refills the window between terms so that long polynomials fit the look-ahead.
  auto settle = [&]() {
    int rc = lpfconsume(w, idx);
    idx = 0;
    return rc;
  };
  const char *t0 = w->tok[0];
  if (t0[0] != '(') return lpferr(w, "Missing '(', read %s", t0);
  // With "(2" the bracket is stripped in place and the rest is read as the first token. With a
  // lone "(" the index moves past it, and the first settle() drops it.
  if (t0[1] != '\0') {
    keeptail(w, 1);
  } else {
    idx = 1;
  }
  int operand = -1;
  int last = -1;
  int terms = 0;
  lpfvec<int32_t> exps(r.env);
  lpfvec<double> coefs(r.env);
  for (int done = 0; !done;) {
    int rc = settle();
    if (rc != 0) return rc;
    if (!next(tok)) return lpferr(w, "General function broken, too few tokens");
    double sign = 1.0;
    // A separate "-" sets sign and the term follows in the next token. In "-x" the sign is split
    // off here, and the memmove length includes the terminator. "-3" is left whole, as strtod
    // takes its sign.
    if ((tok[0] == '+' || tok[0] == '-') && tok[1] == '\0') {
      sign = tok[0] == '-' ? -1.0 : 1.0;
      if (!next(tok)) return lpferr(w, "General function broken, too few tokens");
    } else if ((tok[0] == '+' || tok[0] == '-') && !lpfisnumber(tok)) {
      sign = tok[0] == '-' ? -1.0 : 1.0;
      std::memmove(tok, tok + 1, std::strlen(tok));
    }
    double coef = 1.0;
    char var[LPF_SLOT];
    int exponent = 1;
    if (lpfisnumber(tok)) {
      char *end = nullptr;
      coef = std::strtod(tok, &end);
      // A number directly followed by the closing bracket is the constant term and ends the
      // polynomial, whether written "5)" or "5 )". Any other number is the coefficient of the
      // variable that follows.
      int constant = 0;
      if (std::strcmp(end, ")") == 0) {
        constant = 1;
      } else if (*end == '\0' && idx < w->held && std::strcmp(w->tok[idx], ")") == 0) {
        ++idx;
        constant = 1;
      }
      if (constant) {
        if (operand < 0) logmsg(r.env, "Warning: Missing variable in general polynomial function\n");
        exponent = 0;
        // last is the smallest exponent so far, so this rejects a constant only if the variable
        // already appeared with exponent 0. Both would fill the same place in the dense vector.
        if (last >= 0 && exponent >= last) {
          return lpferr(w, "Exponents need to be ordered decreasingly, read \"%s\" as exponent "
                           "but last one was %d",
                        "0", last);
        }
        if (coef * sign == 0.0) logmsg(r.env, "Read zero coefficient in general function polynomial\n");
        exps.push_back(0);
        coefs.push_back(coef * sign);
        ++terms;
        break;
      }
      if (!next(var)) return lpferr(w, "General function broken, too few tokens");
    } else {
      std::strcpy(var, tok);
    }
    size_t vn = std::strlen(var);
    // The term may end in three ways: the bracket attached to the variable, an exponent introduced
    // by a separate "^", or a separate bracket. Without "^" the exponent stays 1.
    if (vn > 1 && var[vn - 1] == ')') {
      var[vn - 1] = '\0';
      done = 1;
    } else if (idx < w->held && std::strcmp(w->tok[idx], "^") == 0) {
      ++idx;
      char ex[LPF_SLOT];
      if (!next(ex)) return lpferr(w, "General function broken, too few tokens");
      size_t en = std::strlen(ex);
      if (en > 1 && ex[en - 1] == ')') {
        ex[en - 1] = '\0';
        done = 1;
      }
      double e = 0.0;
      // Zero is accepted, and the limit of 2e9 keeps both the cast to int and the later degree + 1
      // in lpfgcassemble within range.
      if (!wholenumber(ex, &e) || e < 0 || e != std::floor(e) || e > 2e9) {
        return lpferr(w, "Expected positive integer exponent, read \"%s\"", ex);
      }
      exponent = static_cast<int>(e);
      if (!done && idx < w->held && std::strcmp(w->tok[idx], ")") == 0) {
        ++idx;
        done = 1;
      }
    } else if (idx < w->held && std::strcmp(w->tok[idx], ")") == 0) {
      ++idx;
      done = 1;
    }
    int j = nametabfind(r.vars, var);
    // Only the first variable goes through lpfaddvar. Later terms merely look the name up, so a
    // different or unknown variable gives another index, or a negative one, and is reported
    // without being added.
    if (operand < 0) {
      rc = lpfaddvar(r, var, &j, kResWarn);
      if (rc != 0) return rc;
      operand = j;
    } else if (j != operand) {
      return lpferr(w, "Expected variable %d, found token \"%s\" = %d", operand, var, j);
    }
    // Strict decrease rejects repeated powers and puts the largest exponent first. lpfgcassemble
    // depends on this when it takes the first stored exponent as the degree.
    if (last >= 0 && exponent >= last) {
      char ex[32];
      std::snprintf(ex, sizeof(ex), "%d", exponent);
      return lpferr(w, "Exponents need to be ordered decreasingly, read \"%s\" as exponent but "
                       "last one was %d",
                    ex, last);
    }
    last = exponent;
    if (coef * sign == 0.0) logmsg(r.env, "Read zero coefficient in general function polynomial\n");
    exps.push_back(exponent);
    coefs.push_back(coef * sign);
    ++terms;
  }
  // A polynomial made of a constant alone names no variable, so the resultant's index stands in as
  // the operand.
  if (operand < 0) operand = r.gcint[s];
  r.gcint[s + 1] = operand;
  r.gcint[s + 2] = terms;
  // For "( 2 x ^ 3 - x + 5 )" this appends exponents 3, 1, 0 from gcint[s + 5] and coefficients 2,
  // -1, 5 from gcdbl[ds + 4], with a term count of 3. The fixed slots pushed by lpfgencon come
  // before them.
  r.gcint.insert(r.gcint.end(), exps.begin(), exps.end());
  r.gcdbl.insert(r.gcdbl.end(), coefs.begin(), coefs.end());
  (void)ds;
  return lpfconsume(w, idx);
}

// EXPA: "( a ^ x )"; POW and SIGNPOW: "( x ^ a )".
int readpower(lpfreader &r, int kind, int64_t s, int64_t ds) {
  // The brackets may be glued to their neighbours but "^" must be a token of its own. For "(x ^
  // 0.5)" under GC_POW, first is "x" and sec is cut to "0.5", so x goes to gcint[s + 1] and 0.5 to
  // gcdbl[ds].
  lpfwindow *w = r.win;
  const char *t = w->tok[0];
  int idx = 1;
  char first[LPF_SLOT];
  if (t[1] != '\0') {
    std::strcpy(first, t + 1);
  } else {
    const char *o = tokornone(w, idx++);
    if (o == nullptr) return lpferr(w, "General function broken, too few tokens");
    std::strcpy(first, o);
  }
  const char *caret = tokornone(w, idx++);
  const char *second = tokornone(w, idx++);
  if (caret == nullptr || second == nullptr) {
    return lpferr(w, "General function broken, too few tokens");
  }
  if (std::strcmp(caret, "^") != 0) return lpferr(w, "General function broken, too few tokens");
  char sec[LPF_SLOT];
  std::strcpy(sec, second);
  size_t n = std::strlen(sec);
  if (n > 1 && sec[n - 1] == ')') {
    sec[n - 1] = '\0';
  } else {
    const char *c = tokornone(w, idx++);
    if (c == nullptr || std::strcmp(c, ")") != 0) {
      return lpferr(w, "General function broken, missing closing bracket");
    }
  }
  // The two sides swap roles: for GC_EXPA the number stands before the caret, for the other kinds
  // after it.
  const char *numtext = kind == GC_EXPA ? first : sec;
  const char *vartext = kind == GC_EXPA ? sec : first;
  char *end = nullptr;
  double a = std::strtod(numtext, &end);
  if (end == numtext) {
    return lpferr(w, "Cannot parse general function constraint, found \"%s\" expected a (valid) "
                     "number",
                  numtext);
  }
  int j = -1;
  int rc = lpfaddvar(r, vartext, &j);
  if (rc != 0) return rc;
  r.gcint[s + 1] = j;
  r.gcdbl[ds] = a;
  return lpfconsume(w, idx);
}

// Fills the operand and parameter slots that lpfgencon reserved, and picks the reader by kind.
// Functions without a parameter store 0.0 in gcdbl[ds] and have just one operand in brackets.
int readfunc(lpfreader &r, int kind, int parametric, int64_t s, int64_t ds) {
  lpfwindow *w = r.win;
  if (!parametric) {
    r.gcdbl[ds] = 0.0;
    return funcarg(r, s);
  }
  const char *t = w->tok[0];
  // The base is part of the name, so the type lookup failed and lpfgencon left the token in the
  // window. The kind, -1 until now, is corrected here.
  if (strncasecmp(t, "log_", 4) == 0) {
    r.gckind.back() = GC_LOGA;
    char *end = nullptr;
    double base = std::strtod(t + 4, &end);
    if (base == 0.0 || end == t + 4) {
      return lpferr(w, "Last line broken, invalid value or missing base, read \"%s\"", t);
    }
    r.gcdbl[ds] = base;
    // For "log_10(x)" the base is 10, the bracket is at position 6 and "(x)" remains for funcarg.
    // If the bracket is a separate token, the whole name is consumed instead.
    const char *paren = std::strchr(t, '(');
    int rc = 0;
    if (paren != nullptr) {
      keeptail(w, static_cast<size_t>(paren - t));
    } else {
      rc = lpfconsume(w, 1);
    }
    if (rc != 0) return rc;
    return funcarg(r, s);
  }
  // Of the kinds lpfgencon marks as parametric, only a negative one gets this far without a "log_"
  // prefix, so this is where unknown function names are reported.
  if (kind != GC_POLY && kind != GC_EXPA && kind != GC_POW && kind != 20) {
    return lpferr(w, "Missing general function type specifier, read %s", t);
  }
  if (t[0] != '(') return lpferr(w, "Missing '(', read %s", t);
  if (kind == GC_POLY) return readpoly(r, s, ds);
  return readpower(r, kind, s, ds);
}

}  // namespace

// Reads one statement: label, optional option list, resultant, '=', type name and arguments.
// Integers go to gcint and doubles to gcdbl, with the resultant first among the integers; the
// layout behind it depends on the kind and has to match what lpfgcassemble reads back.
int lpfgencon(lpfreader &r) {
  lpfwindow *w = r.win;
  char label[1001];
  int rc = lpflabel(r, label, 1000);
  if (rc != 0) return rc;
  if (r.gckind.size() >= static_cast<size_t>(LPF_2BILLION)) return LPF_ENOMEM;
  // Offsets are kept rather than pointers because both vectors grow while the arguments are read.
  // A constraint ends where the next one starts, so its data must stay contiguous.
  int64_t s = static_cast<int64_t>(r.gcint.size());
  int64_t ds = static_cast<int64_t>(r.gcdbl.size());
  r.gcname.push_back(r.addname(label));
  // All per-constraint arrays grow together so that index k means the same constraint in each. The
  // kind isn't known yet and stays -1 until the type name has been looked up.
  r.gckind.push_back(-1);
  r.gcstart.push_back(s);
  r.gcdstart.push_back(ds);
  r.gcconst.push_back(0.0);
  r.gcsense.push_back('=');
  gcopts o;
  if (w->held > 0 && w->tok[0][0] == '(') {
    rc = readoptions(r, &o);
    if (rc != 0) return rc;
  }
  const char *t = tokornone(w, 0);
  if (t == nullptr) return lpferr(w, "General function broken, too few tokens");
  int res = -1;
  rc = lpfaddvar(r, t, &res, kResWarn);
  if (rc == 0) rc = lpfconsume(w, 1);
  if (rc != 0) return rc;
  r.gcint.push_back(res);
  t = tokornone(w, 0);
  if (t == nullptr || t[0] != '=') {
    return lpferr(w, "Last line broken or missing '=', a space or a resultant variable, read %s",
                  t ? t : "<EOF>");
  }
  rc = lpfconsume(w, 1);
  if (rc != 0) return rc;
  t = tokornone(w, 0);
  if (t == nullptr) return lpferr(w, "General function broken, too few tokens");
  char word[10];
  size_t n = 0;
  // Collects at most nine characters in upper case and stops at a bracket, so "max(x" yields
  // "MAX". The tenth byte is kept for the terminator.
  while (n < 9 && t[n] != '\0' && t[n] != ' ' && t[n] != '\t' && t[n] != '(') {
    word[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[n])));
    ++n;
  }
  word[n] = '\0';
  int kind = lpfgctypebyname(word);
  r.gckind.back() = kind;
  // A recognised name is removed from the window, leaving the bracket in front even when it was
  // attached. An unrecognised one stays complete, since readfunc may still need the base in
  // "log_2".
  if (kind >= 0) {
    const char *paren = std::strchr(t, '(');
    if (paren != nullptr) {
      keeptail(w, static_cast<size_t>(paren - t));
    } else {
      rc = lpfconsume(w, 1);
      if (rc != 0) return rc;
    }
  }
  if (kind == GC_NL) {
    // NL layout: resultant, nonlinear option, node count n, n opcodes, n parents in gcint, and n
    // data values in gcdbl.
    r.gcint.push_back(static_cast<int32_t>(o.nonlinear));
    t = tokornone(w, 0);
    if (t == nullptr || std::strcmp(t, ":") != 0) {
      return lpferr(w, "Missing separator ' : ' in general constraint, read '%s'",
                    t ? t : "<EOF>");
    }
    rc = lpfconsume(w, 1);
    if (rc == 0) rc = readnodes(r, "general constraint NL");
    if (rc != 0) return rc;
    r.gcint.push_back(static_cast<int32_t>(r.curop.size()));
    r.gcint.insert(r.gcint.end(), r.curop.begin(), r.curop.end());
    r.gcint.insert(r.gcint.end(), r.curpar.begin(), r.curpar.end());
    r.gcdbl.insert(r.gcdbl.end(), r.curdata.begin(), r.curdata.end());
    return 0;
  }
  if (kind >= 0 && kind <= GC_PWL) {
    t = tokornone(w, 0);
    if (t == nullptr || std::strcmp(t, "(") != 0) {
      return lpferr(w, "Missing ' ( ' in general constraint, read '%s'", t ? t : "<EOF>");
    }
    rc = lpfconsume(w, 1);
    if (rc != 0) return rc;
    if (kind == GC_INDICATOR) {
      return lpferr(w, "Parsing of this general constraint type not implemented");
    }
    // These start values lose against any number in between, so the constant is unchanged exactly
    // when no operand number beat it. The check for an empty MAX or MIN further down relies on
    // that.
    double constant = kind == GC_MAX ? -1e30 : (kind == GC_MIN ? 1e30 : 0.0);
    if (kind == GC_NORM) {
      rc = readnorm(r, &constant);
    } else if (kind == GC_PWL) {
      rc = readpwl(r);
    } else {
      rc = operands(r, kind, &constant);
    }
    if (rc != 0) return rc;
    r.gcconst.back() = constant;
    // Everything after the resultant. A MAX or MIN with numbers only is still accepted, since its
    // constant has then moved away from the start value.
    size_t count = r.gcint.size() - static_cast<size_t>(s) - 1;
    if (kind == GC_ABS && count == 0) {
      return lpferr(w, "Error, read general ABS constraint with no operands");
    }
    if ((kind == GC_MAX && count == 0 && constant <= -1e30) ||
        (kind == GC_MIN && count == 0 && constant >= 1e30)) {
      return lpferr(w, "Error, read general MIN or MAX constraint with no operands and no "
                       "finite constant");
    }
    return 0;
  }
  // Function constraints (and names not in the table, such as "log_2").
  r.gcint.push_back(-1);
  // Function layout in gcint: resultant, operand, term count, pieces, nonlinear option, then
  // exponents from s + 5. In gcdbl: parameter, length, error, ratio, then coefficients from ds +
  // 4. The readers overwrite operand, term count and parameter by index, so these must be pushed
  // first; a polynomial leaves the parameter at 1e101.
  r.gcint.push_back(0);
  r.gcint.push_back(static_cast<int32_t>(o.pieces));
  r.gcint.push_back(static_cast<int32_t>(o.nonlinear));
  r.gcdbl.push_back(1e101);
  r.gcdbl.push_back(o.length);
  r.gcdbl.push_back(o.error);
  r.gcdbl.push_back(o.ratio);
  int parametric = kind < 0 || kind == GC_POLY || kind == GC_EXPA || kind == GC_POW || kind == 20;
  return readfunc(r, kind, parametric, s, ds);
}

int lpfnlobj(lpfreader &r) {
  lpfwindow *w = r.win;
  int rc = lpfskiplineends(w);
  if (rc != 0) return rc;
  if (w->held == 0 || w->tok[0][0] != '(') {
    return lpferr(w, "Nonlinear objective section, broken or missing node definition, read %s",
                  w->held > 0 ? w->tok[0] : "<EOF>");
  }
  rc = readnodes(r, "nonlinear objective");
  if (rc != 0) return rc;
  // The flag tells lpfnlassemble that an objective was read. assign replaces earlier contents, so
  // a second section overrides the first instead of extending it.
  r.hasnlobj = 1;
  r.nlobjop.assign(r.curop.begin(), r.curop.end());
  r.nlobjpar.assign(r.curpar.begin(), r.curpar.end());
  r.nlobjdata.assign(r.curdata.begin(), r.curdata.end());
  return 0;
}

// Reads a label, a node list, and then a sense with its right-hand side. Nothing is added to the
// nl* arrays before all parts are read, so a failed statement leaves them aligned.
int lpfnlcon(lpfreader &r) {
  lpfwindow *w = r.win;
  char label[1001];
  int rc = lpflabel(r, label, 1000);
  if (rc == 0) rc = readnodes(r, "nonlinear constraint");
  if (rc != 0) return rc;
  if (w->held == 0 || !lpfissense(w->tok[0])) {
    return lpferr(w, "Incomplete constraint or incorrect sense");
  }
  char sense = '=';
  double rhs = 0.0;
  rc = lpfsenserhs(r, &sense, &rhs);
  if (rc != 0) return rc;
  if (r.nlconsense.size() > 1999999998) {
    seterror(r.env, LPF_ELIMIT, 1, "Number of nonlinear constraints exceeds two billion\n");
    return LPF_ELIMIT;
  }
  // The start offset has to be taken before the nodes are appended. Constraints with 3 and 5 nodes
  // start at 0 and 3, and the last one ends at the total of 8.
  r.nlconbeg.push_back(static_cast<int64_t>(r.nlop.size()));
  r.nlconname.push_back(r.addname(label));
  r.nlconsense.push_back(sense);
  r.nlconrhs.push_back(rhs);
  r.nlop.insert(r.nlop.end(), r.curop.begin(), r.curop.end());
  r.nlpar.insert(r.nlpar.end(), r.curpar.begin(), r.curpar.end());
  r.nldata.insert(r.nldata.end(), r.curdata.begin(), r.curdata.end());
  return 0;
}

int lpfscenhead(lpfreader &r) {
  lpfwindow *w = r.win;
  r.scenname.push_back(r.addname(w->tok[0], 254));
  // The lists hold objective coefficients (0), right-hand sides (1), lower bounds (2) and upper
  // bounds (3). Recording the current ends opens an empty range in each, which scenhas and the
  // section readers need, so this must run before them.
  for (int l = 0; l < 4; ++l) r.scenbeg[l].push_back(static_cast<int64_t>(r.scenind[l].size()));
  r.awaitscen = 0;
  return lpfconsume(w, 1);
}

namespace {

// The count of scenarios started so far, which is the current scenario's number counted from 1.
int scennumber(const lpfreader &r) { return static_cast<int>(r.scenname.size()); }

int scenhas(const lpfreader &r, int list, int index) {
  // Only entries since the current scenario's start are searched, so the same variable or row may
  // be changed again in another scenario.
  int64_t b = r.scenbeg[list].back();
  for (size_t k = static_cast<size_t>(b); k < r.scenind[list].size(); ++k) {
    if (r.scenind[list][k] == index) return 1;
  }
  return 0;
}

void scenadd(lpfreader &r, int list, int index, double value) {
  r.scenind[list].push_back(index);
  r.scenval[list].push_back(value);
}

}  // namespace

// Reads pairs of variable and coefficient until a keyword or the end of input. Variables must
// already be in the model; unlike the constraint readers, this one never adds any.
int lpfscenobj(lpfreader &r) {
  lpfwindow *w = r.win;
  char label[1001];
  int rc = lpflabel(r, label, 1000);
  if (rc != 0) return rc;
  int sc = scennumber(r);
  while (w->held > 0 && lpfkw(r, w->tok[0]) < 0) {
    const char *t = w->tok[0];
    int j = nametabfind(r.vars, t);
    if (j < 0) return lpferr(w, "Unknown variable %s in scenario %d objective\n", t, sc);
    if (scenhas(r, 0, j)) return lpferr(w, "Objective of variable %s appears twice in scenario %d\n", t, sc);
    int k = 1;
    while (k < w->held && lpfiseol(w->tok[k])) ++k;
    // The coefficient may stand on a later line than its variable, but a keyword in its place
    // means the section ended too early. The consume below takes name, line ends and number
    // together: with one line end in between, k is 2 and three tokens go.
    if (k >= w->held || lpfkw(r, w->tok[k]) >= 0) {
      return lpferr(w, "Missing objective coefficient for a variable in scenario %d\n", sc);
    }
    double v = 0.0;
    char *end = nullptr;
    v = std::strtod(w->tok[k], &end);
    if (end == w->tok[k] || std::isnan(v)) return LPF_EREAD;
    scenadd(r, 0, j, v);
    rc = lpfconsume(w, k + 1);
    if (rc != 0) return rc;
  }
  return 0;
}

// Each entry repeats a row's label and sense with a new right-hand side. Only the value is stored,
// so the sense has to equal the one the model already has.
int lpfscenrhs(lpfreader &r) {
  lpfwindow *w = r.win;
  int sc = scennumber(r);
  while (w->held > 0 && lpfkw(r, w->tok[0]) < 0) {
    char label[1001];
    int rc = lpflabel(r, label, 1000);
    if (rc != 0) return rc;
    int row = nametabfind(r.rows, label);
    if (row < 0) return lpferr(w, "Unknown row %s in scenario %d\n", label, sc);
    // The per-row level is read only when lazy data exists; otherwise the row counts as ordinary.
    // Positive levels are lazy rows and negative ones user cuts, and neither may be changed by a
    // scenario.
    int level = r.haslazy ? r.lazy[row] : 0;
    if (level > 0) return lpferr(w, "Lazy row %s in scenario %d not allowed\n", label, sc);
    if (level < 0) return lpferr(w, "User cut %s in scenario %d not allowed\n", label, sc);
    if (scenhas(r, 1, row)) {
      return lpferr(w, "Right hand side of constraint %s appears twice in scenario %d\n", label,
                    sc);
    }
    rc = lpfskiplineends(w);
    if (rc != 0) return rc;
    if (w->held == 0 || !lpfissense(w->tok[0])) {
      return lpferr(w, "Expected constraint sense in scen %d row %s\n", sc, label);
    }
    char sense = '=';
    double v = 0.0;
    rc = lpfsenserhs(r, &sense, &v);
    if (rc != 0) return rc;
    if (sense != r.rowsense[row]) {
      return lpferr(w, "Constraint sense %c does not match scenario constraint sense %c of row %s\n",
                    r.rowsense[row], sense, label);
    }
    scenadd(r, 1, row, v);
  }
  return 0;
}

// Treats each line as one bound statement and lets lpfboundform interpret it. The token count up
// to the line end selects the form, for example 3 for "x <= 5" and 5 for "0 <= x <= 5".
int lpfscenbound(lpfreader &r) {
  lpfwindow *w = r.win;
  int sc = scennumber(r);
  while (w->held > 0 && lpfkw(r, w->tok[0]) < 0) {
    int ntok = 0;
    while (ntok < w->held && !lpfiseol(w->tok[ntok])) ++ntok;
    if (ntok != 2 && ntok != 3 && ntok != 5) {
      return lpferr(w, "Wrong format in scenario bound section of scenario %d\n", sc);
    }
    int var = -1, haslo = 0, hasup = 0, isfree = 0;
    double lo = 0.0, up = 0.0;
    const char *name = nullptr;
    int rc = lpfboundform(r, ntok, &var, &lo, &up, &haslo, &hasup, &isfree, 0, &name);
    if (rc != 0) return rc;
    if (var < 0) return lpferr(w, "Unknown column %s in scenario %d\n", name, sc);
    int hadlo = scenhas(r, 2, var), hadup = scenhas(r, 3, var);
    // A free variable sets both sides, so an earlier entry on either one is a conflict. Otherwise
    // the sides are tracked separately, and one line may give the lower bound and another the
    // upper.
    if (isfree) {
      if (hadlo || hadup) return lpferr(w, "Variable %s appears twice in scenario %d\n", name, sc);
      scenadd(r, 2, var, -1e30);
      scenadd(r, 3, var, 1e30);
    } else {
      if (haslo && hadlo) {
        return lpferr(w, "Lower bound of variable %s appears twice in scenario %d\n", name, sc);
      }
      if (hasup && hadup) {
        return lpferr(w, "Upper bound of variable %s appears twice in scenario %d\n", name, sc);
      }
      if (haslo) scenadd(r, 2, var, lo);
      if (hasup) scenadd(r, 3, var, up);
    }
    rc = lpfconsume(w, ntok);
    if (rc != 0) return rc;
  }
  return 0;
}

namespace {

// The sense a FuncNonlinear value below -1 carries: -2 '=', -3 '<', less '>'.
char relationsense(int code) { return code == -2 ? '=' : (code == -3 ? '<' : '>'); }

}  // namespace

int lpfnlassemble(lpfreader &r, ZLVmodel *model) {
  int rc = 0;
  if (r.hasnlobj) {
    rc = ZLVsetnlobj(model, static_cast<int>(r.nlobjop.size()), r.nlobjop.data(),
                     r.nlobjdata.data(), r.nlobjpar.data());
    if (rc != 0) return rc;
  }
  const size_t count = r.nlconsense.size();
  for (size_t k = 0; k < count; ++k) {
    const size_t b = static_cast<size_t>(r.nlconbeg[k]);
    // The last constraint has no successor, so its node range ends at the size of nlop.
    const size_t e = k + 1 < count ? static_cast<size_t>(r.nlconbeg[k + 1]) : r.nlop.size();
    const char *nm = r.name(r.nlconname[k]);
    rc = ZLVaddnlconstr(model, static_cast<int>(e - b), r.nlop.data() + b, r.nldata.data() + b,
                        r.nlpar.data() + b, r.nlconsense[k], r.nlconrhs[k],
                        nm[0] != '\0' ? nm : nullptr);
    if (rc != 0) return rc;
  }
  return 0;
}

// Turns the entries stored by lpfgencon into model constraints in reading order and stops at the
// first error code. gi and gd point at the start of each entry, and an empty name is passed as
// nullptr.
int lpfgcassemble(lpfreader &r, ZLVmodel *model) {
  ZLVenv *env = r.env;
  size_t count = r.gckind.size();
  for (size_t k = 0; k < count; ++k) {
    int kind = r.gckind[k];
    const char *nm = r.name(r.gcname[k]);
    const char *name = nm[0] != '\0' ? nm : nullptr;
    const int32_t *gi = r.gcint.data() + r.gcstart[k];
    const double *gd = r.gcdbl.data() + r.gcdstart[k];
    size_t iend = k + 1 < count ? static_cast<size_t>(r.gcstart[k + 1]) : r.gcint.size();
    // Includes the resultant, so nint - 1 is the number of operands for kinds that store a plain
    // variable list.
    int nint = static_cast<int>(iend - static_cast<size_t>(r.gcstart[k]));
    int rc = 0;
    switch (kind) {
      case GC_MAX:
        rc = ZLVaddgenconstrMax(model, name, gi[0], nint - 1, gi + 1, r.gcconst[k]);
        break;
      case GC_MIN:
        rc = ZLVaddgenconstrMin(model, name, gi[0], nint - 1, gi + 1, r.gcconst[k]);
        break;
      case GC_ABS:
        rc = ZLVaddgenconstrAbs(model, name, gi[0], gi[1]);
        break;
      case GC_AND:
        rc = ZLVaddgenconstrAnd(model, name, gi[0], nint - 1, gi + 1);
        break;
      case GC_OR:
        rc = ZLVaddgenconstrOr(model, name, gi[0], nint - 1, gi + 1);
        break;
      case GC_NORM:
        rc = ZLVaddgenconstrNorm(model, name, gi[0], nint - 1, gi + 1, r.gcconst[k]);
        break;
      case GC_INDICATOR:
        rc = ZLVaddgenconstrIndicator(model, name, gi[0], static_cast<int>(gd[0]), nint - 1,
                                      gi + 1, gd + 1, r.gcsense[k], r.gcconst[k]);
        break;
      case GC_PWL:
        // The operand gi[1] is passed before the resultant gi[0], the reverse of their stored
        // order.
        rc = ZLVaddgenconstrPWL(model, name, gi[1], gi[0], gi[2], gd, gd + gi[2]);
        break;
      case GC_NL: {
        int n = gi[2];
        // A nonlinear option below -1 carries a relation sense and takes the row path; otherwise
        // the nodes are added as an ordinary NL constraint. In both calls the parents start n
        // integers after the opcodes.
        if (gi[1] < -1) {
          rc = nlrowaddv(model, name, GC_NL, relationsense(gi[1]), gi[0], -1, n, gi + 3, gd,
                         gi + 3 + n);
        } else {
          rc = mdladdgcnl(model, name, gi[0], n, gi + 3, gd, gi + 3 + n);
        }
        break;
      }
      default: {
        int terms = gi[2];
        int funcnonlinear = gi[4];
        // Kinds from GC_NUMKINDS upwards can only be added with a relation sense, so without one
        // they are refused here.
        if (kind < 0 || (kind >= GC_NUMKINDS && funcnonlinear >= -1)) {
          seterror(env, 10024, 1, "General constraints of type %s are not supported",
                   lpfgcword(kind));
          return 10024;
        }
        lpfvec<double> dense(r.env);
        int plen = 0;
        if (kind == GC_POLY) {
          // Expands the sparse terms into a dense vector, highest power first. Exponents 3, 1, 0
          // with coefficients 2, -1, 5 give degree 3, length 4 and the vector 2, 0, -1, 5.
          int degree = terms > 0 ? gi[5] : 0;
          plen = degree + 1;
          dense.assign(static_cast<size_t>(plen), 0.0);
          for (int t = 0; t < terms; ++t) dense[static_cast<size_t>(degree - gi[5 + t])] += gd[4 + t];
        }
        if (funcnonlinear < -1) {
          const char sense = relationsense(funcnonlinear);
          // The trailing arguments depend on the kind: length and coefficient vector for a
          // polynomial, the single parameter gd[0] for the rest. Here the resultant comes before
          // the operand, while mdladdgcfunc below takes the operand first.
          rc = kind == GC_POLY ? nlrowaddv(model, name, kind, sense, gi[0], gi[1],
                                           static_cast<int32_t>(plen), dense.data())
                               : nlrowaddv(model, name, kind, sense, gi[0], gi[1], gd[0]);
        } else {
          rc = mdladdgcfunc(model, name, gi[1], gi[0], kind, plen, gd[0], dense.data(), gi[3],
                            gd[1], gd[2], gd[3], funcnonlinear);
        }
        break;
      }
    }
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace zelvon
