// The OPB writer: "min:" objective and ">=" or "=" rows over binary variables, lines wrapped at
// 75 columns.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "io/core/fileout.h"
#include "io/opb/opb.h"
#include "nonlinear/expr/nlstore.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Storage is drawn through the environment's allocator. The functions here let std::bad_alloc
// pass, and opbwrite turns it into ZLV_ERROR_OUT_OF_MEMORY.
template <typename T>
using evec = std::vector<T, envallocator<T>>;

constexpr size_t WRAP = 75;

// The floor test alone would accept an infinity, which equals its own floor, so the magnitude
// limit rejects it. A NaN fails both tests.
bool wholenumber(double v) { return std::floor(v) == v && std::fabs(v) < 1e300; }

// Writes one piece of a line, breaking the line first when it would pass 75 columns.
void putwrapped(fileout *out, const char *piece, size_t *linelen) {
  const size_t len = std::strlen(piece);
  // A line holding nothing beyond the two-blank indent is not broken again, so a piece too long
  // for one line is written as it is and not preceded by empty lines.
  if (*linelen > 2 && *linelen + len > WRAP) {
    fileoutprintf(out, "\n  ");
    *linelen = 2;
  }
  fileoutprintf(out, "%s", piece);
  *linelen += len;
}

// Builds one term with a leading blank, so terms can be written one after the other. An empty sign
// or number disappears together with its separator: "-", "3", "x7" give " - 3 x7", and with an
// empty sign the result is " 3 x7".
void compose(char *piece, size_t size, const char *sign, const char *number, const char *name) {
  if (sign[0] != '\0' && number[0] != '\0') {
    std::snprintf(piece, size, " %s %s %s", sign, number, name);
  } else if (sign[0] != '\0' || number[0] != '\0') {
    std::snprintf(piece, size, " %s %s", sign[0] != '\0' ? sign : number, name);
  } else {
    std::snprintf(piece, size, " %s", name);
  }
}

// Accepts the array only when each name is "x" followed by at least one digit. Leading zeros pass,
// so "x1" and "x01" are both valid and count as different names.
bool validnames(char *const *names, int32_t n) {
  if (names == nullptr) return false;
  for (int32_t j = 0; j < n; ++j) {
    const char *s = names[j];
    if (s == nullptr || s[0] != 'x' || s[1] == '\0') return false;
    for (const char *p = s + 1; *p != '\0'; ++p) {
      if (*p < '0' || *p > '9') return false;
    }
  }
  return true;
}

// Duplicate names would make two variables one; the writer then uses positional names.
bool uniquenames(ZLVenv *env, char *const *names, int32_t n) {
  // Only the pointers are copied and sorted, so the model's own order stays. Sorting brings equal
  // names together, and comparing neighbours is then enough.
  evec<const char *> sorted(names, names + n, envallocator<const char *>(env));
  std::sort(sorted.begin(), sorted.end(),
            [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
  for (int32_t j = 1; j < n; ++j) {
    if (std::strcmp(sorted[j - 1], sorted[j]) == 0) return false;
  }
  return true;
}

// Writes the objective and then each row, returning the first error of an attribute or row query.
// Closing or abandoning the file is left to the caller.
int writemodel(ZLVmodel *model, fileout *out, char *const *names) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  int sense = 1;
  int rc = ZLVgetintattr(model, "ModelSense", &sense);
  evec<double> obj(static_cast<size_t>(n) + 1, 0.0, envallocator<double>(env));
  double objcon = 0.0;
  if (rc == 0 && n > 0) rc = ZLVgetdblattrarray(model, "Obj", 0, n, obj.data());
  if (rc == 0) rc = ZLVgetdblattr(model, "ObjCon", &objcon);
  if (rc != 0) return rc;
  // Columns used by some constraint: a variable in no constraint is written in the objective.
  evec<int> vbeg(static_cast<size_t>(n) + 1, 0, envallocator<int>(env));
  int nz = 0;
  // Null index and value arrays ask for the column starts and the total count alone. Only n starts
  // are requested, so the end of the last column is taken from nz.
  if (n > 0) rc = ZLVgetvars(model, &nz, vbeg.data(), nullptr, nullptr, 0, n);
  if (rc != 0) return rc;
  evec<uint8_t> used(static_cast<size_t>(n) + 1, 0, envallocator<uint8_t>(env));
  for (int32_t j = 0; j < n; ++j) {
    const int end = j + 1 < n ? vbeg[j + 1] : nz;
    used[j] = end > vbeg[j] ? 1 : 0;
  }
  char number[128];
  char piece[512];
  size_t linelen = 0;
  fileoutprintf(out, "min: ");
  bool first = true;
  for (int32_t j = 0; j < n; ++j) {
    // With ModelSense -1 the costs and the constant change sign, which turns a maximisation into
    // the "min:" form: maximise 3 x1 becomes - 3 x1.
    const double c = obj[j] * sense;
    // A zero-cost variable in no row is still written, as " 0 x5" or " + 0 x5"; otherwise its name
    // would appear nowhere in the file.
    if (c == 0.0 && used[j] != 0) continue;
    const char *sign = c < 0.0 ? "-" : (first ? "" : "+");
    if (!wholenumber(c)) std::printf("Warning: printing non-integral value in objective in opb format\n");
    opbfmtnum(number, std::fabs(c));
    compose(piece, sizeof piece, sign, number, names[j]);
    putwrapped(out, piece, &linelen);
    first = false;
  }
  const double constant = objcon * sense;
  // A constant of at most 1e-10 in magnitude is dropped. A larger one becomes a last term with the
  // word Constant where a variable name would stand.
  if (std::fabs(constant) > 1e-10) {
    opbfmtnum(number, std::fabs(constant));
    compose(piece, sizeof piece, constant < 0.0 ? "-" : "+", number, "Constant");
    putwrapped(out, piece, &linelen);
  }
  fileoutprintf(out, " ;\n");
  // The results of the single writes are not looked at. The failed flag of the file is tested
  // here, before each row and at the end.
  if (m == 0) return out->failed != 0 ? ZLV_ERROR_FILE_WRITE : 0;
  evec<char> senses(static_cast<size_t>(m) + 1, '<', envallocator<char>(env));
  evec<double> rhs(static_cast<size_t>(m) + 1, 0.0, envallocator<double>(env));
  rc = ZLVgetcharattrarray(model, "Sense", 0, m, senses.data());
  if (rc == 0) rc = ZLVgetdblattrarray(model, "RHS", 0, m, rhs.data());
  if (rc != 0) return rc;
  evec<int> rbeg(2, 0, envallocator<int>(env));
  evec<int> rind{envallocator<int>(env)};
  evec<double> rval{envallocator<double>(env)};
  for (int32_t i = 0; i < m && out->failed == 0; ++i) {
    int rownz = 0;
    // The first call fetches only the row's length, the second fills arrays sized from it. The
    // extra element keeps the arrays non-empty for a row without entries.
    rc = ZLVgetconstrs(model, &rownz, rbeg.data(), nullptr, nullptr, i, 1);
    if (rc != 0) return rc;
    rind.assign(static_cast<size_t>(rownz) + 1, 0);
    rval.assign(static_cast<size_t>(rownz) + 1, 0.0);
    rc = ZLVgetconstrs(model, &rownz, rbeg.data(), rind.data(), rval.data(), i, 1);
    if (rc != 0) return rc;
    // A '<' row is negated to fit ">=": x1 + x2 <= 1 is written as - 1 x1 - 1 x2 >= -1. Equality
    // rows keep their signs.
    const double mult = senses[i] == '<' ? -1.0 : 1.0;
    linelen = 0;
    for (int k = 0; k < rownz; ++k) {
      const double v = rval[k] * mult;
      const char *sign = v > 0.0 ? (k == 0 ? "" : "+") : "-";
      if (!wholenumber(rval[k])) {
        std::printf("Warning: printing non-integral value in constraint in opb format\n");
      }
      opbfmtnum(number, std::fabs(rval[k]));
      compose(piece, sizeof piece, sign, number, names[rind[k]]);
      putwrapped(out, piece, &linelen);
    }
    const double r = rhs[i] * mult;
    if (!wholenumber(rhs[i])) {
      std::printf("Warning: printing non-integral right hand side in constraint in opb format\n");
    }
    // The right-hand side carries its sign inside the number, unlike the coefficients. Negating a
    // zero gives -0.0, which opbfmtnum prints as "0".
    opbfmtnum(number, r);
    std::snprintf(piece, sizeof piece, " %s %s ;\n", senses[i] == '=' ? "=" : ">=", number);
    putwrapped(out, piece, &linelen);
  }
  return out->failed != 0 ? ZLV_ERROR_FILE_WRITE : 0;
}

}  // namespace

// Writes v as short text; the caller's buffer must hold 128 bytes. The "%g" form is kept when it
// reads back within 1e-10 or a relative 1e-15. Otherwise more digits are printed: 1234567 reads
// back from "1.23457e+06" as 1234570, so the fixed form is used and gives "1234567".
void opbfmtnum(char *text, double v) {
  char t[128];
  std::snprintf(t, sizeof t, "%g", v);
  const double back = std::strtod(t, nullptr);
  const double diff = std::fabs(back - v);
  if (!(diff < 1e-10 || diff < 1e-15 * (1.0 + std::fabs(v)))) {
    if (std::fabs(v) < 0.001) {
      std::snprintf(t, sizeof t, "%.16e", v);
      char *e = std::strpbrk(t, "eE");
      if (e != nullptr) {
        char *z = e;
        while (z > t && z[-1] == '0') --z;
        // The exponent is moved left over the zeros that end the mantissa; the extra byte carries
        // the terminator along.
        std::memmove(z, e, std::strlen(e) + 1);
      }
    } else {
      // The logarithm counts the digits before the point, so about 16 significant digits remain in
      // total. For 1234.5678 it yields 4, which leaves 12 decimals.
      int d = 16 - static_cast<int>(std::log(10.0 * std::fabs(v)) / std::log(10.0));
      if (d < 0) d = 0;
      std::snprintf(t, sizeof t, "%.*f", d, v);
      // Zeros are stripped only behind a decimal point, because in a text such as "100" they are
      // part of the value.
      if (std::strchr(t, '.') != nullptr) {
        size_t len = std::strlen(t);
        while (len > 0 && t[len - 1] == '0') t[--len] = '\0';
        if (len > 0 && t[len - 1] == '.') t[--len] = '\0';
      }
    }
  }
  const double w = std::strtod(t, nullptr);
  if (w == 1.0) {
    std::strcpy(text, "1");
  } else if (w == -1.0) {
    std::strcpy(text, "-1");
  } else if (std::fabs(w) < 2147483648.0 &&
             w == static_cast<double>(static_cast<float>(static_cast<int32_t>(w)))) {
    std::snprintf(text, 128, "%d", static_cast<int32_t>(w));
  } else {
    std::snprintf(text, 128, "%.100s", t);
  }
}

// All checks of the model and the choice of names come before the file is opened, so a refused
// model never reaches the open call. *opened is set to 1 only once the open has succeeded and is
// otherwise left alone.
int opbwrite(ZLVmodel *model, const char *path, int *opened) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  if (d->numsos > 0 || d->numqconstrs > 0 || d->numcones > 0 || d->numgenconstrs > 0 ||
      nlnumconstrs(model) > 0 || d->numbilinear > 0 || d->numpwlobjvars > 0 || d->numqnzs > 0 ||
      d->numnlobjterms > 0) {
    setmodelerror(model, ZLV_ERROR_FILE_WRITE, 1, "Unable to write nonlinear data in OPB format");
    return ZLV_ERROR_FILE_WRITE;
  }
  const int32_t n = d->numvars;
  for (int32_t j = 0; j < n; ++j) {
    // A model without a type array holds continuous variables only.
    if (d->vtype == nullptr || d->vtype[j] != 'B') {
      setmodelerror(model, ZLV_ERROR_FILE_WRITE, 1,
                    "Unable to write non-binary variables in OPB format");
      return ZLV_ERROR_FILE_WRITE;
    }
  }
  int rc = 0;
  try {
    // Names are used as they stand only when every one is "x" and digits, and no two agree.
    evec<char *> names(static_cast<size_t>(n) + 1, nullptr, envallocator<char *>(env));
    // Twelve bytes hold "x", up to ten digits and the terminator. The names point into this
    // buffer, so it must keep its size and outlive the call of writemodel.
    evec<char> slots(static_cast<size_t>(n) * 12 + 1, '\0', envallocator<char>(env));
    // The order matters: validnames rejects a null array or entry before uniquenames compares the
    // strings.
    const bool keep = validnames(d->varname, n) && uniquenames(env, d->varname, n);
    for (int32_t j = 0; j < n; ++j) {
      if (keep) {
        names[j] = d->varname[j];
      } else {
        names[j] = slots.data() + 12 * static_cast<size_t>(j);
        std::snprintf(names[j], 12, "x%d", j + 1);
      }
    }
    // A model that never had names gets the positional ones without a warning.
    if (!keep && d->varname != nullptr && n > 0) {
      logmsg(env, "Warning: default variable names used to write opb file\n");
    }
    fileout *out = fileoutopenreplace(nullptr, model, path);
    if (out == nullptr) {
      setmodelerror(model, ZLV_ERROR_FILE_WRITE, 1, "Unable to write to file '%s'", path);
      return ZLV_ERROR_FILE_WRITE;
    }
    *opened = 1;
    rc = writemodel(model, out, names.data());
    if (rc != 0) {
      // After an error the file is abandoned instead of closed. Without one, the result still
      // depends on the close succeeding.
      fileoutabandon(env, out);
    } else if (fileoutclose(env, out) != 0) {
      rc = ZLV_ERROR_FILE_WRITE;
    }
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  return rc;
}

}  // namespace zelvon
