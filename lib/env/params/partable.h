// The static parameter table and its per-environment binding: the shared parameter set (name
// index, per-row bindings with effective limits), the per-environment flags array, and the
// internal setters, limits, resets and copies that every other area uses.
#pragma once

#include <cstdint>
#include <string>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "env/params/parflags.h"
#include "zelvon_c.h"

namespace zelvon {

struct nametab;

// One row of the static table.
struct parentry {
  const char *name;
  int32_t flags;
  int32_t type;  // PT_INT, PT_DBL, PT_STR, PT_MARK
  double minimum;
  double maximum;
  double dflt;
  const char *dflttext;  // default of a string parameter
};

// Rows in table order: the public rows, the "EndPublic" marker, the hidden rows and the final
// "End" marker at index P_NUMROWS.
extern const parentry parinit[P_NUMROWS + 1];

// The binding of one row in a parameter set.
struct parinfo {
  int32_t index;
  const char *name;
  double minimum;
  double maximum;
  double limit;  // effective maximum; only ever lowered
  double dflt;
  const char *dflttext;
  int32_t type;
  int32_t slot;  // row + 1 once bound; 0 = not bound (reported as unknown)
};

// Shared by a master and all its copies.
struct parset {
  nametab *names;  // canonical names -> row number
  parinfo *info;   // one per row before "End"
  int32_t count;
  int32_t publiccount;
};

// Shown in place of the value of a parameter whose value is hidden.
inline constexpr const char *PAR_HIDDENTEXT = "<hidden>";
inline constexpr int PAR_STRBUFLEN = 512;

// Builds the environment's parameter set (nothing when it has one); the template set, when
// given, supplies the lowered limits.
int parsetbuild(ZLVenv *env, const parset *settemplate);
void parsetfree(ZLVenv *env, parset **setP);
// Binds every row to its slot and stores every default (LogFile's slot is left untouched); an
// environment without a flags array gets one initialised from the table.
int parbindall(ZLVenv *env);
// Frees every string value of the environment, wiping each buffer first.
void parfreestrings(ZLVenv *env);
// Wipes and frees one owned text and clears the field.
void parwipestr(ZLVenv *env, char **field);

// Lookup by canonical name: row number or -1.
int parindex(ZLVenv *env, const char *name);
// envcheck and lookup; type -1 accepts any type. Unknown or wrong type: 10007.
int parfind(ZLVenv *env, const char *name, int type, parinfo **infoP);
// Name of any row (public and hidden).
int parname(ZLVenv *env, int index, char **nameP);
parslot *parslotof(ZLVenv *env, const parinfo *info);

// Internal setters: quiet sets log and record nothing and mark the flags 0x8400; forcelog
// writes the log line even for an unchanged value.
int parsetint(ZLVenv *env, const char *name, int value, int quiet, int forcelog);
int parsetdbl(ZLVenv *env, const char *name, int quiet, int forcelog, double value);
int parsetstr(ZLVenv *env, const char *name, const char *value, int quiet, int forcelog);
// The number a parameter value text stands for: the whole text (blanks around it aside) must be a
// decimal number or one of the infinity words (inf, infinity, 1.#INF, any case for the first
// two, with a sign), which read as +-1e100; hexadecimal and NaN texts are refused. 1 and *value,
// else 0. Runs in the C numeric locale of the caller.
int partextnumber(const char *text, double *value);
int parsetfromstr(ZLVenv *env, const char *name, const char *text, int quiet, int forcelog);

// Internal writes by id that may lie outside the public range: no range or property checks,
// no log line, no recording, flags unchanged.
void parsetinternalint(ZLVenv *env, parid id, int32_t value);
void parsetinternaldbl(ZLVenv *env, parid id, double value);

// Lower the effective maximum (for the master and all copies) and the value when above it.
int parlimitint(ZLVenv *env, const char *name, int value, int quiet);
int parlimitdbl(ZLVenv *env, const char *name, double value, int quiet);

// "Set parameter" line of one row (force: even at its default); every non-default row.
void parlogset(ZLVenv *env, const parinfo *info, int force);
// Whether the string parameter holds a server address (ComputeServer, CSManager, CSRouter,
// CloudHost, WorkerPool), whose user part may carry a credential.
bool paraddressparam(const char *name);
// A server address with its user part ("user:password@") replaced by "***", so that no
// credential given inside an address is shown or stored.
std::string parmaskaddress(const char *text);
void parlognondefault(ZLVenv *env);

int parresetone(ZLVenv *env, const parinfo *info);
int parresetbyname(ZLVenv *env, const char *name);
// Resets to the default and fixes the parameter on this environment.
int parfix(ZLVenv *env, const char *name);

// Sends every non-default parameter to the remote server of a client environment.
int parpushremote(ZLVenv *env, int skipbuffer);

// Quietly copies onto dst the numeric parameters that src changed explicitly.
int parcopychanged(ZLVenv *src, ZLVenv *dst);
// When src has OutputFlag 0 (then LogToConsole 0), sets it to 0 on dst.
int parcopyquiet(ZLVenv *dst, ZLVenv *src, int quiet);

}  // namespace zelvon
