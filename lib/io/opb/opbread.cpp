// The OPB reader: a line reader that cuts overlong lines at blanks, a tokenizer with the header
// comment and comment handling of the format, a statement parser, and the model builder.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <new>
#include <vector>

#include "io/core/compress.h"
#include "io/opb/opb.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/nametab.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr size_t LINEMAX = 998;  // characters of one piece of a line
constexpr size_t TOKENMAX = 310;
constexpr int WINDOW = 16;
constexpr int HEADERWINDOW = 10;  // header comments are recognised among the first tokens
constexpr int64_t SIZELIMIT = 2000000000;
constexpr int PRODUCTBUCKETS = 131071;

template <typename T>
using evec = std::vector<T, envallocator<T>>;

// Errors of the reader: 10012 with a text, 10001, or 10010 at the size limit.
struct opberror {
  int code;
};

bool isblank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool equalnocase(const char *a, const char *b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

bool readsnumber(const char *text) {
  char *end = nullptr;
  std::strtod(text, &end);
  return end != text;
}

bool isdigit(char c) { return c >= '0' && c <= '9'; }

// The token stream of one file: "\n" tokens mark line ends (never two in a row).
class opbtokens {
 public:
  opbtokens(ZLVenv *env, FILE *file) : env_(env), file_(file) {}

  // The k-th unconsumed token, or NULL at the end of input.
  const char *peek(int k) {
    while (count_ <= k && !eof_) produce();
    return count_ > k ? slot(k) : nullptr;
  }
  void pop() {
    if (count_ > 0) {
      head_ = (head_ + 1) % WINDOW;
      --count_;
    }
  }
  // Drops line-end tokens at the front.
  void skipnewlines() {
    for (;;) {
      const char *t = peek(0);
      if (t == nullptr || std::strcmp(t, "\n") != 0) return;
      pop();
    }
  }
  uint64_t lineno() const { return lineno_; }
  // The window for the error report: up to ten upcoming tokens, without line ends.
  void neighbours(char *out, size_t size) {
    out[0] = '\0';
    size_t used = 0;
    for (int k = 0; k < count_ && used < 45; ++k) {
      const char *t = slot(k);
      if (std::strcmp(t, "\n") == 0) continue;
      const int n = std::snprintf(out + used, size - used, "%s ", t);
      if (n < 0 || static_cast<size_t>(n) >= size - used) break;
      used += static_cast<size_t>(n);
    }
  }
  void fail(const char *text) {
    std::snprintf(errtext_, sizeof errtext_, "%s", text);
    throw opberror{ZLV_ERROR_FILE_READ};
  }
  const char *errtext() const { return errtext_; }
  void seterrtext(const char *text) { std::snprintf(errtext_, sizeof errtext_, "%s", text); }

 private:
  char *slot(int k) { return tokens_[(head_ + k) % WINDOW]; }

  void push(const char *text, size_t len) {
    if (count_ == WINDOW) return;  // never reached: produce() runs only while tokens are wanted
    char *t = tokens_[(head_ + count_) % WINDOW];
    std::memcpy(t, text, len);
    t[len] = '\0';
    ++count_;
    ++produced_;
    lastnl_ = len == 1 && text[0] == '\n';
    if (produced_ >= HEADERWINDOW) headerscan_ = false;
  }

  void newline(bool counted) {
    if (counted) ++lineno_;
    if (produced_ > 0 && !lastnl_ && count_ < WINDOW) push("\n", 1);
  }

  // Reads the next piece of input into line_; false at the end of input.
  bool readline() {
    linestart_ = carrylen_ == 0;
    size_t len = carrylen_;
    if (carrylen_ > 0) std::memcpy(line_, carry_, carrylen_);
    carrylen_ = 0;
    bool nl = false;
    bool nul = false;
    while (len < LINEMAX) {
      const int c = getc_unlocked(file_);
      if (c == EOF) break;
      if (c == '\0') nul = true;
      line_[len++] = static_cast<char>(c);
      if (c == '\n') {
        nl = true;
        break;
      }
    }
    if (std::ferror(file_) != 0) fail("read error");
    if (nul) fail("line holds a NUL byte: not a text file");
    line_[len] = '\0';
    len_ = 0;
    pos_ = 0;
    if (len == 0) return false;
    if (!nl && len == LINEMAX) {
      // A full piece is cut at its last blank; the rest is carried to the next read.
      size_t cut = len;
      while (cut > 1 && line_[cut - 1] != ' ') --cut;
      if (cut <= 1) fail("unreadable line (line to long without any space)");
      --cut;
      carrylen_ = len - cut;
      std::memcpy(carry_, line_ + cut, carrylen_);
      len = cut;
      line_[len] = '\0';
    }
    len_ = len;
    return true;
  }

  // Moves to the line end of the current physical line (left unconsumed), reading further
  // pieces of an overlong line as needed.
  void skiprest() {
    for (;;) {
      while (pos_ < len_ && line_[pos_] != '\n') ++pos_;
      if (pos_ < len_) return;
      if (carrylen_ == 0) return;  // the line ended without a line end (end of input)
      if (!readline()) return;
    }
  }

  // Drops a whole physical line, its line end included and not counted.
  void droplines() {
    skiprest();
    if (pos_ < len_) ++pos_;
  }

  // A comment scanned for the header keywords; the rest of the line is dropped.
  void headercomment() {
    static const char *const KEYS[] = {"#variable", "#constraint", "#product", "sizeproduct"};
    size_t p = pos_ + 1;
    int keys = 0;
    for (;;) {
      while (p < len_ && isblank(line_[p])) ++p;
      const size_t w = p;
      while (p < len_ && !isblank(line_[p]) && line_[p] != '=' && line_[p] != '\n') ++p;
      char word[64];
      const size_t wl = p - w;
      bool iskey = false;
      if (wl > 0 && wl < sizeof word && p < len_ && line_[p] == '=') {
        std::memcpy(word, line_ + w, wl);
        word[wl] = '\0';
        for (const char *k : KEYS) iskey = iskey || equalnocase(word, k);
      }
      if (!iskey || count_ + 2 > WINDOW) break;
      push(line_ + w, wl);
      ++p;  // '='
      while (p < len_ && isblank(line_[p])) ++p;
      const size_t v = p;
      while (p < len_ && line_[p] != ' ' && line_[p] != '\t' && line_[p] != '\n' &&
             line_[p] != '\r' && line_[p] != '#') {
        ++p;
      }
      push(line_ + v, p - v < TOKENMAX ? p - v : TOKENMAX);
      ++keys;
      size_t q = p;
      while (q < len_ && isblank(line_[q])) ++q;
      const bool lineend = q >= len_ || line_[q] == '\n';
      if (keys == 4 || (keys == 2 && lineend)) {
        commentmode_ = true;
        headerscan_ = false;
        break;
      }
    }
    pos_ = p;
    skiprest();
  }

  void produce() {
    for (;;) {
      if (pos_ >= len_) {
        if (!readline()) {
          eof_ = true;
          return;
        }
        // In comment mode whole comment lines go, their line ends not counted.
        if (commentmode_ && linestart_ && line_[0] == '*') {
          droplines();
          continue;
        }
      }
      const char c = line_[pos_];
      if (isblank(c)) {
        ++pos_;
        continue;
      }
      if (c == '\n') {
        ++pos_;
        newline(true);
        return;
      }
      if (c == ';') {
        ++pos_;
        push(";", 1);
        return;
      }
      if (c == '*') {
        const int before = count_;
        if (!commentmode_ && headerscan_) {
          headercomment();
        } else {
          skiprest();
        }
        if (count_ > before) return;
        continue;
      }
      const size_t start = pos_;
      while (pos_ < len_ && !isblank(line_[pos_]) && line_[pos_] != '\n' && line_[pos_] != ';') {
        ++pos_;
      }
      const size_t len = pos_ - start;
      if (len > TOKENMAX) {
        char text[64];
        std::snprintf(text, sizeof text, "Token contains more than %d characters",
                      static_cast<int>(TOKENMAX));
        fail(text);
      }
      push(line_ + start, len);
      if (len == 4 && std::memcmp(line_ + start, "min:", 4) == 0) {
        commentmode_ = true;
        headerscan_ = false;
      }
      return;
    }
  }

  ZLVenv *env_;
  FILE *file_;
  char line_[LINEMAX + 12];
  char carry_[LINEMAX + 12];
  size_t carrylen_ = 0;
  size_t len_ = 0;
  size_t pos_ = 0;
  bool eof_ = false;
  bool linestart_ = true;
  char tokens_[WINDOW][TOKENMAX + 2];
  int head_ = 0;
  int count_ = 0;
  int64_t produced_ = 0;
  bool lastnl_ = false;
  bool commentmode_ = false;
  bool headerscan_ = true;
  uint64_t lineno_ = 0;
  char errtext_[256] = "";
};

struct term {
  double coef;
  int32_t col;  // a file variable, or -(product + 1)
  uint8_t neg;
};

struct literal {
  int32_t col;
  uint8_t neg;
};

// The model as it is read: file variables in order of first appearance, products apart.
class opbbuilder {
 public:
  explicit opbbuilder(ZLVenv *env)
      : env_(env),
        names_(al<char *>()),
        obj_(al<double>()),
        rowbeg_(al<int64_t>()),
        rowcol_(al<int32_t>()),
        rowval_(al<double>()),
        rhs_(al<double>()),
        sense_(al<char>()),
        prodend_(al<int64_t>()),
        prodlits_(al<literal>()),
        buckets_(al<int32_t>()),
        chain_(al<int32_t>()) {
    rowbeg_.push_back(0);
  }
  ~opbbuilder() { nametabfree(env_, &table_); }
  opbbuilder(const opbbuilder &) = delete;
  opbbuilder &operator=(const opbbuilder &) = delete;

  void reserve(double vars, double rows) {
    // Estimates from the file's header only size the first allocations.
    auto clamp = [](double v) {
      if (!(v >= 0.0)) return size_t{0};
      return static_cast<size_t>(v > 1e6 ? 1e6 : v);
    };
    obj_.reserve(clamp(vars));
    rhs_.reserve(clamp(rows));
    sense_.reserve(clamp(rows));
    rowbeg_.reserve(clamp(rows) + 1);
  }

  int start() {
    const int rc = nametabcreate(env_, 1024, 1, 0, &table_);
    if (rc != 0) throw std::bad_alloc();
    buckets_.assign(PRODUCTBUCKETS, -1);
    return 0;
  }

  int32_t column(const char *name) {
    const int32_t found = nametabfind(table_, name);
    if (found >= 0) return found;
    if (static_cast<int64_t>(obj_.size()) + static_cast<int64_t>(prodend_.size()) + 2 >= SIZELIMIT) {
      throw opberror{ZLV_ERROR_SIZE_LIMIT_EXCEEDED};
    }
    const int32_t j = static_cast<int32_t>(obj_.size());
    if (nametabadd(env_, table_, name, j) != 0) throw std::bad_alloc();
    names_.push_back(table_->names[table_->count - 1]);
    obj_.push_back(0.0);
    return j;
  }

  int32_t product(evec<literal> &lits) {
    std::sort(lits.begin(), lits.end(), [](const literal &a, const literal &b) {
      return a.col != b.col ? a.col < b.col : a.neg < b.neg;
    });
    uint32_t h = 0;
    for (const literal &l : lits) {
      const uint32_t c = l.neg != 0 ? 2000000000u - static_cast<uint32_t>(l.col)
                                    : static_cast<uint32_t>(l.col);
      h = h * 1000491u + c;
    }
    const uint32_t bucket =
        (static_cast<uint32_t>(lits.size()) * 536870912u + h) % static_cast<uint32_t>(PRODUCTBUCKETS);
    for (int32_t p = buckets_[bucket]; p >= 0; p = chain_[p]) {
      const int64_t b = p == 0 ? 0 : prodend_[p - 1];
      const int64_t e = prodend_[p];
      if (e - b != static_cast<int64_t>(lits.size())) continue;
      bool same = true;
      for (size_t k = 0; k < lits.size() && same; ++k) {
        same = prodlits_[b + k].col == lits[k].col && prodlits_[b + k].neg == lits[k].neg;
      }
      if (same) return -(p + 1);
    }
    if (static_cast<int64_t>(obj_.size()) + static_cast<int64_t>(prodend_.size()) + 2 >= SIZELIMIT ||
        static_cast<int64_t>(prodlits_.size() + lits.size()) >= SIZELIMIT) {
      throw opberror{ZLV_ERROR_SIZE_LIMIT_EXCEEDED};
    }
    const int32_t p = static_cast<int32_t>(prodend_.size());
    prodlits_.insert(prodlits_.end(), lits.begin(), lits.end());
    prodend_.push_back(static_cast<int64_t>(prodlits_.size()));
    chain_.push_back(buckets_[bucket]);
    buckets_[bucket] = p;
    return -(p + 1);
  }

  void addobj(const evec<term> &terms) {
    for (const term &t : terms) {
      if (t.col < 0) {
        prodobj(-t.col - 1) += t.coef;
      } else if (t.neg != 0) {
        objconst_ += t.coef;
        obj_[t.col] -= t.coef;
      } else {
        obj_[t.col] += t.coef;
      }
    }
  }

  void addrow(const evec<term> &terms, char sense, double rhs) {
    if (static_cast<int64_t>(rhs_.size()) + 1 >= SIZELIMIT ||
        static_cast<int64_t>(rowcol_.size() + terms.size()) >= INT64_MAX / 2) {
      throw opberror{ZLV_ERROR_SIZE_LIMIT_EXCEEDED};
    }
    for (const term &t : terms) {
      double c = t.coef;
      if (t.neg != 0) {
        rhs -= c;
        c = -c;
      }
      rowcol_.push_back(t.col);
      rowval_.push_back(c);
    }
    rowbeg_.push_back(static_cast<int64_t>(rowcol_.size()));
    rhs_.push_back(rhs);
    sense_.push_back(sense);
  }

  // Builds the model: products behind the file variables, their linking rows behind the file's
  // rows, the constant column last.
  ZLVmodel *finish(ZLVenv *env, int *rc);

 private:
  template <typename T>
  envallocator<T> al() {
    return envallocator<T>(env_);
  }
  double &prodobj(int32_t p) {
    if (prodobj_.size() <= static_cast<size_t>(p)) prodobj_.resize(static_cast<size_t>(p) + 1, 0.0);
    return prodobj_[static_cast<size_t>(p)];
  }
  // A generated name not used by the file or by another generated name.
  void uniquename(char *buffer, size_t size, const char *base, nametab *used) {
    std::snprintf(buffer, size, "%s", base);
    while (nametabfind(table_, buffer) >= 0 || nametabfind(used, buffer) >= 0) {
      const size_t len = std::strlen(buffer);
      if (len + 2 >= size) break;
      buffer[len] = '_';
      buffer[len + 1] = '\0';
    }
  }

  ZLVenv *env_;
  nametab *table_ = nullptr;
  evec<char *> names_;
  evec<double> obj_;
  std::vector<double, envallocator<double>> prodobj_{envallocator<double>(env_)};
  double objconst_ = 0.0;
  evec<int64_t> rowbeg_;
  evec<int32_t> rowcol_;
  evec<double> rowval_;
  evec<double> rhs_;
  evec<char> sense_;
  evec<int64_t> prodend_;
  evec<literal> prodlits_;
  evec<int32_t> buckets_;
  evec<int32_t> chain_;
};

ZLVmodel *opbbuilder::finish(ZLVenv *env, int *rc) {
  const int32_t nf = static_cast<int32_t>(obj_.size());
  const int32_t np = static_cast<int32_t>(prodend_.size());
  const bool constcol = objconst_ != 0.0;
  const int32_t n = nf + np + (constcol ? 1 : 0);
  auto colof = [&](int32_t c) { return c >= 0 ? c : nf + (-c - 1); };
  // Linking rows of the products, behind the file's rows.
  for (int32_t p = 0; p < np; ++p) {
    const int64_t b = p == 0 ? 0 : prodend_[p - 1];
    const int64_t e = prodend_[p];
    const int32_t y = nf + p;
    int negated = 0;
    rowcol_.push_back(y);
    rowval_.push_back(1.0);
    for (int64_t k = b; k < e; ++k) {
      rowcol_.push_back(prodlits_[k].col);
      rowval_.push_back(prodlits_[k].neg != 0 ? 1.0 : -1.0);
      negated += prodlits_[k].neg != 0 ? 1 : 0;
    }
    rowbeg_.push_back(static_cast<int64_t>(rowcol_.size()));
    rhs_.push_back(1.0 - static_cast<double>(e - b) + negated);
    sense_.push_back('>');
    for (int64_t k = b; k < e; ++k) {
      rowcol_.push_back(y);
      rowval_.push_back(1.0);
      rowcol_.push_back(prodlits_[k].col);
      rowval_.push_back(prodlits_[k].neg != 0 ? 1.0 : -1.0);
      rowbeg_.push_back(static_cast<int64_t>(rowcol_.size()));
      rhs_.push_back(prodlits_[k].neg != 0 ? 1.0 : 0.0);
      sense_.push_back('<');
    }
    if (static_cast<int64_t>(rhs_.size()) >= SIZELIMIT) throw opberror{ZLV_ERROR_SIZE_LIMIT_EXCEEDED};
  }
  const int32_t m = static_cast<int32_t>(rhs_.size());
  // Rows compacted: repeated columns summed into the first entry, tiny entries dropped.
  evec<int64_t> mark(static_cast<size_t>(n) + 1, -1, al<int64_t>());
  evec<int32_t> colcount(static_cast<size_t>(n) + 1, 0, al<int32_t>());
  int64_t out = 0;
  for (int32_t i = 0; i < m; ++i) {
    const int64_t b = rowbeg_[i];
    const int64_t e = rowbeg_[i + 1];
    const int64_t first = out;
    for (int64_t k = b; k < e; ++k) {
      const int32_t c = colof(rowcol_[k]);
      const double v = rowval_[k];
      if (mark[c] >= 0) {
        rowval_[mark[c]] += v;
        continue;
      }
      mark[c] = out;
      rowcol_[out] = c;
      rowval_[out] = v;
      ++out;
    }
    for (int64_t k = first; k < out; ++k) mark[rowcol_[k]] = -1;
    int64_t keep = first;
    for (int64_t k = first; k < out; ++k) {
      if (std::fabs(rowval_[k]) <= 1e-10) continue;
      rowcol_[keep] = rowcol_[k];
      rowval_[keep] = rowval_[k];
      ++keep;
    }
    out = keep;
    rowbeg_[i] = first;
  }
  rowbeg_[m] = out;
  for (int64_t k = 0; k < out; ++k) colcount[rowcol_[k]]++;
  evec<size_t> vbeg(static_cast<size_t>(n) + 1, 0, al<size_t>());
  evec<int> vlen(static_cast<size_t>(n) + 1, 0, al<int>());
  for (int32_t j = 0; j < n; ++j) {
    vbeg[j + 1] = vbeg[j] + static_cast<size_t>(colcount[j]);
    vlen[j] = colcount[j];
  }
  evec<int> vind(static_cast<size_t>(out) + 1, 0, al<int>());
  evec<double> vval(static_cast<size_t>(out) + 1, 0.0, al<double>());
  evec<size_t> fill(vbeg.begin(), vbeg.end(), al<size_t>());
  for (int32_t i = 0; i < m; ++i) {
    for (int64_t k = rowbeg_[i]; k < rowbeg_[i + 1]; ++k) {
      const size_t at = fill[rowcol_[k]]++;
      vind[at] = i;
      vval[at] = rowval_[k];
    }
  }
  for (double &r : rhs_) {
    if (r > 1e100) r = 1e100;
    if (r < -1e100) r = -1e100;
  }
  evec<double> obj(static_cast<size_t>(n) + 1, 0.0, al<double>());
  for (int32_t j = 0; j < nf; ++j) obj[j] = obj_[j];
  for (int32_t p = 0; p < np; ++p) {
    obj[nf + p] = static_cast<size_t>(p) < prodobj_.size() ? prodobj_[p] : 0.0;
  }
  evec<double> lb(static_cast<size_t>(n) + 1, 0.0, al<double>());
  evec<double> ub(static_cast<size_t>(n) + 1, 1.0, al<double>());
  evec<char> vtype(static_cast<size_t>(n) + 1, 'B', al<char>());
  // Names of the generated columns never clash with the file's names.
  nametab *generated = nullptr;
  if (nametabcreate(env, 64, 1, 0, &generated) != 0) throw std::bad_alloc();
  evec<char *> names(static_cast<size_t>(n) + 1, nullptr, al<char *>());
  for (int32_t j = 0; j < nf; ++j) names[j] = names_[j];
  int result = 0;
  for (int32_t p = 0; p < n - nf && result == 0; ++p) {
    char base[64];
    char name[96];
    const bool isconst = constcol && p == n - nf - 1;
    if (isconst) {
      std::snprintf(base, sizeof base, "objconstant");
    } else {
      std::snprintf(base, sizeof base, "r%d", p);
    }
    uniquename(name, sizeof name, base, generated);
    result = nametabadd(env, generated, name, nf + p);
    if (result == 0) names[nf + p] = generated->names[generated->count - 1];
    if (isconst) {
      lb[nf + p] = 1.0;
      obj[nf + p] = objconst_;
    }
  }
  ZLVmodel *model = nullptr;
  if (result == 0) {
    result = ZLVXloadmodel(env, &model, nullptr, n, m, 1, 0.0, obj.data(), sense_.data(),
                           rhs_.data(), vbeg.data(), vlen.data(), vind.data(), vval.data(),
                           lb.data(), ub.data(), vtype.data(), names.data(), nullptr);
  }
  nametabfree(env, &generated);
  *rc = result;
  return result == 0 ? model : nullptr;
}

// The statement parser over the token stream.
class opbparser {
 public:
  opbparser(ZLVenv *env, opbtokens &tok, opbbuilder &b)
      : env_(env), tok_(tok), b_(b), terms_(envallocator<term>(env)),
        lits_(envallocator<literal>(env)), pieces_(envallocator<char *>(env)) {}

  void header() {
    static const char *const KEYS[] = {"#variable", "#constraint", "#product", "sizeproduct"};
    double vars = 100.0, rows = 100.0;
    int next = 0;
    for (;;) {
      const char *t = tok_.peek(0);
      if (t == nullptr) break;
      int k = next;
      while (k < 4 && !equalnocase(t, KEYS[k])) ++k;
      if (k == 4 || tok_.peek(1) == nullptr) break;
      char value[TOKENMAX + 2];
      std::snprintf(value, sizeof value, "%s", tok_.peek(1));
      tok_.pop();
      tok_.pop();
      next = k + 1;
      char *end = nullptr;
      const double v = std::strtod(value, &end);
      const bool ok = end != value && std::isfinite(v);
      if (!ok) logmsg(env_, "Warning: skipping invalid initial commit line\n");
      if (k == 0) vars = ok ? v : 0.0;
      if (k == 1) rows = ok ? v : 0.0;
      if (k == 2 && ok) vars += v;
      if (k == 3 && ok) rows += v;
    }
    b_.reserve(vars, rows);
  }

  void run() {
    header();
    bool firststatement = true;
    for (;;) {
      tok_.skipnewlines();
      const char *t = tok_.peek(0);
      if (t == nullptr) return;
      if (firststatement && isobjective(t)) {
        objective_ = true;
        tok_.pop();
        parseexpr();
        const char *end = tok_.peek(0);
        if (end == nullptr || end[0] != ';') tok_.fail("missing end character ';' of objective");
        tok_.pop();
        b_.addobj(terms_);
        objective_ = false;
      } else {
        constraint();
      }
      firststatement = false;
    }
  }

 private:
  // A first token that begins with "min:", letters in any case.
  static bool isobjective(const char *t) {
    return std::strlen(t) >= 4 && (t[0] == 'm' || t[0] == 'M') && (t[1] == 'i' || t[1] == 'I') &&
           (t[2] == 'n' || t[2] == 'N') && t[3] == ':';
  }
  static bool endsterm(const char *t) {
    return t[0] == '+' || t[0] == '-' || t[0] == ';' || t[0] == '<' || t[0] == '=' || t[0] == '>';
  }
  static bool endsexpr(const char *t) {
    return t[0] == ';' || t[0] == '<' || t[0] == '=' || t[0] == '>';
  }

  void malformed() {
    tok_.fail(objective_ ? "Malformed term in expression in the objective"
                         : "Malformed term in expression in one constraint");
  }

  // The pieces of the term at the front of the stream (line ends skipped), consumed.
  void collectterm() {
    for (char *p : pieces_) envfree(env_, p);
    pieces_.clear();
    const char *first = tok_.peek(0);
    pieces_.push_back(copy(first));
    tok_.pop();
    for (;;) {
      const char *t = tok_.peek(0);
      if (t == nullptr) return;
      if (std::strcmp(t, "\n") == 0) {
        tok_.pop();
        continue;
      }
      if (endsterm(t)) return;
      if (pieces_.size() >= 2 && isdigit(t[0]) && readsnumber(t)) return;
      pieces_.push_back(copy(t));
      tok_.pop();
    }
  }

  char *copy(const char *t) {
    const size_t len = std::strlen(t);
    auto *c = static_cast<char *>(envmalloc(env_, len + 1));
    if (c == nullptr) throw std::bad_alloc();
    std::memcpy(c, t, len + 1);
    return c;
  }

  void parseexpr() {
    terms_.clear();
    for (;;) {
      tok_.skipnewlines();
      const char *t = tok_.peek(0);
      if (t == nullptr || endsexpr(t)) return;
      collectterm();
      size_t next = 0;
      double coef = 1.0;
      const char *p0 = pieces_[0];
      const char *firstlit = nullptr;
      if (std::strcmp(p0, "+") == 0 || std::strcmp(p0, "-") == 0) {
        if (p0[0] == '-') coef = -1.0;
        next = 1;
        if (next >= pieces_.size()) malformed();
        if (isdigit(pieces_[next][0])) {
          char *end = nullptr;
          const double v = std::strtod(pieces_[next], &end);
          if (end == pieces_[next]) malformed();
          coef *= v;
          ++next;
          if (next >= pieces_.size()) malformed();
        }
        firstlit = pieces_[next++];
      } else if ((p0[0] == '+' || p0[0] == '-') && isdigit(p0[1])) {
        coef = std::strtod(p0, nullptr);
        next = 1;
        if (next >= pieces_.size()) malformed();
        firstlit = pieces_[next++];
      } else if (p0[0] == '+' || p0[0] == '-') {
        coef = p0[0] == '-' ? -1.0 : 1.0;
        firstlit = p0 + 1;
        next = 1;
      } else if (isdigit(p0[0])) {
        char *end = nullptr;
        const double v = std::strtod(p0, &end);
        if (end == p0) malformed();
        coef = v;
        next = 1;
        if (next >= pieces_.size()) malformed();
        firstlit = pieces_[next++];
      } else {
        firstlit = p0;
        next = 1;
      }
      lits_.clear();
      addliteral(firstlit);
      for (; next < pieces_.size(); ++next) addliteral(pieces_[next]);
      if (coef == 0.0) continue;
      if (lits_.size() == 1) {
        terms_.push_back(term{coef, lits_[0].col, lits_[0].neg});
      } else {
        terms_.push_back(term{coef, b_.product(lits_), 0});
      }
    }
  }

  void addliteral(const char *text) {
    uint8_t neg = 0;
    if (text[0] == '~') {
      neg = 1;
      ++text;
    }
    if (text[0] == '\0') malformed();
    if (readsnumber(text)) {
      std::printf("Warning: variable name <%s> starts with a number\n", text);
    }
    lits_.push_back(literal{b_.column(text), neg});
  }

  void constraint() {
    objective_ = false;
    parseexpr();
    const char *rel = tok_.peek(0);
    if (terms_.empty() && rel != nullptr && rel[0] == ';') {
      logmsg(env_, "Warning: skipping empty constraint in inputfile\n");
      tok_.pop();
      return;
    }
    if (rel == nullptr || (rel[0] != '<' && rel[0] != '=' && rel[0] != '>')) {
      tok_.fail("Incomplete constraint");
    }
    const char sense = rel[0];
    char glued[TOKENMAX + 2] = "";
    const bool twochar = (rel[0] == '<' || rel[0] == '>') && rel[1] == '=';
    if (rel[0] == '=' && rel[1] != '\0') {
      std::snprintf(glued, sizeof glued, "%s", rel + 1);
    } else if (twochar && rel[2] != '\0') {
      std::snprintf(glued, sizeof glued, "%s", rel + 2);
    }
    tok_.pop();
    double rhs = 0.0;
    if (glued[0] != '\0') {
      char *end = nullptr;
      rhs = std::strtod(glued, &end);
      if (end == glued) tok_.fail("Unrecognized constraint RHS");
    } else {
      double sign = 1.0;
      for (;;) {
        const char *t = tok_.peek(0);
        if (t == nullptr) tok_.fail("Unrecognized constraint RHS");
        if (std::strcmp(t, "\n") == 0) {
          tok_.pop();
          continue;
        }
        if (std::strcmp(t, "+") == 0 || std::strcmp(t, "-") == 0) {
          if (t[0] == '-') sign = -sign;
          tok_.pop();
          continue;
        }
        char *end = nullptr;
        rhs = sign * std::strtod(t, &end);
        if (end == t) tok_.fail("Unrecognized constraint RHS");
        tok_.pop();
        break;
      }
    }
    const char *end = tok_.peek(0);
    if (end == nullptr || end[0] != ';') tok_.fail("missing end character ';' of constraint");
    tok_.pop();
    b_.addrow(terms_, sense, rhs);
  }

  ZLVenv *env_;
  opbtokens &tok_;
  opbbuilder &b_;
  evec<term> terms_;
  evec<literal> lits_;
  evec<char *> pieces_;
  bool objective_ = false;

 public:
  ~opbparser() {
    for (char *p : pieces_) envfree(env_, p);
  }
};

void report(ZLVenv *env, const char *path, opbtokens &tok, const char *text) {
  logmsg(env, "Error reading OPB format file %s at line %llu\n", path,
         static_cast<unsigned long long>(tok.lineno()));
  if (text != nullptr && text[0] != '\0') logmsg(env, "%s\n", text);
  char near[160];
  tok.neighbours(near, sizeof near);
  if (near[0] != '\0') logmsg(env, "Neighboring tokens: \" %s\"\n", near);
  logmsg(env, "\n");
  seterror(env, ZLV_ERROR_FILE_READ, 0, "%s", text != nullptr && text[0] != '\0'
                                                 ? text
                                                 : "Error reading OPB format file");
}

}  // namespace

ZLVmodel *opbread(ZLVenv *env, const char *path) {
  char message[FILE_MSGBUFLEN];
  int kind = 'f';
  FILE *file = fileopen(path, "r", &kind, message);
  if (file == nullptr) {
    logmsg(env, "Error reading OPB format file %s at line %llu\n", path, 0ULL);
    if (message[0] != '\0') logmsg(env, "%s\n", message);
    logmsg(env, "\n");
    seterror(env, ZLV_ERROR_FILE_READ, 0, "%s",
             message[0] != '\0' ? message : "Unable to open OPB file");
    return nullptr;
  }
  ZLVmodel *model = nullptr;
  opbtokens *tok = nullptr;
  try {
    tok = new opbtokens(env, file);
  } catch (const std::bad_alloc &) {
    fileclose(file, kind);
    seterror(env, ZLV_ERROR_OUT_OF_MEMORY, 1, "Out of memory in OPB reader");
    return nullptr;
  }
  try {
    opbbuilder builder(env);
    builder.start();
    {
      opbparser parser(env, *tok, builder);
      parser.run();
    }
    int rc = 0;
    model = builder.finish(env, &rc);
  } catch (const opberror &e) {
    model = nullptr;
    if (e.code == ZLV_ERROR_FILE_READ) {
      report(env, path, *tok, tok->errtext());
    } else {
      seterror(env, e.code, 1, "Model too large for the OPB reader");
    }
  } catch (const std::bad_alloc &) {
    model = nullptr;
    seterror(env, ZLV_ERROR_OUT_OF_MEMORY, 1, "Out of memory in OPB reader");
  }
  delete tok;
  if (fileclosemsg(file, kind, 1, nullptr) != 0 && model != nullptr) {
    ZLVfreemodel(model);
    model = nullptr;
    seterror(env, ZLV_ERROR_FILE_READ, 0, "Unable to read file %s", path);
  }
  return model;
}

}  // namespace zelvon
