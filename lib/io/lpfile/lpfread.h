// The state of one LP read (`lpfreader`) with its token window, shared by the driver
// (lpfread.cpp), the expression and linear-section readers (lpfexpr.cpp) and the readers of
// general constraints, nonlinear sections and scenarios (lpfgencon.cpp).
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"

namespace zelvon {

struct nametab;

// A vector whose memory goes through the environment's counting allocator; growth failures
// throw std::bad_alloc, which lpfread turns into "Out of memory in LP reader".
template <class T>
struct lpfvec : std::vector<T, envallocator<T>> {
  using base = std::vector<T, envallocator<T>>;
  using base::base;
  explicit lpfvec(ZLVenv *env) : base(envallocator<T>(env)) {}
};

inline constexpr int LPF_WINDOW = 10;
inline constexpr int LPF_SLOT = 1000;
inline constexpr int LPF_MSGLEN = 1000;
inline constexpr int64_t LPF_2BILLION = 2000000000;

// Ten tokens of look-ahead over the file. A slot whose first byte is '\n' is a line-end mark.
struct lpfwindow {
  int32_t consumed = 0;
  int32_t held = 0;
  uint64_t taken = 0;  // tokens consumed so far
  char tok[LPF_WINDOW][LPF_SLOT];
  uint64_t tokline[LPF_WINDOW];  // line (from 1) each token stands on
  FILE *file = nullptr;
  int kind = 'f';
  uint64_t line = 0;      // line ends read so far
  uint64_t lastline = 0;  // line of the last token read
  uint64_t errline = 0;   // line of an error the tokenizer found, 0 when none
  ZLVenv *env = nullptr;  // counts the line buffer
  char *buf = nullptr;    // the current line piece
  size_t buflen = 0;
  size_t bufcap = 0;
  size_t pos = 0;
  int eof = 0;
  char msg[LPF_MSGLEN + 1];
};

// Error codes of the section readers.
inline constexpr int LPF_EREAD = 10012;
inline constexpr int LPF_ENOMEM = 10001;
inline constexpr int LPF_ELIMIT = 10025;

struct lpfreader {
  ZLVenv *env;
  lpfwindow *win;

  // Variables.
  lpfvec<double> obj, lb, ub;
  lpfvec<char> vtype;
  lpfvec<int64_t> varname;  // offsets into names

  // Linear rows and their entries.
  lpfvec<int64_t> rowbeg;
  lpfvec<char> rowsense;
  lpfvec<double> rowrhs;
  lpfvec<int64_t> rowname;  // -1 none
  lpfvec<int32_t> lazy;
  int haslazy = 0;
  lpfvec<int32_t> entind;
  lpfvec<double> entval;

  // Objective constants written as number terms: of the objective, and per objective of the
  // multi-objective section.
  double objcon = 0.0;
  lpfvec<double> objconst;

  // Quadratic objective (stored form: twice the coefficient).
  lpfvec<int32_t> qrow, qcol;
  lpfvec<double> qval;

  // Quadratic constraints.
  lpfvec<int64_t> qclbeg, qcqbeg, qcname;
  lpfvec<char> qcsense;
  lpfvec<double> qcrhs;
  lpfvec<int32_t> qclind, qcqrow, qcqcol;
  lpfvec<double> qclval, qcqval;

  // SOS constraints, cones, piecewise-linear objective.
  lpfvec<int32_t> sostype;
  lpfvec<int64_t> sosbeg;
  lpfvec<int32_t> sosind;
  lpfvec<double> soswt;
  lpfvec<int64_t> conebeg;
  lpfvec<int32_t> coneind;
  lpfvec<int32_t> pwlvar;
  lpfvec<int64_t> pwlbeg;
  lpfvec<double> pwlx, pwly;

  // General constraints.
  lpfvec<int64_t> gcname, gcstart, gcdstart;  // starts in gcint and gcdbl
  lpfvec<int32_t> gckind;
  lpfvec<double> gcconst;
  lpfvec<char> gcsense;
  lpfvec<int32_t> gcint;
  lpfvec<double> gcdbl;

  // Nonlinear objective and constraints: node lists kept in three parallel arrays.
  int hasnlobj = 0;
  lpfvec<int32_t> nlobjop, nlobjpar;
  lpfvec<double> nlobjdata;
  lpfvec<int64_t> nlconbeg, nlconname;
  lpfvec<char> nlconsense;
  lpfvec<double> nlconrhs;
  lpfvec<int32_t> nlop, nlpar;
  lpfvec<double> nldata;
  // Node buffers of the expression being read.
  lpfvec<int32_t> curop, curpar;
  lpfvec<double> curdata;

  // Objectives of the multi-objective section.
  lpfvec<int64_t> objname, objbeg;
  lpfvec<int32_t> objprio;
  lpfvec<double> objweight, objabstol, objreltol;
  lpfvec<int32_t> objind;
  lpfvec<double> objval;

  // Scenarios: per scenario the starts of its four change lists.
  lpfvec<int64_t> scenname;
  lpfvec<int64_t> scenbeg[4];  // objective, right-hand side, lower bound, upper bound
  lpfvec<int32_t> scenind[4];
  lpfvec<double> scenval[4];

  // Current expression.
  lpfvec<int32_t> exind;
  lpfvec<double> exval;
  lpfvec<int32_t> exqr, exqc;
  lpfvec<double> exqv;
  int exquad = 0;
  double exconst = 0.0;  // number terms of an objective expression

  char modelname[1001];
  lpfvec<char> names;  // every name read, NUL-terminated, addressed by offset

  nametab *vars = nullptr;
  nametab *rows = nullptr;
  nametab *keywords = nullptr;

  int section = 0;
  int lazylevel = 0;
  int sense = 1;
  int dupwarnings = 0;
  int eqeqwarned = 0;
  int awaitscen = 0;
  int smallqwarned = 0;
  int duprowwarnings = 0;

  explicit lpfreader(ZLVenv *e);
  const char *name(int64_t off) const { return off < 0 ? "" : names.data() + off; }
  int64_t addname(const char *text, size_t maxlen = 100000);
  int numvars() const { return static_cast<int>(obj.size()); }
  int numrows() const { return static_cast<int>(rowsense.size()); }
};

// Window access: token k of the window (refilled first), the number of tokens held, and
// whether a slot is a line-end mark.
int lpftoken(lpfwindow *w);
inline int lpfiseol(const char *t) { return t[0] == '\n'; }
// Consumes n tokens (and the line-end marks right after them) and refills the window.
int lpfconsume(lpfwindow *w, int n);
// Consumes line-end marks at the front of the window.
int lpfskiplineends(lpfwindow *w);
// Sets the window's message; returns 10012.
int lpferr(lpfwindow *w, const char *format, ...) __attribute__((format(printf, 2, 3)));

// A two-billion limit: 10025 with the message set on the environment.
int lpflimit(lpfreader &r, const char *message);

// Keyword index of a token (-1 when none).
int lpfkw(const lpfreader &r, const char *token);
// A token begins with one of "<", "=", ">".
inline int lpfissense(const char *t) { return t[0] == '<' || t[0] == '=' || t[0] == '>'; }

// Variable lookup or creation; warnfmt (with one %s for the name) is logged before a numeric
// name is created, when given. -1 and 10001 on memory exhaustion.
int lpfaddvar(lpfreader &r, const char *name, int *index, const char *warnfmt = nullptr,
              int warnalways = 0);
int lpflabel(lpfreader &r, char *buffer, int size);
int lpfexpr(lpfreader &r, int kind, int cont);
int lpfsenserhs(lpfreader &r, char *sense, double *value);
// Classifies the bound statement of ntok tokens at the front of the window. *nameP receives
// the variable's token; with create an unknown variable is created (with a warning), else *var
// is -1. 10012 without message when the form is not recognised.
int lpfboundform(lpfreader &r, int ntok, int *var, double *lo, double *up, int *haslo, int *hasup,
                 int *isfree, int create, const char **nameP);
int lpfpoint(lpfreader &r, double *x, double *y);

// Section readers.
int lpfobjective(lpfreader &r);
int lpfmultiobj(lpfreader &r);
int lpfconstraint(lpfreader &r, int level);
int lpfcone(lpfreader &r);
int lpfbound(lpfreader &r);
int lpftypes(lpfreader &r, char type);
int lpfsos(lpfreader &r);
int lpfpwlobj(lpfreader &r);
int lpfgencon(lpfreader &r);
int lpfnlobj(lpfreader &r);
int lpfnlcon(lpfreader &r);
int lpfscenhead(lpfreader &r);
int lpfscenobj(lpfreader &r);
int lpfscenrhs(lpfreader &r);
int lpfscenbound(lpfreader &r);

// Adds the general constraints read, in reading order, to the model.
int lpfgcassemble(lpfreader &r, ZLVmodel *model);
// Hands the nonlinear objective and constraints that were read to the model.
int lpfnlassemble(lpfreader &r, ZLVmodel *model);

}  // namespace zelvon
