// The LP reader's driver: the token window, the section dispatch with its order rules, the
// clean-up of the rows, the assembly of the model and the error report.
#include "io/lpfile/lpfread.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "env/envlife/envrec.h"
#include "io/core/compress.h"
#include "io/io.h"
#include "io/lpfile/lpformat.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/nametab.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

// Holds what the section readers gather until assemble builds the model from it. The containers
// allocate through the environment e and grow during the read. The beg arrays mark where each row,
// constraint or list starts in its index and value arrays, and get their closing entry only in
// assemble. win stays null until lpfread attaches the token window, so no token can be read before
// that. The four scenario lists hold, in order, objective, right-hand side, lower bound and upper
// bound changes.
lpfreader::lpfreader(ZLVenv *e)
    : env(e),
      win(nullptr),
      obj(e),
      lb(e),
      ub(e),
      vtype(e),
      varname(e),
      rowbeg(e),
      rowsense(e),
      rowrhs(e),
      rowname(e),
      lazy(e),
      entind(e),
      entval(e),
      objconst(e),
      qrow(e),
      qcol(e),
      qval(e),
      qclbeg(e),
      qcqbeg(e),
      qcname(e),
      qcsense(e),
      qcrhs(e),
      qclind(e),
      qcqrow(e),
      qcqcol(e),
      qclval(e),
      qcqval(e),
      sostype(e),
      sosbeg(e),
      sosind(e),
      soswt(e),
      conebeg(e),
      coneind(e),
      pwlvar(e),
      pwlbeg(e),
      pwlx(e),
      pwly(e),
      gcname(e),
      gcstart(e),
      gcdstart(e),
      gckind(e),
      gcconst(e),
      gcsense(e),
      gcint(e),
      gcdbl(e),
      nlobjop(e),
      nlobjpar(e),
      nlobjdata(e),
      nlconbeg(e),
      nlconname(e),
      nlconsense(e),
      nlconrhs(e),
      nlop(e),
      nlpar(e),
      nldata(e),
      curop(e),
      curpar(e),
      curdata(e),
      objname(e),
      objbeg(e),
      objprio(e),
      objweight(e),
      objabstol(e),
      objreltol(e),
      objind(e),
      objval(e),
      scenname(e),
      scenbeg{lpfvec<int64_t>(e), lpfvec<int64_t>(e), lpfvec<int64_t>(e), lpfvec<int64_t>(e)},
      scenind{lpfvec<int32_t>(e), lpfvec<int32_t>(e), lpfvec<int32_t>(e), lpfvec<int32_t>(e)},
      scenval{lpfvec<double>(e), lpfvec<double>(e), lpfvec<double>(e), lpfvec<double>(e)},
      exind(e),
      exval(e),
      exqr(e),
      exqc(e),
      exqv(e),
      names(e) {
  modelname[0] = '\0';
}

// Returns an offset and not a pointer, because names can move when it grows. At most maxlen
// characters are taken, so a token can be stored without a trailing colon by passing a shorter
// length.
int64_t lpfreader::addname(const char *text, size_t maxlen) {
  size_t n = strnlen(text, maxlen);
  int64_t off = static_cast<int64_t>(names.size());
  names.insert(names.end(), text, text + n);
  names.push_back('\0');
  return off;
}

// A line end is a token of its own in the window and is ruled out before the lookup.
int lpfkw(const lpfreader &r, const char *token) {
  if (lpfiseol(token)) return -1;
  return lpfkeywordindex(r.keywords, token);
}

// Only stores the text in the window and returns LPF_EREAD, so that a reader can write return
// lpferr(...). Logging and the environment's error come later, in report. Text too long for msg is
// cut.
int lpferr(lpfwindow *w, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(w->msg, sizeof(w->msg), format, ap);
  va_end(ap);
  return LPF_EREAD;
}

// Sets the environment's error at once, unlike lpferr: lpfread calls report for LPF_EREAD only, so
// this message would not be set later.
int lpflimit(lpfreader &r, const char *message) {
  seterror(r.env, LPF_ELIMIT, 1, "%s", message);
  return LPF_ELIMIT;
}

// ---- Token window ----

namespace {

// The NUL counts as a separator, so a scan stops at the end of the buffer even when the last line
// has no line feed. ':', '\\' and '^' end a token without a blank before them.
int isseparator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0' || c == ':' || c == '\\' ||
         c == '^';
}

// Reads the next line (with its '\n' when there is one) into the buffer; 0 at end of file, -1
// at a NUL byte (the file is no text). A carriage return that no line feed follows ends a line
// as a line feed does, so files with old Macintosh line ends read line by line.
int readline(lpfwindow *w) {
  w->buflen = 0;
  w->pos = 0;
  int c;
  while ((c = std::getc(w->file)) != EOF) {
    // Keeps room for this character and the closing NUL. The old buffer stays in w->buf when the
    // allocation fails, so lpfread can still free it.
    if (w->buflen + 2 > w->bufcap) {
      size_t cap = w->bufcap < 1000 ? 1000 : w->bufcap * 2;
      char *p = static_cast<char *>(envrealloc(w->env, w->buf, cap));
      if (p == nullptr) throw std::bad_alloc();
      w->buf = p;
      w->bufcap = cap;
    }
    if (c == '\0') return -1;
    if (c == '\r') {
      // One character of look-ahead tells "\r\n" from a lone '\r'. In the first case the '\r'
      // stays in the buffer, where lpftoken skips it like a blank, and the line is counted once.
      const int next = std::getc(w->file);
      if (next != EOF) std::ungetc(next, w->file);
      if (next != '\n') c = '\n';
    }
    w->buf[w->buflen++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (w->buflen == 0) return 0;
  w->buf[w->buflen] = '\0';
  return 1;
}

// Second words of the two-word keywords.
struct joinword {
  const char *first;
  const char *second;
  int plural;  // a directly following lower-case 's' joins as well
};
constexpr joinword kJoins[] = {{"such", "that", 0},           {"user", "cuts", 0},
                               {"lazy", "constraints", 0},    {"subject", "to", 0},
                               {"general", "constraint", 1},  {"nonlinear", "objective", 0},
                               {"nonlinear", "constraint", 1}};

// Joins a two-word keyword when the buffer continues it at pos; the token grows in place.
void joinkeyword(lpfwindow *w, char *tok, size_t *len) {
  // Exactly one blank must stand between the words, and a separator must follow: "subject to"
  // joins, "subject  to" and "subject tow" do not. The text is copied in its own case, which
  // lpfkeywordindex ignores.
  for (const joinword &jw : kJoins) {
    if (strcasecmp(tok, jw.first) != 0) continue;
    const char *b = w->buf + w->pos;
    size_t m = std::strlen(jw.second);
    if (b[0] != ' ' || strncasecmp(b + 1, jw.second, m) != 0) continue;
    size_t end = 1 + m;
    if (jw.plural && b[end] == 's') ++end;
    // "lazy constraints 2" becomes one token with its level. With "lazy constraints 4" only the
    // two words join, and "4" stays in the buffer as the next token.
    if (std::strcmp(jw.first, "lazy") == 0 && b[end] == ' ' &&
        (b[end + 1] == '1' || b[end + 1] == '2' || b[end + 1] == '3') && isseparator(b[end + 2])) {
      end += 2;
    }
    if (!isseparator(b[end])) continue;
    std::memcpy(tok + *len, b, end);
    *len += end;
    tok[*len] = '\0';
    w->pos += end;
    return;
  }
}

}  // namespace

// Drops the consumed tokens, shifts the rest to the front and refills the window from the file.
// After a successful call the front token is not a line end, two line ends do not stand side by
// side, and held is 0 only at the end of the file. Pointers into tok are stale afterwards, since
// the slots are overwritten. An error in a token is returned when that token enters the window,
// which can be before the tokens ahead of it have been used.
int lpftoken(lpfwindow *w) {
  int drop = w->consumed;
  // Counts the consumed tokens but not the line ends skipped below, so that lpfread can tell
  // whether a statement reader took anything.
  w->taken += static_cast<uint64_t>(drop);
  while (drop < w->held && lpfiseol(w->tok[drop])) ++drop;
  if (drop > 0) {
    for (int k = drop; k < w->held; ++k) {
      std::memcpy(w->tok[k - drop], w->tok[k], LPF_SLOT);
      w->tokline[k - drop] = w->tokline[k];
    }
    w->held -= drop;
  }
  w->consumed = 0;
  while (w->held < LPF_WINDOW) {
    if (w->pos >= w->buflen) {
      const int got = w->eof ? 0 : readline(w);
      if (got < 0) {
        w->eof = 1;
        w->errline = w->line + 1;
        return lpferr(w, "File holds a NUL byte at line %llu: not a text file",
                      static_cast<unsigned long long>(w->line + 1));
      }
      if (got == 0) {
        w->eof = 1;
        break;
      }
    }
    char c = w->buf[w->pos];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\0') {
      ++w->pos;
      continue;
    }
    // The line feed stays in the buffer, so a comment still ends its line and the line is counted.
    if (c == '\\') {
      while (w->pos < w->buflen && w->buf[w->pos] != '\n') ++w->pos;
      continue;
    }
    if (c == '\n') {
      ++w->pos;
      ++w->line;
      // Blank lines and comment lines add no token: a line end is stored only behind a real token.
      // After "x >= 1", two empty lines leave a single '\n' in the window.
      if (w->held > 0 && !lpfiseol(w->tok[w->held - 1])) {
        w->tok[w->held][0] = '\n';
        w->tok[w->held][1] = '\0';
        w->tokline[w->held] = w->line;
        ++w->held;
      }
      continue;
    }
    char *tok = w->tok[w->held];
    w->tokline[w->held] = w->line + 1;
    w->lastline = w->line + 1;
    size_t len = 0;
    if (c == ':') {
      // Reading one character ahead stays inside the buffer because readline closes it with a NUL.
      if (w->buf[w->pos + 1] == ':') {
        std::strcpy(tok, "::");
        w->pos += 2;
      } else {
        std::strcpy(tok, ":");
        w->pos += 1;
      }
      ++w->held;
      continue;
    }
    if (c == '^') {
      std::strcpy(tok, "^");
      ++w->pos;
      ++w->held;
      continue;
    }
    while (w->pos < w->buflen && !isseparator(w->buf[w->pos])) {
      // Tested before storing, so 255 characters pass and the 256th fails.
      if (len >= static_cast<size_t>(LPF_MAXTOKEN)) {
        w->errline = w->line + 1;
        return lpferr(w, "Token contains more than %d characters", LPF_MAXTOKEN);
      }
      tok[len++] = w->buf[w->pos++];
    }
    tok[len] = '\0';
    // "c1:" is kept as one token, so a name with its colon can be told by its last character,
    // while "c1::" gives "c1" and then "::". With the colon a token reaches 256 characters plus
    // the NUL, which a slot must be able to hold. A word with a colon is not tried as the start of
    // a two-word keyword.
    if (w->buf[w->pos] == ':' && w->buf[w->pos + 1] != ':') {
      tok[len++] = ':';
      tok[len] = '\0';
      ++w->pos;
    } else {
      joinkeyword(w, tok, &len);
    }
    ++w->held;
  }
  return 0;
}

// n is cut to what the window holds, so near the end of the file fewer tokens than asked may be
// taken.
int lpfconsume(lpfwindow *w, int n) {
  w->consumed = n < w->held ? n : w->held;
  return lpftoken(w);
}

// Takes no token, so w->taken does not move.
int lpfskiplineends(lpfwindow *w) { return lpfconsume(w, 0); }

// ---- Row clean-up and transposition ----

namespace {

// Merges repeated variables within each row, drops small and zero coefficients, and packs the rows
// to the left in place. Needs the closing entry in rowbeg. In 3 x + 2 y - 3 x the second x is
// added to the first and set to zero; both x entries are then dropped as zeros, giving rr 1, z 2
// and one cancellation, and only 2 y remains.
int rowclean(lpfreader &r) {
  ZLVenv *env = r.env;
  const double t = env->par[P_ZELV_PAR_ZERO].d;
  int m = r.numrows();
  // For each variable, the position of its first entry in the current row, or -1. The second loop
  // resets just the entries of that row, so the work follows the number of entries and not rows
  // times variables.
  lpfvec<int64_t> firstpos(r.numvars(), -1, envallocator<int64_t>(env));
  int64_t out = 0;
  int64_t totr = 0, totz = 0, tots = 0;
  int rowswarnr = 0, rowswarns = 0;
  for (int i = 0; i < m; ++i) {
    int64_t b = r.rowbeg[i], e = r.rowbeg[i + 1];
    int64_t rr = 0;
    for (int64_t k = b; k < e; ++k) {
      int v = r.entind[k];
      if (firstpos[v] >= 0) {
        r.entval[firstpos[v]] += r.entval[k];
        r.entval[k] = 0.0;
        ++rr;
      } else {
        firstpos[v] = k;
      }
    }
    int64_t s = 0, z = 0;
    // Safe to overwrite, since b and e are already read and the next row starts at rowbeg[i + 1],
    // which still has its old value. out does not pass k, so no unread entry is overwritten.
    r.rowbeg[i] = out;
    for (int64_t k = b; k < e; ++k) {
      firstpos[r.entind[k]] = -1;
      double v = r.entval[k];
      // The threshold applies to the merged sum, so two small terms of one variable can survive
      // together.
      if (std::fabs(v) > t) {
        r.entind[out] = r.entind[k];
        r.entval[out] = v;
        ++out;
      } else if (v != 0.0) {
        ++s;
      } else {
        ++z;
      }
    }
    const char *name = r.name(r.rowname[i]);
    if (rr > 0) {
      // Ten rows are named, the eleventh logs the notice that further ones are skipped, and later
      // rows are only counted in the totals.
      if (rowswarnr < 10) {
        logmsg(env,
               "Warning: row %d (name \"%s\") contains %lld repeated variable(s) in constraints, "
               "grouped them, %lld cancellation\n",
               i, name, static_cast<long long>(rr), static_cast<long long>(z - rr));
      } else if (rowswarnr == 10) {
        logmsg(env, "skipping further warning of this kind\n");
      }
      ++rowswarnr;
    }
    if (s > 0) {
      if (rowswarns < 10) {
        logmsg(env,
               "Warning: row %d (name \"%s\") contains %lld small (<= %g) coefficient(s), "
               "ignored\n",
               i, name, static_cast<long long>(s), t);
      } else if (rowswarns == 10) {
        logmsg(env, "skipping further warning of this kind\n");
      }
      ++rowswarns;
    }
    totr += rr;
    totz += z;
    tots += s;
  }
  r.rowbeg[m] = out;
  r.entind.resize(out);
  r.entval.resize(out);
  if (totr > 0) {
    logmsg(env,
           "Warning: lp file contains %lld repeated variable(s) in constraints, grouped them, "
           "%lld cancellation\n",
           static_cast<long long>(totr), static_cast<long long>(totz - totr));
  }
  if (tots > 0) {
    logmsg(env, "Warning: lp file contains %lld small (<= %g) coefficient(s), ignored\n",
           static_cast<long long>(tots), t);
  }
  return 0;
}

// Orders each pair (smaller index first), sorts, adds up duplicates and drops zero sums.
void cleanqterms(ZLVenv *env, lpfvec<int32_t> &a, lpfvec<int32_t> &b, lpfvec<double> &v,
                 size_t from, size_t to, size_t *outend) {
  // Works on the range from..to and writes the result at *outend, which then moves past it. With x
  // as 0 and y as 1, the terms 2 y*x and 3 x*y both become the pair (0, 1) and end as one entry of
  // 5.
  size_t n = to - from;
  lpfvec<int64_t> order(n, 0, envallocator<int64_t>(env));
  for (size_t k = 0; k < n; ++k) {
    if (a[from + k] > b[from + k]) std::swap(a[from + k], b[from + k]);
    order[k] = static_cast<int64_t>(k);
  }
  std::sort(order.begin(), order.end(), [&](int64_t x, int64_t y) {
    size_t px = from + x, py = from + y;
    if (a[px] != a[py]) return a[px] < a[py];
    if (b[px] != b[py]) return b[px] < b[py];
    // Equal pairs keep their order in the file, so their sum is rounded the same way on each run.
    return x < y;
  });
  lpfvec<int32_t> na(env), nb(env);
  lpfvec<double> nv(env);
  for (size_t k = 0; k < n; ++k) {
    size_t p = from + order[k];
    if (!na.empty() && na.back() == a[p] && nb.back() == b[p]) {
      nv.back() += v[p];
    } else {
      // A zero sum is dropped only when the next pair begins, because later duplicates may still
      // change it: 5, -5 and 3 give 3. The last pair has no successor, hence the same test after
      // the loop.
      if (!nv.empty() && nv.back() == 0.0) {
        na.pop_back();
        nb.pop_back();
        nv.pop_back();
      }
      na.push_back(a[p]);
      nb.push_back(b[p]);
      nv.push_back(v[p]);
    }
  }
  if (!nv.empty() && nv.back() == 0.0) {
    na.pop_back();
    nb.pop_back();
    nv.pop_back();
  }
  // The result is copied from the temporary arrays because the target may overlap the range just
  // read.
  size_t out = *outend;
  for (size_t k = 0; k < na.size(); ++k, ++out) {
    a[out] = na[k];
    b[out] = nb[k];
    v[out] = nv[k];
  }
  *outend = out;
}

// Cleans the quadratic objective as one range, then the quadratic part of each constraint, closing
// the gaps between constraints. qcqbeg must already hold its closing entry, and its old bounds are
// read before the new start is stored.
void cleanquadratics(lpfreader &r) {
  size_t end = 0;
  cleanqterms(r.env, r.qrow, r.qcol, r.qval, 0, r.qval.size(), &end);
  r.qrow.resize(end);
  r.qcol.resize(end);
  r.qval.resize(end);
  size_t out = 0;
  int nqc = static_cast<int>(r.qcsense.size());
  for (int k = 0; k < nqc; ++k) {
    size_t b = static_cast<size_t>(r.qcqbeg[k]), e = static_cast<size_t>(r.qcqbeg[k + 1]);
    r.qcqbeg[k] = static_cast<int64_t>(out);
    cleanqterms(r.env, r.qcqrow, r.qcqcol, r.qcqval, b, e, &out);
  }
  r.qcqbeg[nqc] = static_cast<int64_t>(out);
  r.qcqrow.resize(out);
  r.qcqcol.resize(out);
  r.qcqval.resize(out);
}

// The linear rows by column, the form the model loader takes. assemble also uses len to see
// whether a variable occurs in a linear row.
struct lpfcolumns {
  lpfvec<int64_t> beg;
  lpfvec<int32_t> len, ind;
  lpfvec<double> val;
  explicit lpfcolumns(ZLVenv *e) : beg(e), len(e), ind(e), val(e) {}
};

// Counts the entries of each column, turns the counts into start positions, then places the
// entries. Rows 0: x + y and 1: y give len 1, 2 and beg 0, 1, 3. Rows are visited in order, so the
// row indices in a column ascend. Run after rowclean, so no column holds the same row twice.
void transpose(const lpfreader &r, lpfcolumns &c) {
  int n = r.numvars(), m = r.numrows();
  c.beg.assign(n + 1, 0);
  c.len.assign(n, 0);
  int64_t nnz = r.rowbeg[m];
  // At least one element, so that data() is a usable pointer for a model without entries.
  c.ind.assign(nnz > 0 ? nnz : 1, 0);
  c.val.assign(nnz > 0 ? nnz : 1, 0.0);
  for (int64_t k = 0; k < nnz; ++k) ++c.len[r.entind[k]];
  for (int j = 0; j < n; ++j) c.beg[j + 1] = c.beg[j] + c.len[j];
  lpfvec<int64_t> next(c.beg.begin(), c.beg.end() - 1, envallocator<int64_t>(r.env));
  for (int i = 0; i < m; ++i) {
    for (int64_t k = r.rowbeg[i]; k < r.rowbeg[i + 1]; ++k) {
      int64_t p = next[r.entind[k]]++;
      c.ind[p] = i;
      c.val[p] = r.entval[k];
    }
  }
}

// ---- Section dispatch ----

int readstatement(lpfreader &r) {
  // The numbers are the targets set by keyword(). Sections 0 and 19 are handled in lpfread before
  // this call; lazy constraints and user cuts share the constraint reader and differ only in the
  // level passed on.
  switch (r.section) {
    case 1:
      return lpfmultiobj(r);
    case 2:
      return lpfobjective(r);
    case 3:
      return lpfconstraint(r, 0);
    case 4:
      return lpfconstraint(r, r.lazylevel);
    case 5:
      return lpfcone(r);
    case 6:
      return lpfbound(r);
    case 7:
      return lpftypes(r, 'B');
    case 8:
      return lpftypes(r, 'I');
    case 9:
      return lpftypes(r, 'S');
    case 10:
      return lpfsos(r);
    case 11:
      return lpfpwlobj(r);
    case 12:
      return lpfnlobj(r);
    case 13:
      return lpfnlcon(r);
    case 14:
      return lpfgencon(r);
    case 15:
      return lpfscenhead(r);
    case 16:
      return lpfscenobj(r);
    case 17:
      return lpfscenrhs(r);
    case 18:
      return lpfscenbound(r);
    default:
      return LPF_EREAD;
  }
}

// Handles a keyword at the front of the window: the order rules and the switch. *statement is
// set when the keyword is part of a general-constraint statement instead.
int keyword(lpfreader &r, int u, uint32_t *opened, int *statement) {
  lpfwindow *w = r.win;
  *statement = 0;
  int target = 0;
  int level = 0;
  int take = 1;
  // Within a scenario the words for objective, constraints and bounds open sections 16, 17 and 18
  // instead of 2, 3 and 6.
  const int scen = r.section >= 15;
  if (u <= 5) {
    // "minimize multi-objectives" is two tokens, and both are taken. The second must stand on the
    // same line, since a line end would be a token between them.
    if (w->held > 1 && !lpfiseol(w->tok[1]) &&
        strncasecmp(w->tok[1], "multi-objectives", 16) == 0) {
      target = 1;
      take = 2;
    } else if (!scen) {
      target = 2;
    } else {
      target = 16;
      // r.sense is 1 for minimizing and the indices 0 to 2 are the minimizing words, so a scenario
      // headed "max" in a minimizing model fails here.
      if ((r.sense == 1) != (u <= 2)) {
        return lpferr(w,
                      "Objective sense of scenario needs to match with the objective sense "
                      "of the original model\n");
      }
    }
  } else if (u <= 10) {
    target = scen ? 17 : 3;
  } else if (u <= 15) {
    target = 4;
    // Indices 11 and 12 give level 1, 13 gives 2, 14 gives 3, and user cuts, index 15, give -1.
    level = u <= 12 ? 1 : (u == 13 ? 2 : (u == 14 ? 3 : -1));
  } else if (u == 16) {
    target = 5;
  } else if (u <= 18) {
    target = scen ? 18 : 6;
  } else if (u <= 21) {
    target = 7;
  } else if (u <= 26) {
    target = 8;
  } else if (u <= 29) {
    target = 9;
  } else if (u == 30) {
    target = 10;
  } else if (u == 31) {
    target = 11;
  } else if (u <= 35) {
    target = 14;
  } else if (u == 36) {
    target = 15;
  } else if (u == 37) {
    target = 12;
  } else if (u <= 39) {
    target = 13;
  } else {
    target = 19;
  }

  int checks = 1;
  if (r.section == 15) {
    // awaitscen is set by the "scenario" keyword; while it stands, the scenario's own line must
    // come first and another keyword is an error.
    if (r.awaitscen) return lpferr(w, "Unexpected section in scenario");
    if (target >= 16 && target <= 18) {
      checks = 0;
    } else if (target != 15 && target != 19) {
      return lpferr(w, "Unexpected section in scenario");
    }
  }
  if (checks) {
    // Within one scenario the sections must rise from 16 to 18, each at most once. Another
    // "scenario" sets the section back to 15, and the order starts afresh.
    if (r.section >= 16 && target >= 16 && target <= 18 && target <= r.section) {
      return lpferr(w,
                    "Scenario section appears twice or in wrong order (Objective -> "
                    "Constraints -> Bounds)\n");
    }
    // A repeated section is only warned about here; whether it is accepted depends on the order
    // rules below. A second "bounds" straight after the first passes, one after "generals" does
    // not.
    if (target <= 14 && (*opened & (1u << target)) != 0) {
      if (r.dupwarnings < 10) {
        logmsg(r.env,
               "Warning: Duplicate section found (read '%s') - Is a variable name equal to an LP "
               "file format keyword?\n",
               w->tok[0]);
        if (r.dupwarnings == 9)
          logmsg(r.env, "Warning: Further warnings of this type will be omitted.\n");
      }
      ++r.dupwarnings;
    }
    // MIN and MAX are also words of general constraints. With "(" behind them they belong to the
    // statement, so nothing is consumed and lpfread passes the token to lpfgencon.
    if (target == 2 && r.section == 14) {
      if (w->held > 1 && std::strcmp(w->tok[1], "(") == 0) {
        *statement = 1;
        return 0;
      }
    }
    // The order rule alone would let section 2 follow section 1, but a file has either several
    // objectives or one.
    if (target == 2 && r.section == 1) return lpferr(w, "Unexpected symbol");
    // Sections may not go backwards. The exceptions are binaries and generals, which may follow a
    // later type section, and "scenario", which may follow the sections of the scenario before it.
    // So "binary" after "generals" is accepted and "bounds" after "generals" is not.
    if (target < r.section) {
      int typeswap = (target == 7 || target == 8) && (r.section == 8 || r.section == 9);
      if (!typeswap && target != 15) return lpferr(w, "Unexpected symbol");
    }
    if ((target == 1 || target == 2) && u >= 3 && u <= 5) r.sense = -1;
  }
  r.section = target;
  *opened |= 1u << target;
  if (target == 4) {
    // The rows read before the first such section get level 0, so that lazy has an entry for each
    // of them when assemble passes the array for the m rows.
    r.lazylevel = level;
    if (!r.haslazy) {
      r.haslazy = 1;
      r.lazy.assign(r.rowsense.size(), 0);
    }
  }
  if (target == 15) r.awaitscen = 1;
  return lpfconsume(w, take);
}

// The line an error is reported at: where the tokenizer stopped, else the line of the token at
// the front of the window, else that of the last token read.
uint64_t errorline(const lpfwindow *w) {
  if (w->errline != 0) return w->errline;
  if (w->held > 0) return w->tokline[0];
  return w->lastline;
}

// Logs the error report and gives the environment the same message, so that a caller that reads
// the error message learns what the log says.
void report(lpfreader &r, const char *path, bool atopen) {
  lpfwindow *w = r.win;
  const unsigned long long line = errorline(w);
  logmsg(r.env, "Error reading LP format file %s at line %llu\n", path, line);
  char text[LPF_MSGLEN + 1];
  std::snprintf(text, sizeof text, "%s", w->msg);
  // Some messages end in a line feed of their own, which would otherwise break the log and the
  // environment's message.
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == '\n') text[--n] = '\0';
  if (n > 0) logmsg(r.env, "%s\n", text);
  if (atopen) {
    seterror(r.env, LPF_EREAD, 1, "%s", text);
  } else if (n > 0) {
    seterror(r.env, LPF_EREAD, 1, "Error reading LP format file %s at line %llu: %s", path, line,
             text);
  } else {
    seterror(r.env, LPF_EREAD, 1, "Error reading LP format file %s at line %llu", path, line);
  }
  if (w->held > 0) {
    // Sized for a window full of slots with a blank behind each. The limit of 45 is tested before
    // a token is added, so the last one is shown whole and the text may run past it.
    char near[LPF_WINDOW * (LPF_SLOT + 1) + 1];
    size_t len = 0;
    near[0] = '\0';
    for (int k = 0; k < w->held && len < 45; ++k) {
      if (lpfiseol(w->tok[k])) continue;
      size_t t = std::strlen(w->tok[k]);
      std::memcpy(near + len, w->tok[k], t);
      len += t;
      near[len++] = ' ';
      near[len] = '\0';
    }
    logmsg(r.env, "Neighboring tokens: \" %s\"\n", near);
  }
  logmsg(r.env, "\n");
}

// Sets a double attribute list under the given objective or scenario number.
int setlist(ZLVmodel *model, const char *attr, const lpfvec<int32_t> &ind,
            const lpfvec<double> &val, int64_t b, int64_t e) {
  // An empty list makes no call. The caller must have selected the objective or scenario number
  // beforehand.
  if (e <= b) return 0;
  return ZLVsetdblattrlist(model, attr, static_cast<int>(e - b), ind.data() + b, val.data() + b);
}

// Closes and cleans the gathered arrays, loads variables, linear rows and the quadratic objective
// in one call, then adds the other constraints and the attributes. Once *modelP is set, an error
// leaves the partly built model there and lpfread frees it. Call it once for a reader, because the
// closing entries are appended to the beg arrays.
int assemble(lpfreader &r, ZLVmodel **modelP) {
  ZLVenv *env = r.env;
  // The counts are passed on as int, so the limits have to be tested before the casts.
  if (r.qclval.size() > static_cast<size_t>(LPF_2BILLION) ||
      r.qcqval.size() > static_cast<size_t>(LPF_2BILLION)) {
    seterror(env, LPF_ELIMIT, 1, "Quadratic constraints have more than 2 billion non-zeros");
    return LPF_ELIMIT;
  }
  // With a closing entry, item i ends at beg[i + 1] for the last item too. rowclean,
  // cleanquadratics and transpose depend on it, so these lines come first.
  r.rowbeg.push_back(static_cast<int64_t>(r.entind.size()));
  r.qclbeg.push_back(static_cast<int64_t>(r.qclval.size()));
  r.qcqbeg.push_back(static_cast<int64_t>(r.qcqval.size()));
  rowclean(r);
  cleanquadratics(r);
  lpfcolumns cols(env);
  transpose(r, cols);
  int clamped = 0;
  for (size_t i = 0; i < r.rowrhs.size(); ++i) {
    double &v = r.rowrhs[i];
    // Only the first finite value beyond the limit is logged. 1e200 becomes 1e100 with the
    // warning, while an infinite value is set to the limit silently.
    if (std::isfinite(v) && std::fabs(v) > 1e100 && clamped++ == 0) {
      logmsg(env,
             "Warning: right-hand side %g of row %zu (name \"%s\") is beyond 1e+100 in "
             "magnitude and read as infinite\n",
             v, i, r.name(r.rowname[i]));
    }
    v = v < -1e100 ? -1e100 : (v > 1e100 ? 1e100 : v);
  }
  if (r.qval.size() > static_cast<size_t>(LPF_2BILLION)) {
    seterror(env, LPF_ELIMIT, 1, "Quadratic objective has more than 2 billion non-zeros");
    return LPF_ELIMIT;
  }
  int n = r.numvars(), m = r.numrows();
  lpfvec<const char *> vnames(n, nullptr, envallocator<const char *>(env));
  lpfvec<const char *> rnames(m, nullptr, envallocator<const char *>(env));
  // These point into r.names, so no name may be added until the load call has returned. A row
  // without a name is passed as null.
  for (int j = 0; j < n; ++j) vnames[j] = r.name(r.varname[j]);
  for (int i = 0; i < m; ++i) rnames[i] = r.rowname[i] >= 0 ? r.name(r.rowname[i]) : nullptr;
  ZLVmodel *model = nullptr;
  int rc = mdlloadcscf(env, &model, 1, 1, r.modelname, n, 0.0, m, r.sense, r.obj.data(),
                       r.rowsense.data(), r.rowrhs.data(), cols.beg.data(), cols.len.data(),
                       cols.ind.data(), cols.val.data(), r.lb.data(), r.ub.data(), r.vtype.data(),
                       static_cast<int>(r.qval.size()), r.qrow.data(), r.qcol.data(), r.qval.data(),
                       vnames.data(), rnames.data(), 1);
  if (rc != 0) return rc;
  *modelP = model;
  // Set by each kind of addition that follows, so that a purely linear model skips the update
  // below.
  int added = 0;
  int nsos = static_cast<int>(r.sostype.size());
  if (nsos > 0) {
    if (r.sosind.size() > static_cast<size_t>(LPF_2BILLION)) {
      seterror(env, LPF_ELIMIT, 1, "SOS constraints have more than 2 billion non-zeros");
      return LPF_ELIMIT;
    }
    lpfvec<int> beg(nsos, 0, envallocator<int>(env));
    for (int s = 0; s < nsos; ++s) beg[s] = static_cast<int>(r.sosbeg[s]);
    rc = ZLVaddsos(model, nsos, static_cast<int>(r.sosind.size()), r.sostype.data(), beg.data(),
                   r.sosind.data(), r.soswt.data());
    if (rc != 0) return rc;
    added = 1;
  }
  r.conebeg.push_back(static_cast<int64_t>(r.coneind.size()));
  // Written with k + 1 so that a lone closing entry, which means no cones, gives no pass.
  for (size_t k = 0; k + 1 < r.conebeg.size(); ++k) {
    rc = ZLVaddcone(model, static_cast<int>(r.conebeg[k + 1] - r.conebeg[k]),
                    r.coneind.data() + r.conebeg[k]);
    if (rc != 0) return rc;
    added = 1;
  }
  for (size_t k = 0; k < r.qcsense.size(); ++k) {
    int64_t lb0 = r.qclbeg[k], le = r.qclbeg[k + 1], qb = r.qcqbeg[k], qe = r.qcqbeg[k + 1];
    rc = ZLVaddqconstr(model, static_cast<int>(le - lb0), r.qclind.data() + lb0,
                       r.qclval.data() + lb0, static_cast<int>(qe - qb), r.qcqrow.data() + qb,
                       r.qcqcol.data() + qb, r.qcqval.data() + qb, r.qcsense[k], r.qcrhs[k],
                       r.qcname[k] >= 0 ? r.name(r.qcname[k]) : nullptr);
    if (rc != 0) return rc;
    added = 1;
  }
  r.pwlbeg.push_back(static_cast<int64_t>(r.pwlx.size()));
  for (size_t k = 0; k < r.pwlvar.size(); ++k) {
    const int64_t b = r.pwlbeg[k];
    rc = ZLVsetpwlobj(model, r.pwlvar[k], static_cast<int>(r.pwlbeg[k + 1] - b), r.pwlx.data() + b,
                      r.pwly.data() + b);
    if (rc != 0) return rc;
    added = 1;
  }
  if (r.hasnlobj || !r.nlconsense.empty()) {
    rc = lpfnlassemble(r, model);
    if (rc != 0) return rc;
    added = 1;
  }
  ZLVenv *menv = ZLVgetenv(model);
  int nobj = static_cast<int>(r.objprio.size());
  if (nobj > 0) {
    r.objbeg.push_back(static_cast<int64_t>(r.objind.size()));
    rc = ZLVsetintattr(model, "NumObj", nobj);
    for (int k = 0; k < nobj && rc == 0; ++k) {
      // The ObjN attributes apply to the objective chosen by ObjNumber, so it is set before them
      // and put back to 0 after the loop.
      rc = ZLVsetintparam(menv, "ObjNumber", k);
      int64_t b = r.objbeg[k], e = r.objbeg[k + 1];
      // Sorting brings repeated variables together so that one pass can add them up: 2 x + y + 3 x
      // becomes 5 x + y. objbeg keeps the old range, so entries left behind out may repeat a
      // variable of the merged part.
      sortintascd(e - b, r.objind.data() + b, r.objval.data() + b);
      int64_t out = b;
      for (int64_t t = b; t < e; ++t) {
        if (out > b && r.objind[out - 1] == r.objind[t]) {
          r.objval[out - 1] += r.objval[t];
        } else {
          r.objind[out] = r.objind[t];
          r.objval[out] = r.objval[t];
          ++out;
        }
      }
      if (rc == 0) rc = setlist(model, "ObjN", r.objind, r.objval, b, out);
      if (rc == 0) rc = ZLVsetstrattr(model, "ObjNName", r.name(r.objname[k]));
      if (rc == 0) rc = ZLVsetintattr(model, "ObjNPriority", r.objprio[k]);
      if (rc == 0) rc = ZLVsetdblattr(model, "ObjNWeight", r.objweight[k]);
      if (rc == 0) rc = ZLVsetdblattr(model, "ObjNAbsTol", r.objabstol[k]);
      if (rc == 0) rc = ZLVsetdblattr(model, "ObjNRelTol", r.objreltol[k]);
    }
    if (rc == 0) rc = ZLVsetintparam(menv, "ObjNumber", 0);
    if (rc != 0) return rc;
    added = 1;
  }
  if (!r.gckind.empty()) {
    rc = lpfgcassemble(r, model);
    if (rc != 0) return rc;
    added = 1;
  }
  if (r.haslazy && m > 0) {
    rc = ZLVsetintattrarray(model, "Lazy", 0, m, r.lazy.data());
    if (rc != 0) return rc;
    added = 1;
  }
  int nscen = static_cast<int>(r.scenname.size());
  if (nscen > 0) {
    // Each of the four lists has its own start array; the closing entry gives the last scenario
    // its end.
    for (int l = 0; l < 4; ++l) r.scenbeg[l].push_back(static_cast<int64_t>(r.scenind[l].size()));
    rc = ZLVsetintattr(model, "NumScenarios", nscen);
    static const char *const kAttrs[4] = {"ScenNObj", "ScenNRHS", "ScenNLB", "ScenNUB"};
    for (int s = 0; s < nscen && rc == 0; ++s) {
      rc = ZLVsetintparam(menv, "ScenarioNumber", s);
      if (rc == 0) rc = ZLVsetstrattr(model, "ScenNName", r.name(r.scenname[s]));
      for (int l = 0; l < 4 && rc == 0; ++l) {
        rc = setlist(model, kAttrs[l], r.scenind[l], r.scenval[l], r.scenbeg[l][s],
                     r.scenbeg[l][s + 1]);
      }
    }
    if (rc == 0) rc = ZLVsetintparam(menv, "ScenarioNumber", 0);
    if (rc != 0) return rc;
  }
  // Applied here so that the objective constants and deletions below work on a model without
  // pending additions.
  if (added || nscen > 0) {
    rc = ZLVupdatemodel(model);
    if (rc != 0) return rc;
  }

  // Objective constants carried by the variables "Constant" and "Constant<n>", added to those
  // written as number terms.
  lpfvec<char> deleted(n, 0, envallocator<char>(env));
  if (nobj > 0) {
    lpfvec<int> del(env);
    bool staged = false;
    // Constants written as plain numbers. The next loop sets the attribute again for an objective
    // that also has a "Constant<n>" variable.
    for (int k = 0; k < nobj && rc == 0; ++k) {
      if (r.objconst[k] == 0.0) continue;
      rc = ZLVsetintparam(menv, "ObjNumber", k);
      if (rc == 0) rc = ZLVsetdblattr(model, "ObjNCon", r.objconst[k]);
      staged = true;
    }
    for (int k = 0; k < nobj && rc == 0; ++k) {
      for (int64_t t = r.objbeg[k]; t < r.objbeg[k + 1]; ++t) {
        int j = r.objind[t];
        const char *nm = r.name(r.varname[j]);
        // Such a variable is fixed at 1 and occurs in no linear row. The deleted test also skips
        // the leftovers behind the merged part of the list; the merged entry comes first, so its
        // full sum is the one used.
        if (cols.len[j] != 0 || r.lb[j] != 1.0 || r.ub[j] != 1.0 || deleted[j]) continue;
        if (std::strlen(nm) <= 8 || std::strncmp(nm, "Constant", 8) != 0) continue;
        char *end = nullptr;
        long num = std::strtol(nm + 8, &end, 10);
        // The number must be that of the objective: "Constant2" with coefficient 7 in objective 2
        // adds 7 to that constant. A plain "Constant" fails the length test above.
        if (*end != '\0' || num != k) continue;
        rc = ZLVsetintparam(menv, "ObjNumber", k);
        // Setting replaces the earlier value, so the constant from the number terms is added in
        // again.
        if (rc == 0) rc = ZLVsetdblattr(model, "ObjNCon", r.objconst[k] + r.objval[t]);
        deleted[j] = 1;
        // Collected for one call after the loop, because a deletion in between could shift the
        // indices still to be used.
        del.push_back(j);
      }
    }
    if (rc == 0) rc = ZLVsetintparam(menv, "ObjNumber", 0);
    if (rc == 0 && !del.empty()) rc = ZLVdelvars(model, static_cast<int>(del.size()), del.data());
    // The model comes back with its objective constants applied, not pending.
    if (rc == 0 && (staged || !del.empty())) rc = ZLVupdatemodel(model);
    if (rc != 0) return rc;
  } else {
    if (r.objcon != 0.0) {
      rc = ZLVsetdblattr(model, "ObjCon", r.objcon);
      if (rc == 0) rc = ZLVupdatemodel(model);
      if (rc != 0) return rc;
    }
    for (int j = 0; j < n; ++j) {
      // The case of a single objective: a variable named exactly "Constant", fixed at 1 and in no
      // linear row, gives its coefficient to the constant and is removed.
      if (cols.len[j] != 0 || r.lb[j] != 1.0 || r.ub[j] != 1.0) continue;
      if (std::strcmp(r.name(r.varname[j]), "Constant") != 0) continue;
      rc = ZLVsetdblattr(model, "ObjCon", r.objcon + r.obj[j]);
      if (rc == 0) rc = ZLVdelvars(model, 1, &j);
      if (rc == 0) rc = ZLVupdatemodel(model);
      if (rc != 0) return rc;
      deleted[j] = 1;
      break;
    }
  }
  for (int j = 0; j < n; ++j) {
    // lpfisnumber looks only at the start, so a name such as "2x" is reported as well. One warning
    // is enough, hence the break.
    if (!deleted[j] && lpfisnumber(r.name(r.varname[j]))) {
      logmsg(env, "Warning: Numeric variable name in LP file ('%s') - often the result\n",
             r.name(r.varname[j]));
      logmsg(env, "         of a constant term in the left-hand side of a constraint.\n");
      logmsg(env, "\n");
      break;
    }
  }
  return 0;
}

}  // namespace

// Opens the file, reads it statement by statement into an lpfreader, assembles the model and
// closes the file. Errors travel in rc, and each step runs only while rc is 0. Returns null on
// failure; on success the caller owns the model.
ZLVmodel *lpfread(ZLVenv *env, const char *path) {
  lpfwindow *w = static_cast<lpfwindow *>(envmalloc(env, sizeof(lpfwindow)));
  if (w == nullptr) {
    iooutofmemory(env, "Out of memory in LP reader");
    return nullptr;
  }
  // The memory comes from envmalloc, so the window is constructed in place and later needs the
  // explicit destructor call before envfree.
  new (w) lpfwindow();
  w->env = env;
  w->msg[0] = '\0';
  ZLVmodel *model = nullptr;
  int rc = 0;
  bool atopen = false;  // the file could not be opened
  {
    // The reader lives in this inner block, so its containers are gone before the file is closed;
    // the window outlives it because it holds the file and the line buffer.
    lpfreader r(env);
    r.win = w;
    // The containers and readline report a failed allocation by throwing, which becomes LPF_ENOMEM
    // here and does not leave the function.
    try {
      char errbuf[FILE_MSGBUFLEN];
      errbuf[0] = '\0';
      w->file = fileopen(path, "r", &w->kind, errbuf);
      if (w->file == nullptr) {
        if (errbuf[0] != '\0') {
          lpferr(w, "%s", errbuf);
        } else {
          lpferr(w, "Unable to open file '%s' for input", path);
        }
        rc = LPF_EREAD;
        atopen = true;
      }
      if (rc == 0) rc = nametabcreate(env, nextprime(100000), 1, 0, &r.vars);
      if (rc == 0) rc = nametabcreate(env, nextprime(100000), 1, 1, &r.rows);
      if (rc == 0) rc = nametabcreate(env, nextprime(100), 0, 0, &r.keywords);
      if (rc == 0) rc = lpfkeywords(env, r.keywords);
      // Fills the window for the first time; the loop below relies on tok[0] being the next token.
      if (rc == 0) rc = lpftoken(w);
      r.rowbeg.reserve(100);
      uint32_t opened = 0;
      while (rc == 0 && w->held > 0) {
        // The front token is tested as a keyword before each statement. Only a word that is no
        // keyword, or one that keyword() hands back as part of a general constraint, goes on to a
        // statement reader.
        int u = lpfkw(r, w->tok[0]);
        int statement = u < 0;
        if (u >= 0) {
          rc = keyword(r, u, &opened, &statement);
          if (rc != 0) break;
          if (!statement) continue;
        }
        if (r.section == 0) {
          rc = lpferr(w, "LP format file must begin with a keyword");
        } else if (r.section == 15 && !r.awaitscen) {
          rc = lpferr(w,
                      "Wrong line in scenario section, expected next scenario or objective, "
                      "constraints, or bounds scenario section\n");
        } else if (r.section == 19) {
          break;
        } else {
          uint64_t before = w->taken;
          int section = r.section;
          rc = readstatement(r);
          // A statement reader that takes nothing would read the same token forever.
          if (rc == 0 && w->taken == before && r.section == section && w->held > 0) {
            rc = lpferr(w, "Unexpected symbol");
          }
        }
      }
      // The file ended right after the word "scenario", before the line that belongs to it.
      if (rc == 0 && r.section == 15 && r.awaitscen) {
        rc = lpferr(w, "Unexpected section in scenario");
      }
      // Other codes do not pass through report: lpflimit, for instance, has already set its own
      // message.
      if (rc == LPF_EREAD) report(r, path, atopen);
      if (rc == 0) rc = assemble(r, &model);
    } catch (const std::bad_alloc &) {
      rc = LPF_ENOMEM;
    }
    if (rc == LPF_ENOMEM) iooutofmemory(env, "Out of memory in LP reader");
    // Reached after success, after an error and after a caught allocation failure, so the tables
    // are released in each case.
    nametabfree(env, &r.vars);
    nametabfree(env, &r.rows);
    nametabfree(env, &r.keywords);
  }
  if (w->file != nullptr) {
    // A decompression program that failed (a damaged or cut file) fails the read with its own
    // words; what it still sends after "end" is read first, so that it can finish.
    char progmsg[FILE_MSGBUFLEN];
    const int closerc = fileclosemsg(w->file, w->kind, rc == 0, progmsg);
    // A failure at closing counts only when the read itself succeeded, so an earlier error keeps
    // its message.
    if (closerc != 0 && rc == 0) {
      rc = LPF_EREAD;
      if (progmsg[0] != '\0') {
        logmsg(env, "Error reading LP format file %s: %s\n", path, progmsg);
        seterror(env, LPF_EREAD, 1, "Unable to read file '%s': %s", path, progmsg);
      } else {
        logmsg(env, "Error reading LP format file %s: the file could not be read to its end\n",
               path);
        seterror(env, LPF_EREAD, 1, "Unable to read file '%s' to its end", path);
      }
    }
  }
  envfree(env, w->buf);
  w->~lpfwindow();
  envfree(env, w);
  // Covers an error during assembly as well as a failed close after a complete model was built.
  if (rc != 0 && model != nullptr) mdlfree(&model);
  return rc == 0 ? model : nullptr;
}

}  // namespace zelvon
