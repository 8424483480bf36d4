// The LP writer's nonlinear parts: the nonlinear objective and constraints, NL general
// constraints, function constraint bodies and the model's nonlinear rows. Every node list is
// preceded by comment lines that show it as infix text, so that the file stays readable.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/envlife/envrec.h"
#include "io/lpfile/lpformat.h"
#include "io/lpfile/lpfwrite.h"
#include "model/store/mdlnames.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlprint.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/expr/nlstore.h"
#include "nonlinear/genconstr/gcstore.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Comment words longer than this are not shown.
constexpr size_t kMaxCommentWord = 998;

// FuncNonlinear values that carry the sense of a nonlinear relation.
int sensecode(char sense) { return sense == '=' ? -2 : (sense == '<' ? -3 : -4); }

// Writes at most 128 bytes, so each caller passes a buffer of that size. Infinities and NaN go
// through %g and come out as words such as "inf"; finite values take the LP number format.
void valuetext(char *buf, double v) {
  if (!std::isfinite(v)) {
    std::snprintf(buf, 128, "%g", v);
  } else {
    lpfnumtext(buf, 1, v);
  }
}

// One comment piece: the break rule of node-list comments.
void commentpiece(lpfwriter &w, const char *text, size_t len, bool &started) {
  // The caller owns the started flag: the first piece opens the comment line, later ones continue
  // it. A break needs w.col > 2, so a piece too long for any line stays where it is instead of
  // leaving an empty comment line before it.
  if (!started) {
    w.put("\\ ");
    w.col = 2;
    started = true;
  } else if (w.col > 2 && w.col + static_cast<int>(len) > 75) {
    w.put("\n\\ ");
    w.col = 2;
  }
  w.put("%.*s", static_cast<int>(len), text);
  w.col += static_cast<int>(len);
}

}  // namespace

// Works in two passes over the same node list: first the infix comment, then the statement. The
// prefix and line end depend on which of the three statement forms s describes. An error can leave
// a partly written statement behind; w.rc tells the caller.
int lpfwritenlexpr(lpfwriter &w, const lpfnlstmt &s) {
  char name[MDL_NAMEBUFSIZE + 8];
  char num[128];
  char prefix[2 * MDL_NAMEBUFSIZE + 32];
  char *text = nullptr;
  // The text is allocated here and belongs to this function, so the early return below must free
  // it too.
  int rc = nlexprtostr(w.env, w.model, "", -1, s.n, s.opcode, s.data, s.parent, &text);
  if (rc != 0) return w.fail(rc);

  // Comment prefix.
  prefix[0] = '\0';
  if (s.resvar >= 0) {
    if (w.colname(s.resvar, name) != 0) {
      envfree(w.env, text);
      return w.rc;
    }
    if (s.withsense) {
      std::snprintf(prefix, sizeof prefix, "%s %c= ", name, s.sense);
    } else {
      std::snprintf(prefix, sizeof prefix, "%s = ", name);
    }
  } else if (s.isconstr) {
    std::snprintf(prefix, sizeof prefix, "%s: ", s.label);
  }
  bool started = false;
  w.col = 0;
  if (prefix[0] != '\0') {
    w.put("\\ %s", prefix);
    // The 2 counts the backslash and blank written before the prefix.
    w.col = static_cast<int>(std::strlen(prefix)) + 2;
    started = true;
  }
  // The infix text word by word, each word with the blank that follows it.
  const char *p = text;
  bool omitted = false;
  while (*p != '\0') {
    size_t len = 0;
    while (p[len] != '\0' && p[len] != ' ') ++len;
    // An overlong word ends the whole comment, since the rest of the expression would make no
    // sense without it. The flag also suppresses the right-hand side further down; the statement
    // itself is still written in full.
    if (len > kMaxCommentWord) {
      commentpiece(w, "<omitted comment>", std::strlen("<omitted comment>"), started);
      omitted = true;
      break;
    }
    const size_t withblank = p[len] == ' ' ? len + 1 : len;
    // The break test counts the word; the blank after it goes along.
    if (!started) {
      w.put("\\ ");
      w.col = 2;
      started = true;
    } else if (w.col > 2 && w.col + static_cast<int>(len) > 75) {
      w.put("\n\\ ");
      w.col = 2;
    }
    w.put("%.*s", static_cast<int>(withblank), p);
    w.col += static_cast<int>(withblank);
    p += withblank;
  }
  envfree(w.env, text);
  if (s.isconstr && !omitted) {
    valuetext(num, s.rhs);
    char piece[160];
    // An equality gives " = 5", a '<' relation " <= 5". Sense and number form one piece, so a line
    // break cannot separate them.
    std::snprintf(piece, sizeof piece, s.sense == '=' ? " %c %s" : " %c= %s", s.sense, num);
    commentpiece(w, piece, std::strlen(piece), started);
  }
  // Ends the comment line; without it the statement would be read as part of the comment.
  w.put("\n");
  w.col = 0;

  // The statement.
  if (s.resvar >= 0) {
    w.put(" %s:", s.label);
    // Label plus the leading blank and the colon. The label bypasses wrap, so the count is set by
    // hand for the wrapped pieces that follow.
    w.col = static_cast<int>(std::strlen(s.label)) + 2;
    if (s.withsense) {
      w.wrap(" (");
      w.wrap(" %s=%d", "FuncNonlinear", sensecode(s.sense));
      w.wrap(" )");
    }
    // name still holds the resultant's name fetched for the comment prefix.
    w.wrap(" %s = NL : ", name);
  } else if (s.isconstr) {
    w.put(" %s: ", s.label);
    w.col = static_cast<int>(std::strlen(s.label)) + 3;
  }
  for (int32_t t = 0; t < s.n; ++t) {
    const int32_t op = s.opcode[t];
    const char *opname = nlopcodename(op);
    if (opname == nullptr) return w.fail(10003);
    // A variable node keeps its column number in the data array, so the column's name is printed
    // in place of a value.
    if (op == NLOP_VARIABLE) {
      if (w.colname(nlexprcol(s.data[t]), num) != 0) return w.rc;
    } else {
      valuetext(num, s.data[t]);
    }
    const bool last = t + 1 == s.n;
    // Each node is one piece, so a triple is not split by this loop. The last node ends the line,
    // except in a constraint, where sense and right-hand side still follow.
    w.wrap("( %s , %s , %d )%s", opname, num, s.parent[t], last && !s.isconstr ? "\n" : " ");
  }
  if (s.isconstr) {
    valuetext(num, s.rhs);
    w.wrap(s.sense == '=' ? "%c %s\n" : "%c= %s\n", s.sense, num);
  }
  w.col = 0;
  return w.rc;
}

int lpfwritenl(lpfwriter &w) {
  ZLVmodel *model = w.model;
  nlstore *store = model->data->nl;
  int32_t n = 0;
  int32_t *op = nullptr;
  int32_t *par = nullptr;
  double *data = nullptr;
  // The arrays stay with the store; nothing here frees them.
  nlstoreobjget(store, &n, &op, &data, &par);
  if (n > 0) {
    w.put("Nonlinear Objective\n");
    lpfnlstmt s;
    s.n = n;
    s.opcode = op;
    s.data = data;
    s.parent = par;
    if (lpfwritenlexpr(w, s) != 0) return w.rc;
  }
  const int count = nlnumconstrs(model);
  if (count > 0) w.put("Nonlinear Constraints\n");
  char label[MDL_NAMEBUFSIZE + 8];
  for (int i = 0; i < count; ++i) {
    lpfnlstmt s;
    s.isconstr = 1;
    nlstoreconget(store, i, &s.n, &op, &data, &par, &s.sense, &s.rhs, nullptr);
    s.opcode = op;
    s.data = data;
    s.parent = par;
    // Default labels count from zero: the first constraint is NLC0.
    if (w.generic) {
      std::snprintf(label, sizeof label, "NLC%d", i);
    } else {
      const int rc = nlconname(model, i, label);
      if (rc != 0) return w.fail(rc);
    }
    s.label = label;
    if (lpfwritenlexpr(w, s) != 0) return w.rc;
  }
  return w.rc;
}

int lpfwritefunc(lpfwriter &w, int kind, double a, int argvar, int resvar, int plen,
                 const double *coef) {
  char x[MDL_NAMEBUFSIZE + 8];
  char y[MDL_NAMEBUFSIZE + 8];
  char num[128];
  // Both names are checked before this function writes anything.
  if (w.colname(argvar, x) != 0 || w.colname(resvar, y) != 0) return w.rc;
  w.wrap(" %s =", y);
  const char *word = lpfgcword(kind);
  switch (kind) {
    case GC_POLY: {
      w.wrap(" POLY (");
      int written = 0;
      for (int t = 0; t < plen; ++t) {
        const double c = coef[t];
        if (c == 0.0) continue;
        // Coefficients run from the highest power down to the constant. For plen 3 and
        // coefficients 2, 0, -1 the terms are "2 x ^ 2 - 1 x ^ 0"; the zero is skipped but still
        // uses up its degree.
        const int degree = plen - 1 - t;
        // The first written term carries its own sign in the number; later ones print the sign
        // separately, followed by the absolute value.
        if (!written) {
          lpfnumtext(num, 1, c);
          w.wrap(" %s%s %s ^ %d", "", num, x, degree);
        } else {
          lpfnumtext(num, 1, std::fabs(c));
          w.wrap(" %s%s %s ^ %d", c > 0 ? "+ " : "- ", num, x, degree);
        }
        written = 1;
      }
      // With no nonzero coefficient, a zero term keeps the parentheses from being empty.
      if (!written) w.wrap(" 0 %s ^ %d", x, 0);
      w.wrap(" )");
      break;
    }
    case GC_EXPA:
      // Here a is the base and x the exponent; the power kinds below print them the other way
      // round.
      lpfnumtext(num, 1, a);
      w.wrap(" %s ( %s ^ %s )", word, num, x);
      break;
    case GC_LOGA:
      lpfnumtext(num, 1, a);
      // The base becomes part of the word: a = 2 gives LOG_2.
      w.wrap(" LOG_%s ( %s )", num, x);
      break;
    case GC_POW:
    case LPF_KIND_SIGNPOW:
      lpfnumtext(num, 1, a);
      w.wrap(" %s ( %s ^ %s )", word, x, num);
      break;
    default:
      w.wrap(" %s ( %s )", word, x);
      break;
  }
  w.wrap("\n");
  w.col = 0;
  return w.rc;
}

int lpfwritegcnl(lpfwriter &w, int index, const gcentry *g) {
  char label[MDL_NAMEBUFSIZE + 8];
  if (lpfgclabel(w, index, g, label) != 0) return w.rc;
  lpfnlstmt s;
  s.label = label;
  // withsense and isconstr keep their zero defaults, so the statement has no FuncNonlinear part
  // and ends its line after the last node.
  s.resvar = g->resvar;
  s.n = g->nnodes;
  s.opcode = g->opcode;
  s.data = g->data;
  s.parent = g->parent;
  return lpfwritenlexpr(w, s);
}

int lpfwritenlrow(lpfwriter &w, int index, const nlrow *row) {
  char label[MDL_NAMEBUFSIZE + 8];
  int type = 0, res = -1, arg = -1, plen = 0;
  char sense = '=';
  double a = 0.0;
  const double *coef = nullptr;
  nlrowget(row, &type, &sense, &res, &arg, &a, &plen, &coef);
  // Cleared first because generic mode skips the name lookup; an empty label then selects the
  // default below. For index 3 that is GC3 for an expression row and NLC3 for a function row.
  label[0] = '\0';
  if (!w.generic) nlrowname(row, label);
  if (label[0] == '\0') {
    std::snprintf(label, sizeof label, type == GC_NL ? "GC%d" : "NLC%d", index);
  }
  // Expression rows go out as node lists, with the sense passed along in s. Other kinds use the
  // function form below.
  if (type == GC_NL) {
    const nlexpr *e = nlrowexpr(row);
    int32_t *op = nullptr;
    int32_t *par = nullptr;
    double *data = nullptr;
    lpfnlstmt s;
    s.label = label;
    s.resvar = res;
    s.withsense = 1;
    s.sense = sense;
    nlexprget(e, &s.n, &op, &data, &par);
    s.opcode = op;
    s.data = data;
    s.parent = par;
    return lpfwritenlexpr(w, s);
  }
  w.put(" %s:", label);
  w.col = static_cast<int>(std::strlen(label)) + 2;
  // The sense goes between label and body, as lpfwritefunc begins with the resultant and takes no
  // sense. A '<' row gives FuncNonlinear=-3.
  w.wrap(" (");
  w.wrap(" %s=%d", "FuncNonlinear", sensecode(sense));
  w.wrap(" )");
  return lpfwritefunc(w, type, a, arg, res, plen, coef);
}

}  // namespace zelvon
