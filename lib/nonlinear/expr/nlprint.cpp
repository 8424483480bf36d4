// Infix text and node tables of expressions in array form.
//
// The formatter works on tokens: short zero-ended texts kept one after another in one text
// buffer, with an array of token start offsets and an array of next-token links (-1 ends a
// list). Each node's rendering is a token list (first, last); lists are joined by relinking, so
// no text is copied while the tree is rendered.
#include "nonlinear/expr/nlprint.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "model/store/mdlnames.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/sysinfo.h"

namespace zelvon {

namespace {

constexpr int64_t TOKEN_LIMIT = 2000000000;
constexpr size_t TOKEN_MAXLEN = 254;

// A growable array on the counting allocator; grows to 1.2 times what is needed when full.
template <typename T>
class growbuf {
 public:
  explicit growbuf(ZLVenv *env) : env_(env) {}
  ~growbuf() { envfree(env_, p_); }
  growbuf(const growbuf &) = delete;
  growbuf &operator=(const growbuf &) = delete;

  // Room for need entries: false when memory runs out (the contents stay valid).
  bool reserve(int64_t need) {
    if (need <= cap_) return true;
    const int64_t cap = static_cast<int64_t>(1.2 * static_cast<double>(need)) + 1;
    void *p = envrealloc(env_, p_, static_cast<size_t>(cap) * sizeof(T));
    if (p == nullptr) return false;
    p_ = static_cast<T *>(p);
    cap_ = cap;
    return true;
  }
  T *get() { return p_; }
  T &operator[](int64_t i) { return p_[i]; }
  // Hands the block to the caller.
  T *release() {
    T *p = p_;
    p_ = nullptr;
    cap_ = 0;
    return p;
  }

 private:
  ZLVenv *env_;
  T *p_ = nullptr;
  int64_t cap_ = 0;
};

struct toklist {
  int64_t first = -1;
  int64_t last = -1;
};

class tokens {
 public:
  explicit tokens(ZLVenv *env) : text_(env), start_(env), next_(env) {}

  // Appends a token with the text (cut to 254 characters); -1 with err set on failure.
  int64_t add(const char *s) {
    if (count_ >= TOKEN_LIMIT) {
      err = 10025;
      return -1;
    }
    size_t len = std::strlen(s);
    if (len > TOKEN_MAXLEN) len = TOKEN_MAXLEN;
    if (!text_.reserve(textlen_ + static_cast<int64_t>(len) + 1) || !start_.reserve(count_ + 1) ||
        !next_.reserve(count_ + 1)) {
      err = 10001;
      return -1;
    }
    std::memcpy(text_.get() + textlen_, s, len);
    text_[textlen_ + static_cast<int64_t>(len)] = '\0';
    start_[count_] = textlen_;
    next_[count_] = -1;
    textlen_ += static_cast<int64_t>(len) + 1;
    return count_++;
  }
  toklist single(const char *s) {
    const int64_t t = add(s);
    return {t, t};
  }
  // a followed by b.
  toklist join(toklist a, toklist b) {
    if (a.first < 0) return b;
    if (b.first < 0) return a;
    next_[a.last] = b.first;
    return {a.first, b.last};
  }
  // "(" list ")".
  toklist paren(toklist l) {
    const toklist open = single("(");
    if (err != 0) return {};
    const toklist close = single(")");
    if (err != 0) return {};
    return join(join(open, l), close);
  }
  const char *text(int64_t t) { return text_.get() + start_[t]; }
  int64_t next(int64_t t) { return next_[t]; }

  int err = 0;

 private:
  growbuf<char> text_;
  growbuf<int64_t> start_;
  growbuf<int64_t> next_;
  int64_t textlen_ = 0;
  int64_t count_ = 0;
};

// The children's lists joined by the operator; wrapped in brackets unless the node is the root.
toklist tokinfix(tokens &tk, const toklist *kids, int32_t c, const char *op, bool root) {
  toklist out;
  for (int32_t i = 0; i < c && tk.err == 0; ++i) {
    if (i > 0) out = tk.join(out, tk.single(op));
    out = tk.join(out, kids[i]);
  }
  if (tk.err != 0 || root) return out;
  return tk.paren(out);
}

// name(list), with the list's own brackets when it already is bracketed.
toklist tokfunc(tokens &tk, toklist kid, const char *name) {
  bool bracketed = false;
  if (kid.first >= 0) {
    const char *last = tk.text(kid.last);
    const size_t len = std::strlen(last);
    bracketed = tk.text(kid.first)[0] == '(' && len > 0 && last[len - 1] == ')';
  }
  if (!bracketed) kid = tk.paren(kid);
  if (tk.err != 0) return {};
  return tk.join(tk.single(name), kid);
}

// Text of a constant: "%g" when infinite or NaN, else the file number format.
void constanttext(double v, char *buf, size_t size) {
  if (!std::isfinite(v)) {
    std::snprintf(buf, size, "%g", v);
  } else {
    fmtnumber(buf, v);
  }
}

// Renders node k whose c children lie on top of the stack (top = first child).
int rendernode(tokens &tk, ZLVmodel *model, int32_t op, double data, bool root, const toklist *kids,
               int32_t c, toklist *out) {
  char buf[64 > MDL_NAMEBUFSIZE ? 64 : MDL_NAMEBUFSIZE + 1];
  switch (op) {
    case NLOP_CONSTANT:
      constanttext(data, buf, sizeof buf);
      *out = tk.single(buf);
      break;
    case NLOP_VARIABLE:
      if (model != nullptr) {
        const int rc = mdlcolname(model, nlexprcol(data), buf);
        if (rc != 0) return rc;
      } else {
        std::snprintf(buf, sizeof buf, "x%d", nlexprcol(data));
      }
      *out = tk.single(buf);
      break;
    case NLOP_PLUS:
    case NLOP_MULTIPLY: {
      const char *name = op == NLOP_PLUS ? "+" : "*";
      if (c == 0) {
        std::snprintf(buf, sizeof buf, "%s()", name);
        *out = tk.single(buf);
      } else if (c == 1) {
        *out = tokfunc(tk, kids[0], name);
      } else {
        *out = tokinfix(tk, kids, c, opcodelookup[op].symbol, root);
      }
      break;
    }
    case NLOP_MINUS:
    case NLOP_DIVIDE:
    case NLOP_POW:
    case NLOP_POWCONSTEXP:
    case NLOP_POWCONSTBASE:
      *out = tokinfix(tk, kids, c, opcodelookup[op].symbol, root);
      break;
    case NLOP_SIGNPOW: {
      toklist inner = tokinfix(tk, kids, c, ",", true);
      if (tk.err == 0) inner = tk.paren(inner);
      if (tk.err == 0) *out = tokfunc(tk, inner, opcodelookup[op].symbol);
      break;
    }
    default:
      *out = tokfunc(tk, c > 0 ? kids[0] : toklist{}, opcodelookup[op].symbol);
      break;
  }
  return tk.err;
}

}  // namespace

int nlexprtostr(ZLVenv *env, ZLVmodel *model, const char *prefix, int width, int32_t n,
                const int32_t *opcode, const double *data, const int32_t *parent, char **out) {
  if (n > NLPRINT_MAXNODES) return 10025;
  if (n < 1 || opcode == nullptr || data == nullptr || parent == nullptr) return 10003;
  if (prefix == nullptr || std::strlen(prefix) >= 255) prefix = "";
  if (width >= 0 && width < 4) width = 4;

  tokens tk(env);
  growbuf<toklist> stack(env);
  growbuf<int32_t> kidcount(env);
  if (!stack.reserve(n) || !kidcount.reserve(n)) return 10001;
  for (int32_t k = 0; k < n; ++k) kidcount[k] = 0;
  int64_t top = 0;  // stack entries in use

  for (int32_t k = n - 1; k >= 0; --k) {
    const int32_t op = opcode[k];
    if (op < 0 || op >= NLOP_COUNT) return 10003;
    const int32_t c = kidcount[k];
    if (c > top) return 10003;
    const bool root = parent[k] == -1;
    if (!root) {
      if (parent[k] < 0 || parent[k] >= k) return 10003;
      ++kidcount[parent[k]];
    }
    // Children pushed last are the ones with the lowest indices: reverse into array order.
    toklist *kids = stack.get() + (top - c);
    for (int32_t i = 0, j = c - 1; i < j; ++i, --j) {
      const toklist t = kids[i];
      kids[i] = kids[j];
      kids[j] = t;
    }
    toklist r;
    const int rc = rendernode(tk, model, op, data[k], root, kids, c, &r);
    if (rc != 0) return rc;
    top -= c;
    stack[top++] = r;
  }
  if (top != 1) return 10003;

  // Assembly: prefix at the start of every line, breaks before a token that would overflow.
  const size_t plen = std::strlen(prefix);
  growbuf<char> text(env);
  int64_t len = 0;
  int64_t linelen = 0;
  bool lineused = false;
  auto put = [&](const char *s, size_t l) {
    if (!text.reserve(len + static_cast<int64_t>(l) + 1)) return false;
    std::memcpy(text.get() + len, s, l);
    len += static_cast<int64_t>(l);
    return true;
  };
  if (!put(prefix, plen)) return 10001;
  linelen = static_cast<int64_t>(plen);
  for (int64_t t = stack[0].first; t >= 0; t = tk.next(t)) {
    const char *s = tk.text(t);
    const size_t l = std::strlen(s);
    if (width >= 0 && lineused && linelen + static_cast<int64_t>(l) > width) {
      if (!put("\n", 1) || !put(prefix, plen)) return 10001;
      linelen = static_cast<int64_t>(plen);
      lineused = false;
    }
    if (!put(s, l)) return 10001;
    linelen += static_cast<int64_t>(l);
    lineused = true;
  }
  if (!text.reserve(len + 1)) return 10001;
  text[len] = '\0';
  *out = text.release();
  return 0;
}

int nlexprprint(ZLVenv *env, const nlexpr *record, int text, int table) {
  int32_t n = 0;
  int32_t *opcode = nullptr;
  int32_t *parent = nullptr;
  double *data = nullptr;
  nlexprget(record, &n, &opcode, &data, &parent);
  if (text) {
    char *s = nullptr;
    const int rc = nlexprtostr(env, nullptr, "", -1, n, opcode, data, parent, &s);
    if (rc != 0) return rc;
    // Pieces end at the first blank past position 84 of the piece; that blank and those after
    // it are dropped.
    const char *p = s;
    while (*p != '\0') {
      size_t end = 0;
      while (p[end] != '\0' && !(p[end] == ' ' && end > 84)) ++end;
      logmsg(env, "   %.*s\n", static_cast<int>(end), p);
      p += end;
      while (*p == ' ') ++p;
    }
    logmsg(env, "\n");
    envfree(env, s);
  }
  if (table) {
    logmsg(env, "%10s %10s %10s %10s\n", "node", "opcode", "data", "parent");
    for (int32_t k = 0; k < n; ++k) {
      logmsg(env, "%10i, %10i %10g %10i\n", k, opcode[k], data[k], parent[k]);
    }
  }
  return 0;
}

}  // namespace zelvon
