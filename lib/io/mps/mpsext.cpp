// Readers of the MPS extension sections: INDICATORS, NLOBJ, NLCONS, GENCONS and SCENARIOS.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/mps/mpsparse.h"
#include "model/store/mdlnames.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"

namespace zelvon {

namespace {

// Limit on the skip warnings of one INDICATORS section; lines beyond it are still skipped, but
// silently.
constexpr int kMaxWarnings = 25;

// The position in this table is the opcode stored in the expression, so the order is part of the
// data format: PLUS is stored as 2. nodeline also relies on VARIABLE being at position 1.
const char *const kOpcodes[20] = {"CONSTANT", "VARIABLE", "PLUS",     "MINUS", "MULTIPLY",
                                  "DIVIDE",   "UMINUS",   "SQUARE",   "SQRT",  "SIN",
                                  "COS",      "TAN",      "POW",      "EXP",   "LOG",
                                  "LOG2",     "LOG10",    "LOGISTIC", "TANH",  "SIGNPOW"};

bool blanktab(char c) { return c == ' ' || c == '\t'; }

// Returns the first word at or after from, in ASCII capitals and cut at k characters. The cut
// means that longer words can match too: with k = 7, "optionset" gives "OPTIONS".
std::string upperword(const std::string &line, size_t from, size_t k) {
  size_t b = from;
  while (b < line.size() && blanktab(line[b])) ++b;
  std::string w;
  while (b < line.size() && !blanktab(line[b]) && w.size() < k) {
    char c = line[b++];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    w.push_back(c);
  }
  return w;
}

// The kind of a GENCONS header line, or -1 when the line is no header.
int headerkind(const std::string &line) {
  // A header has exactly one leading space. A second blank marks a body line, so a column that is
  // named like a constraint kind can still be listed.
  if (line.size() < 2 || line[0] != ' ' || blanktab(line[1])) return -1;
  return mdlgckind(upperword(line, 1, 9).c_str());
}

// One node line; 0, or an error code after the report.
int nodeline(mpsreader &rd, mpsnlexpr *e) {
  // The widths in the sscanf format leave one byte for the terminator; the two numbers must change
  // together.
  char op[512], data[512];
  int parent = 0;
  if (std::sscanf(rd.line.c_str(), "%511s %511s %d", op, data, &parent) != 3) {
    return rd.fail("Error at line %" PRIu64 ", expecting a triple of values:\n%s\n", rd.lineno,
                   rd.line.c_str());
  }
  int code = -1;
  for (int k = 0; k < 20 && code < 0; ++k) {
    if (std::strcmp(op, kOpcodes[k]) == 0) code = k;
  }
  if (code < 0) {
    return rd.fail("Error at line %" PRIu64 ", unknown opcode:\n%s\n", rd.lineno,
                   rd.line.c_str());
  }
  double v = 0.0;
  // For a variable the data field is a column name and its index is stored as a double. Every
  // other opcode, operators included, must have a number in that place.
  if (code == 1) {
    const int j = rd.findcol(data);
    if (j < 0) {
      logmsg(rd.env, "Error at line %" PRIu64 ", unknown variable name:\n%s\n", rd.lineno, data);
      seterror(rd.env, ZLV_ERROR_FILE_READ, 1, "MPS read error at line %" PRIu64 ":\n%s",
               rd.lineno, data);
      return ZLV_ERROR_FILE_READ;
    }
    v = j;
  } else if (std::sscanf(data, "%lf", &v) != 1) {
    return rd.fail("Error at line %" PRIu64 ", unknown opcode:\n%s\n", rd.lineno,
                   rd.line.c_str());
  }
  // The limit lets the node count fit in an int, to which the callers cast it. The three arrays
  // grow together, so an index always means the same node in each.
  if (e->opcode.size() >= 2000000000u) return ZLV_ERROR_EXCEED_2B_NONZEROS;
  e->opcode.push_back(code);
  e->data.push_back(v);
  e->parent.push_back(parent);
  return 0;
}

// Two blanks tell a node line from the line that opens the next nonlinear constraint, which has
// one.
bool twoblanks(const std::string &l) { return l.size() >= 2 && l[0] == ' ' && l[1] == ' '; }

int emptyexpr(mpsreader &rd) {
  logmsg(rd.env, "Error around line %" PRIu64 ", NL expression is empty or missing white space\n"
                 "%s\n", rd.lineno, rd.line.c_str());
  return ZLV_ERROR_FILE_READ;
}

// Node lines beginning with two blanks, from the next line on.
int readexpr(mpsreader &rd, mpsnlexpr *e) {
  for (;;) {
    if (!rd.next()) {
      if (rd.toolong) return ZLV_ERROR_FILE_READ;
      break;
    }
    if (!twoblanks(rd.line)) break;
    int rc = nodeline(rd, e);
    if (rc != 0) return rc;
  }
  return e->opcode.empty() ? emptyexpr(rd) : 0;
}

// The one item of a body line, cut at MPS_MAXFIELD characters.
std::string item(const std::string &line) {
  size_t b = 0;
  while (b < line.size() && blanktab(line[b])) ++b;
  return line.substr(b, MPS_MAXFIELD);
}

// Tells whether the current line still belongs to the constraint being read. It is false at the
// end of the input, on a line without a leading blank and on the header of the next constraint.
bool bodyline(const mpsreader &rd) {
  return !rd.eof && rd.startsblank() && headerkind(rd.line) < 0;
}

}  // namespace

// Reads lines of the form "IF row column value" until one has no leading blank, and leaves that
// line in rd.line. Unsuitable rows are skipped with a warning, while a bad column or value ends
// the read with an error.
int mpsreadind(mpsreader &rd) {
  mpsparsed &p = *rd.out;
  int warned = 0;
  // Entries from this index on belong to this section; both the duplicate test and the warning
  // about an empty section use it.
  const size_t before = p.indrow.size();
  if (!rd.next()) {
    if (rd.toolong) return ZLV_ERROR_FILE_READ;
    return rd.fail("Error at line %" PRIu64 ", expected indicator constraint:\n%s\n", rd.lineno,
                   rd.line.c_str());
  }
  while (rd.startsblank()) {
    const std::string &l = rd.line;
    size_t i = 0;
    while (i < l.size() && blanktab(l[i])) ++i;
    if (i + 1 >= l.size() || (l[i] != 'I' && l[i] != 'i') || (l[i + 1] != 'F' && l[i + 1] != 'f')) {
      return rd.fail("Error at line %" PRIu64 ", expected indicator keyword 'IF'\n%s\n",
                     rd.lineno, l.c_str());
    }
    i += 2;
    std::string tok[3];
    for (std::string &t : tok) {
      while (i < l.size() && blanktab(l[i])) ++i;
      size_t b = i;
      while (i < l.size() && !blanktab(l[i])) ++i;
      t = l.substr(b, std::min<size_t>(i - b, 500));
    }
    // The three tests go from unknown row to objective row to range row, and r must be known as
    // non-negative before it indexes rd.ranged. A range row has two sides, but the indicator call
    // takes one sense and one right-hand side.
    const int r = rd.findrow(tok[0]);
    bool skip = true;
    if (r < 0) {
      if (warned++ < kMaxWarnings) {
        logmsg(rd.env, "Warning: indicator row %s isn't defined in row section and will be "
                       "skipped.\n", tok[0].c_str());
      }
    } else if (r < p.nobj) {
      if (warned++ < kMaxWarnings) {
        logmsg(rd.env, "Warning: indicator row %s for objective isn't supported and will be "
                       "skipped\n", tok[0].c_str());
      }
    } else if (rd.ranged[r] != 0) {
      if (warned++ < kMaxWarnings) {
        logmsg(rd.env, "Warning: range row as indicator row %s not supported and will be "
                       "skipped\n", p.rowname[r].c_str());
      }
    } else {
      skip = false;
    }
    // On a skipped line the column and the value are not looked at, so errors in them go
    // unreported.
    if (!skip) {
      const int j = rd.findcol(tok[1]);
      if (j < 0) {
        return rd.fail("Error at line %" PRIu64 ", unknown indicator variable name:\n%s\n",
                       rd.lineno, l.c_str());
      }
      if (tok[2].empty() || (tok[2][0] != '0' && tok[2][0] != '1')) {
        return rd.fail("Error at line %" PRIu64 ", indicator variable value incorrect:\n%s\n",
                       rd.lineno, l.c_str());
      }
      // One entry per row: a later line for the same row is refused.
      for (size_t k = before; k < p.indrow.size(); ++k) {
        if (p.indrow[k] == r) {
          return rd.fail("Error at line %" PRIu64 ", row of indicator given twice:\n%s\n",
                         rd.lineno, l.c_str());
        }
      }
      p.indrow.push_back(r);
      p.indcol.push_back(j);
      // Stored as the number 0 or 1, not as the digit character.
      p.indval.push_back(static_cast<char>(tok[2][0] - '0'));
    }
    if (!rd.next()) {
      if (rd.toolong) return ZLV_ERROR_FILE_READ;
      break;
    }
  }
  if (p.indrow.size() == before) logmsg(rd.env, "Warning: empty indicator section skipped\n");
  return 0;
}

// Starts from a fresh expression, so nodes of an earlier call do not mix with the new ones.
int mpsreadnlobj(mpsreader &rd) {
  mpsparsed &p = *rd.out;
  p.hasnlobj = true;
  p.nlobj = mpsnlexpr(rd.env);
  return readexpr(rd, &p.nlobj);
}

// Each constraint is a line with name, sense and right-hand side, followed by node lines with two
// leading blanks. "c1 L 4" with its nodes becomes expression < 4.
int mpsreadnlcons(mpsreader &rd) {
  mpsparsed &p = *rd.out;
  if (!rd.next()) {
    if (rd.toolong) return ZLV_ERROR_FILE_READ;
    return rd.fail("Error at line %" PRIu64 ", expected general constraint:\n%s\n", rd.lineno,
                   rd.line.c_str());
  }
  while (rd.startsblank()) {
    const std::string l = rd.line;
    size_t i = 0;
    while (i < l.size() && blanktab(l[i])) ++i;
    size_t b = i;
    while (i < l.size() && !blanktab(l[i])) ++i;
    size_t len = i - b;
    // Only the stored name is cut. Index i already stands behind the whole field, so sense and
    // right-hand side are read from the right place.
    if (len > static_cast<size_t>(MPS_MAXFIELD)) {
      logmsg(rd.env, "Warning: MPS data field too long, cut field \"%s\"\n", l.c_str());
      len = MPS_MAXFIELD;
    }
    mpsnlcon c(rd.env);
    c.name.assign(l, b, len);
    char s = 0;
    if (std::sscanf(l.c_str() + i, " %c %lf", &s, &c.rhs) != 2 || c.name.empty()) {
      rd.fail("Error at line %" PRIu64 ":\n%s\n", rd.lineno, l.c_str());
      logmsg(rd.env, "Missing name, sense or right-hand-side in nonlinear constraint "
                     "definition\n");
      return ZLV_ERROR_FILE_READ;
    }
    if (s != 'E' && s != 'G' && s != 'L') {
      rd.fail("Error at line %" PRIu64 ":\n%s\n", rd.lineno, l.c_str());
      logmsg(rd.env, "Field sense is not a valid value\n");
      return ZLV_ERROR_FILE_READ;
    }
    c.sense = s == 'E' ? '=' : s == 'G' ? '>' : '<';
    // On return rd.line already holds the line after the expression, which is why the loop does
    // not call next itself.
    int rc = readexpr(rd, &c.expr);
    if (rc != 0) return rc;
    p.nlcons.push_back(std::move(c));
    // The expression may have ended with the input, and then no new line is there for the loop
    // test.
    if (rd.eof) break;
  }
  return 0;
}

// A header line gives kind and name, and the lines after it depend on the kind. Every branch reads
// until a line no longer belongs to it, so the outer loop finds the next header in rd.line. The
// integers and doubles of a constraint are packed in a fixed layout per kind, which builder::build
// unpacks by position; a change here needs the same change there.
int mpsreadgencons(mpsreader &rd) {
  mpsparsed &p = *rd.out;
  if (!rd.next()) {
    if (rd.toolong) return ZLV_ERROR_FILE_READ;
    return rd.fail("Error at line %" PRIu64 ", expected general constraint:\n%s\n", rd.lineno,
                   rd.line.c_str());
  }
  while (!rd.eof && rd.startsblank()) {
    const std::string hdr = rd.line;
    const int kind = headerkind(hdr);
    if (kind < 0) {
      return rd.fail("Error at line %" PRIu64 ", unknown general constraint type:\n%s\n",
                     rd.lineno, hdr.c_str());
    }
    // The kind is known but has no reader, so it gets a message of its own.
    if (kind == 7) {
      return rd.fail("Error at line %" PRIu64
                     ", parsing general constraint type not implemented:\n%s\n",
                     rd.lineno, hdr.c_str());
    }
    mpsgencon g(rd.env);
    g.kind = kind;
    // 1e30 is the neutral start for MIN, where any smaller constant replaces it. MAX starts from
    // -1e30, set below once NORM has had its chance to store its own value.
    g.value = 1e30;
    // The name: the rest after the kind word (and NORM's token).
    size_t i = 1;
    while (i < hdr.size() && !blanktab(hdr[i])) ++i;
    while (i < hdr.size() && blanktab(hdr[i])) ++i;
    if (kind == 5) {
      size_t b = i;
      while (i < hdr.size() && !blanktab(hdr[i])) ++i;
      const std::string tok = hdr.substr(b, i - b);
      if (!tok.empty() && std::isalpha(static_cast<unsigned char>(tok[0]))) {
        // A word starting with INF is stored as 1e100 and any other word as 0. A token that does
        // not start with a letter goes through the number parser, so 2 is stored as 2.
        g.value = tok.compare(0, 3, "INF") == 0 ? 1e100 : 0.0;
      } else if (!mpsparsenum(rd.env, tok, &g.value)) {
        return rd.failquiet();
      }
      while (i < hdr.size() && blanktab(hdr[i])) ++i;
    }
    // The name is all that remains of the line and may contain blanks. When nothing remains, i
    // equals the length and the name is empty.
    g.name.assign(hdr, std::min(i, hdr.size()), MPS_MAXFIELD);
    if (kind == 0) g.value = -1e30;
    // False only for a line that is too long. The end of the input gives true and shows up in
    // rd.eof, which bodyline tests.
    auto nextline = [&]() {
      if (!rd.next()) return !rd.toolong;
      return true;
    };
    if (kind <= 5) {
      int items = 0;
      for (;;) {
        if (!nextline()) return ZLV_ERROR_FILE_READ;
        if (!bodyline(rd)) break;
        const std::string it = item(rd.line);
        // The column lookup comes before the number parse, so a column named "10" is taken as a
        // variable and not as the constant 10.
        const int j = rd.findcol(it);
        if (j >= 0) {
          g.ints.push_back(j);
          ++items;
          continue;
        }
        char *end = nullptr;
        const double v = std::strtod(it.c_str(), &end);
        if (end == it.c_str()) {
          return rd.fail("Error at line %" PRIu64 ", unknown variable name:\n%s\n", rd.lineno,
                         rd.line.c_str());
        }
        if (kind > 1) {
          return rd.fail("Error at line %" PRIu64
                         ", general constraint of type %s does not support constants:\n%s\n",
                         rd.lineno, mdlgcname(kind), rd.line.c_str());
        }
        // The first item has to be the resultant, because the builder takes ints[0] as such.
        // Constants do not go into ints, so a constant in front would otherwise leave an operand
        // in that place.
        if (items == 0) {
          return rd.fail("Error at line %" PRIu64
                         ", general constraint has to start with known resultant variable, "
                         "not with a constant:\n%s\n", rd.lineno, rd.line.c_str());
        }
        // strtod accepts "nan", which max and min below would drop without notice.
        if (std::isnan(v)) {
          return rd.fail("Error at line %" PRIu64 ":\n%s\n", rd.lineno, rd.line.c_str());
        }
        // All constants of one constraint are folded into a single value: MAX with 3 and 7 keeps
        // 7, MIN keeps 3.
        g.value = kind == 0 ? std::max(g.value, v) : std::min(g.value, v);
        ++items;
      }
      if (items == 0) {
        return rd.fail("Error at line %" PRIu64 ", no variables nor constants read:\n%s\n",
                       rd.lineno, rd.line.c_str());
      }
      // One entry in ints means a resultant without operand variables. MAX or MIN then needs a
      // constant, which shows in g.value having moved from its start value, and ABS is refused
      // because the builder reads ints[1].
      if (g.ints.size() == 1) {
        if ((kind == 0 && g.value == -1e30) || (kind == 1 && g.value == 1e30)) {
          logmsg(rd.env, "Error, read general MIN or MAX constraint with no operands and no "
                         "finite constant\n");
          return rd.failquiet();
        }
        if (kind == 2) {
          return rd.fail("Error at line %" PRIu64 ", ABS constraint without argument "
                         "variable:\n%s\n", rd.lineno, rd.line.c_str());
        }
        if (kind <= 1) {
          logmsg(rd.env, "Warning: resultant variable of general constraint <%s> depends only "
                         "on constants\n", g.name.c_str());
        } else {
          logmsg(rd.env, "Warning: general constraint <%s> has nothing but a resultant "
                         "variable\n", g.name.c_str());
        }
      }
      if (kind == 2 && g.ints.size() > 2) {
        return rd.fail("Error at line %" PRIu64 ", ABS constraint with multiple argument "
                       "variables:\n%s\n", rd.lineno, rd.line.c_str());
      }
    } else if (kind == 6) {
      if (!nextline()) return ZLV_ERROR_FILE_READ;
      if (!bodyline(rd)) return emptyexpr(rd);
      char name[512];
      char s = 0;
      const int got = std::sscanf(rd.line.c_str(), "%511s %c", name, &s);
      const int j = rd.findcol(name);
      if (j < 0) {
        logmsg(rd.env, "Error at line %" PRIu64 ", unknown variable name:\n%s\n", rd.lineno,
               name);
        seterror(rd.env, ZLV_ERROR_FILE_READ, 1, "MPS read error at line %" PRIu64 ":\n%s",
                 rd.lineno, name);
        return ZLV_ERROR_FILE_READ;
      }
      // The sense letter behind the resultant is optional. E, L and G become -2, -3 and -4, which
      // relationsense turns back into '=', '<' and '>'; anything else gives -1, the plain form.
      const int code = got == 2 && s == 'E' ? -2 : got == 2 && s == 'L' ? -3
                       : got == 2 && s == 'G' ? -4 : -1;
      mpsnlexpr e(rd.env);
      for (;;) {
        if (!nextline()) return ZLV_ERROR_FILE_READ;
        if (!bodyline(rd)) break;
        int rc = nodeline(rd, &e);
        if (rc != 0) return rc;
      }
      if (e.opcode.empty()) return emptyexpr(rd);
      const int n = static_cast<int>(e.opcode.size());
      // Layout: resultant, relation code, n, n opcodes, n parents. Resultant 5 without a sense,
      // opcodes 2, 1, 1 and parents -1, 0, 0 give 5, -1, 3, 2, 1, 1, -1, 0, 0. The node data go to
      // dbls in the same node order.
      g.ints = {j, code, n};
      g.ints.insert(g.ints.end(), e.opcode.begin(), e.opcode.end());
      g.ints.insert(g.ints.end(), e.parent.begin(), e.parent.end());
      g.dbls = e.data;
    } else if (kind == 8) {
      if (!nextline()) return ZLV_ERROR_FILE_READ;
      char xn[512], yn[512];
      if (!bodyline(rd) || std::sscanf(rd.line.c_str(), "%511s %511s", xn, yn) != 2) {
        return rd.fail("Error at line %" PRIu64 ", expecting two variable:\n%s\n", rd.lineno,
                       rd.line.c_str());
      }
      const int x = rd.findcol(xn), y = rd.findcol(yn);
      if (x < 0 || y < 0) {
        const char *bad = x < 0 ? xn : yn;
        logmsg(rd.env, "Error at line %" PRIu64 ", unknown variable name:\n%s\n", rd.lineno,
               bad);
        seterror(rd.env, ZLV_ERROR_FILE_READ, 1, "MPS read error at line %" PRIu64 ":\n%s",
                 rd.lineno, bad);
        return ZLV_ERROR_FILE_READ;
      }
      const envchar al(rd.env);
      envvec<double> xs(al), ys(al);
      for (;;) {
        if (!nextline()) return ZLV_ERROR_FILE_READ;
        if (!bodyline(rd)) break;
        double a, b;
        if (std::sscanf(rd.line.c_str(), "%lf %lf", &a, &b) != 2) {
          return rd.fail("Error at line %" PRIu64 ", expecting a pair of values:\n%s\n",
                         rd.lineno, rd.line.c_str());
        }
        xs.push_back(a);
        ys.push_back(b);
      }
      if (xs.size() < 2) {
        logmsg(rd.env, "Error around line %" PRIu64 ", less than 2 points in PWL constraint or "
                       "missing white space\n%s\n", rd.lineno, rd.line.c_str());
        return ZLV_ERROR_FILE_READ;
      }
      // The point count stands in ints[2], so that the builder can find the y values behind the x
      // values in the one array of doubles.
      g.ints = {x, y, static_cast<int>(xs.size())};
      g.dbls = xs;
      g.dbls.insert(g.dbls.end(), ys.begin(), ys.end());
    } else {
      // Function kinds: OPTIONS line, variables line, parameter line, POLY terms.
      if (!nextline()) return ZLV_ERROR_FILE_READ;
      int pieces = 0, fnl = -1;
      double plen = 0, perr = 0, pratio = 0;
      int got = 0;
      if (!rd.eof && rd.startsblank()) {
        // The keyword is skipped and not counted, so four results mean the four required options
        // and a fifth is the optional fnl, which stays -1 when absent.
        got = std::sscanf(rd.line.c_str(), "%*s %d %lf %lf %lf %d", &pieces, &plen, &perr,
                          &pratio, &fnl);
      }
      if (rd.eof || !rd.startsblank() || upperword(rd.line, 0, 7) != "OPTIONS" || got < 4) {
        return rd.fail("Error at line %" PRIu64 ", expecting general function options:\n%s\n",
                       rd.lineno, rd.line.c_str());
      }
      if (got == 4) fnl = -1;
      if (!nextline()) return ZLV_ERROR_FILE_READ;
      if (rd.eof) {
        return rd.fail("Error at line %" PRIu64 ", expecting two variable:\n%s\n", rd.lineno,
                       rd.line.c_str());
      }
      if (!rd.startsblank()) {
        return rd.fail("Error at line %" PRIu64 ", space at beginning of line in general "
                       "function constraint section missing.\n%s\n", rd.lineno,
                       rd.line.c_str());
      }
      char xn[512], yn[512];
      if (std::sscanf(rd.line.c_str(), "%511s %511s", xn, yn) != 2) {
        return rd.fail("Error at line %" PRIu64 ", expecting two variable in general function "
                       "constraint section:\n%s\n", rd.lineno, rd.line.c_str());
      }
      const int x = rd.findcol(xn), y = rd.findcol(yn);
      if (x < 0 || y < 0) {
        const char *bad = x < 0 ? xn : yn;
        logmsg(rd.env, "Error at line %" PRIu64 ", unknown variable names in general function "
                       "constraint section:\n%s\n", rd.lineno, bad);
        seterror(rd.env, ZLV_ERROR_FILE_READ, 1, "MPS read error at line %" PRIu64 ":\n%s",
                 rd.lineno, bad);
        return ZLV_ERROR_FILE_READ;
      }
      double a = 0.0;
      // These kinds take one extra number on a line of its own. For the others a stays 0 and no
      // line is read.
      if (kind == 11 || kind == 13 || kind == 14 || kind == 20) {
        if (!nextline()) return ZLV_ERROR_FILE_READ;
        if (!bodyline(rd) || std::sscanf(rd.line.c_str(), "%lf", &a) != 1) {
          return rd.fail("Error at line %" PRIu64 ", expecting function base a:\n%s\n",
                         rd.lineno, rd.line.c_str());
        }
      }
      envvec<double> coef{envchar(rd.env)};
      // For kind 9 this is the first polynomial term; for the other kinds it is already the line
      // after the constraint.
      if (!nextline()) return ZLV_ERROR_FILE_READ;
      if (kind == 9) {
        int deg = -1;
        while (bodyline(rd)) {
          int q;
          double c;
          if (std::sscanf(rd.line.c_str(), "%d %lf", &q, &c) != 2) {
            return rd.fail("Error at line %" PRIu64 ", expecting a pair of integer and float for "
                           "polynom in general function constraint section:\n%s\n",
                           rd.lineno, rd.line.c_str());
          }
          if (q < 0) {
            return rd.fail("Error at line %" PRIu64 ", negative power for polynomial "
                           "function:\n%s\n", rd.lineno, rd.line.c_str());
          }
          // The first term sets the degree and the size of the dense list, which is why the degree
          // is capped. Later terms must have a lower power than the first.
          if (deg < 0) {
            if (q > 1000000) {
              return rd.fail("Error at line %" PRIu64 ", polynomial degree too high:\n%s\n",
                             rd.lineno, rd.line.c_str());
            }
            deg = q;
            coef.assign(static_cast<size_t>(deg) + 1, 0.0);
          } else if (q >= deg) {
            return rd.fail("Error at line %" PRIu64 ", wrong term order for polynomial "
                           "function:\n%s\n", rd.lineno, rd.line.c_str());
          }
          // The highest power comes first and missing powers stay 0. The terms "3 2", "1 -1" give
          // degree 3 and the coefficients 2, 0, -1, 0.
          coef[static_cast<size_t>(deg - q)] = c;
          if (!nextline()) return ZLV_ERROR_FILE_READ;
        }
      }
      // Layout of the function kinds: x, y, pieces, coefficient count and fnl in ints. dbls has
      // five fixed places, the last of them a plain 0, so the coefficients start at index 5, where
      // the builder reads them.
      g.ints = {x, y, pieces, static_cast<int>(coef.size()), fnl};
      g.dbls = {a, plen, perr, pratio, 0.0};
      g.dbls.insert(g.dbls.end(), coef.begin(), coef.end());
    }
    p.gencons.push_back(std::move(g));
  }
  return 0;
}

// Reads scenario after scenario up to ENDATA, which must come after exactly count of them. Two
// state variables steer it: sub says how a data line is parsed, seen which sub-sections the
// current scenario has had. New entries go to the last element of p.scens, so NAME has to come
// before any sub-section.
int mpsreadscen(mpsreader &rd, int count) {
  mpsparsed &p = *rd.out;
  const int ncols = p.ncols;
  // Per column, bit 1 says that the lower bound was set in the current BOUNDS sub-section and bit
  // 2 that the upper one was.
  envvec<unsigned char> marks(ncols, 0, envchar(rd.env));
  int sub = 0;  // 1 COLUMNS, 2 RHS, 3 BOUNDS
  int seen = 0;  // bit per sub-section of the current scenario
  const std::string objname = p.nobj > 0 ? std::string(p.rowname[0]) : std::string();
  auto cur = [&]() -> mpsscenario & { return p.scens.back(); };
  if (!rd.next()) return rd.toolong ? ZLV_ERROR_FILE_READ : rd.fail(
      "Error at line %" PRIu64 ", scenario section ends early:\n%s\n", rd.lineno,
      rd.line.c_str());
  for (;;) {
    const std::string w = upperword(rd.line, 0, 7);
    // ENDATA counts only without a leading blank; any other line here must have one.
    if (w == "ENDATA" && !rd.startsblank()) {
      if (static_cast<int>(p.scens.size()) != count) {
        return rd.fail("Error at line %" PRIu64 ", missing scenarios, expected %d found %d:\n"
                       "%s\n", rd.lineno, count, static_cast<int>(p.scens.size()),
                       rd.line.c_str());
      }
      return 0;
    }
    if (!rd.startsblank()) {
      return rd.fail("Error at line %" PRIu64 ", space at beginning of line in scenario section "
                     "missing:\n%s\n", rd.lineno, rd.line.c_str());
    }
    bool advance = true;
    if (w == "NAME") {
      if (static_cast<int>(p.scens.size()) >= count) {
        return rd.fail("Error at line %" PRIu64 ", scenario section should have finished:\n%s\n",
                       rd.lineno, rd.line.c_str());
      }
      std::string f[6];
      const int n = mpssplit(rd.env, rd.line, f);
      p.scens.emplace_back(rd.env);
      cur().name.assign(n >= 2 ? f[1] : std::string());
      seen = 0;
      sub = 0;
    } else if ((w == "COLUMNS" && sub != 1) || (w == "RHS" && sub != 2) ||
               (w == "BOUNDS" && sub != 3)) {
      const int s = w == "COLUMNS" ? 1 : w == "RHS" ? 2 : 3;
      // With s from 1 to 3 the bits in seen are 2, 4 and 8. NAME clears them, so each scenario may
      // have every sub-section once, in any order.
      if (p.scens.empty() || (seen & (1 << s)) != 0) {
        return rd.fail("Error at line %" PRIu64 ", scenario has multiple %s sections or missing "
                       "NAME section:\n%s\n", rd.lineno, w.c_str(), rd.line.c_str());
      }
      seen |= 1 << s;
      sub = s;
      // A scenario has at most one BOUNDS sub-section, so clearing here makes the marks count per
      // scenario.
      if (s == 3) std::fill(marks.begin(), marks.end(), 0);
    } else if (sub == 1) {
      std::string col, names[2];
      double values[2];
      int np = 0;
      int rc = mpssplitcol(rd, mpsrefs::rows, &col, names, values, &np);
      if (rc == 1) return 1;
      if (rc != 0 || np != 1 || col.empty()) {
        return rd.fail("Error at line %" PRIu64 ", expected line with VarName OBJNAME Value in "
                       "scenario section:\n%s\n", rd.lineno, rd.line.c_str());
      }
      const int j = rd.findcol(col);
      if (j < 0) {
        return rd.fail("Error at line %" PRIu64 ", unknown column in scenario section:\n%s\n",
                       rd.lineno, rd.line.c_str());
      }
      // A scenario can change coefficients of the first objective only, so the row named on the
      // line must be row 0.
      if (p.nobj == 0 || names[0] != objname) {
        return rd.fail("Error at line %" PRIu64 ", unexpected row in column scenario "
                       "section:\n%s\n", rd.lineno, rd.line.c_str());
      }
      cur().objind.push_back(j);
      cur().objval.push_back(values[0]);
    } else if (sub == 2) {
      std::string names[2];
      double values[2];
      int np = 0;
      if (mpssplitrhs(rd, 1, names, values, &np) != 0) return 1;
      for (int k = 0; k < np; ++k) {
        const int r = rd.findrow(names[k]);
        if (r < 0 || r < std::max(p.nobj, 1)) {
          return rd.fail("Error at line %" PRIu64 ", unknown row in scenario section:\n%s\n",
                         rd.lineno, rd.line.c_str());
        }
        // Stored as a number counted from the first constraint row: with one objective, parsed row
        // 4 becomes 3.
        cur().rhsind.push_back(r - std::max(p.nobj, 1));
        cur().rhsval.push_back(values[k]);
      }
    } else if (sub == 3) {
      std::string f[6];
      mpssplit(rd.env, rd.line, f);
      std::string t = upperword(f[0], 0, 2);
      // These bound types also change the type of a variable, and a scenario holds only objective,
      // right-hand side and bound values.
      if (t == "BV" || t == "LI" || t == "UI" || t == "SC" || t == "SI") {
        return rd.fail("Error at line %" PRIu64 ", invalid BOUND keyword in scenario "
                       "section:\n%s\n", rd.lineno, rd.line.c_str());
      }
      const bool valued = t == "LO" || t == "UP" || t == "FX";
      if (!valued && t != "FR" && t != "MI" && t != "PL") {
        return rd.fail("Error at line %" PRIu64 ", expected BOUND keyword in scenario "
                       "section:\n%s\n", rd.lineno, rd.line.c_str());
      }
      std::string names[2];
      double values[2] = {0, 0};
      int np = 1;
      // LO, UP and FX carry values, and one line may name two columns. FR, MI and PL carry none
      // and name one column, so np stays 1.
      if (valued) {
        if (mpssplitrhs(rd, 3, names, values, &np) != 0) return 1;
      } else if (mpssplitbnd(rd, &names[0]) != 0) {
        return 1;
      }
      for (int k = 0; k < np; ++k) {
        const int j = rd.findcol(names[k]);
        if (j < 0) {
          return rd.fail("Error at line %" PRIu64 ", unknown column in scenario section:\n%s\n",
                         rd.lineno, rd.line.c_str());
        }
        const bool setlo = t == "LO" || t == "FX" || t == "FR" || t == "MI";
        const bool setup = t == "UP" || t == "FX" || t == "FR" || t == "PL";
        // FX and FR need both bits (3), LO and MI bit 1, UP and PL bit 2. LO followed by UP on a
        // column is accepted, LO followed by FX is refused because both set the lower bound.
        const unsigned char need = (setlo ? 1 : 0) | (setup ? 2 : 0);
        if ((marks[j] & need) != 0) {
          return rd.fail("Error at line %" PRIu64 ", column appears multiple times in scenario "
                         "BOUNDS section:\n%s\n", rd.lineno, rd.line.c_str());
        }
        marks[j] |= need;
        // For FR, MI and PL the value is replaced by the reader's infinity. The side that a type
        // does not set is computed too, but never stored.
        const double lo = t == "FR" || t == "MI" ? -rd.infinity : values[k];
        const double up = t == "FR" || t == "PL" ? rd.infinity : values[k];
        if (setlo) {
          cur().lbind.push_back(j);
          cur().lbval.push_back(lo);
        }
        if (setup) {
          cur().ubind.push_back(j);
          cur().ubval.push_back(up);
        }
      }
    } else {
      return rd.fail("Error at line %" PRIu64 ", unexpected line in scenario section:\n%s\n",
                     rd.lineno, rd.line.c_str());
    }
    // The section has to be closed by ENDATA, so running out of lines is an error here, unlike in
    // the other sections.
    if (advance && !rd.next()) {
      if (rd.toolong) return ZLV_ERROR_FILE_READ;
      return rd.fail("Error at line %" PRIu64 ", scenario section ends without ENDATA:\n%s\n",
                     rd.lineno, rd.line.c_str());
    }
  }
}

}  // namespace zelvon
