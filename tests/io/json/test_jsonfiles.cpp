// The JSON solution document (exact beginning and end, escapes that keep it valid JSON, a large
// model in chunks), ZLVloadjson's text checks, and the tokenizer's answers on bad texts.
#include <string>
#include <vector>

#include "auxmodel.h"
#include "io/json/json.h"
#include "runtime/memory.h"

namespace zelvon::test {
namespace {

// Copies the document into a std::string and frees the library's buffer, so callers own no C
// memory. A failed call is recorded but does not stop the test: the result is then an empty
// string.
std::string jsonof(ZLVmodel *m) {
  char *text = nullptr;
  EXPECT_EQ(ZLVgetjsonsolution(m, &text), 0) << ZLVgeterrormsg(ZLVgetenv(m));
  std::string out = text != nullptr ? text : "";
  ZLVfree(text);
  return out;
}

// Whether Debian's Python parses the file as JSON (skipped as true when Python is missing).
bool pythonparses(const std::string &path) {
  if (access("/usr/bin/python3", X_OK) != 0) return true;
  // The path goes into the shell command without quotes, so it must be a plain name such as
  // ex.json, without spaces or shell characters.
  const std::string cmd = "/usr/bin/python3 -c 'import json,sys; json.load(open(sys.argv[1]))' " +
                          path + " 2>/dev/null";
  // Python ends with a nonzero status when json.load throws, so only a complete, valid document
  // gives 0.
  return std::system(cmd.c_str()) == 0;
}

TEST_F(auxfiles, jsonsolutiondocument) {
  ZLVmodel *m = makeex(true);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "JSONSolDetail", 0), 0);
  // Only the beginning and the end are compared, since the run time between them differs from run
  // to run. The tail lists x and y but not z, whose value is 0.
  const std::string text = jsonof(m);
  const std::string head = "{ \"SolutionInfo\": { \"Status\": 2, \"Runtime\": ";
  const std::string tail =
      ", \"Vars\": [ { \"VarName\": \"x\", \"X\": 1}, { \"VarName\": \"y\", \"X\": 3}]}";
  EXPECT_EQ(text.rfind(head, 0), 0u) << text;
  // Without this check a short text would make the unsigned subtraction below wrap around, and
  // substr would throw instead of reporting the text.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  ASSERT_EQ(ZLVwrite(m, "ex.json"), 0) << ZLVgeterrormsg(env_);
  // Nothing is solved between the two calls, so even the run time must agree and the file must
  // equal the string byte for byte.
  EXPECT_EQ(readfile("ex.json"), text);
  EXPECT_TRUE(pythonparses("ex.json"));

  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "JSONSolDetail", 1), 0);
  const std::string detail = jsonof(m);
  for (const char *member : {"\"RC\"", "\"VBasis\"", "\"Constrs\""}) {
    EXPECT_NE(detail.find(member), std::string::npos) << member << "\n" << detail;
  }
  ZLVfreemodel(m);
}

TEST_F(auxfiles, jsonescapesnames) {
  ZLVmodel *m = makeex(false);
  ASSERT_EQ(ZLVsetstrattrelement(m, "VarName", 0, "q\"b\\c\x01" "d"), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Method", 1), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  const std::string text = jsonof(m);
  EXPECT_NE(text.find("\"q\\\"b\\\\c\\u0001d\""), std::string::npos) << text;
  writefile("esc.json", text);
  EXPECT_TRUE(pythonparses("esc.json"));
  ZLVfreemodel(m);
}

TEST_F(auxfiles, jsonwithoutasolve) {
  ZLVmodel *m = makeex(false);
  char *text = nullptr;
  // The same missing solution gives 10003 here but 10005 from the file writer below. The output
  // pointer must stay null, and the existing file must keep its contents.
  EXPECT_EQ(ZLVgetjsonsolution(m, &text), 10003);
  EXPECT_EQ(text, nullptr);
  writefile("old.json", "{}");
  EXPECT_EQ(ZLVwrite(m, "old.json"), 10005);
  EXPECT_EQ(readfile("old.json"), "{}");
  ZLVfreemodel(m);
}

TEST_F(auxfiles, jsonlargemodelchunksjoin) {
  // Enough variables that the document streams in many chunks; it must still be one valid text
  // with every variable in it.
  const int n = 4000;
  std::vector<double> obj(n, 1.0);
  ZLVmodel *m = nullptr;
  // No names are passed, so the variables get default names that count from C0. The last one is
  // C3999, which the search at the end of the test looks for.
  ASSERT_EQ(ZLVnewmodel(env_, &m, "wide", n, obj.data(), nullptr, nullptr, nullptr, nullptr), 0);
  std::vector<int> ind(n);
  std::vector<double> val(n, 1.0);
  for (int j = 0; j < n; ++j) ind[j] = j;
  ASSERT_EQ(ZLVaddconstr(m, n, ind.data(), val.data(), '>', 1, "cover"), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Method", 1), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "JSONSolDetail", 1), 0);
  const std::string text = jsonof(m);
  // 16384 * 4 is 65,536 bytes, so the text must be longer than four blocks of 16,384.
  EXPECT_GT(text.size(), 16384u * 4);
  ASSERT_EQ(ZLVwrite(m, "wide.json"), 0) << ZLVgeterrormsg(env_);
  EXPECT_EQ(readfile("wide.json"), text);
  EXPECT_TRUE(pythonparses("wide.json"));
  EXPECT_NE(text.find("\"C3999\""), std::string::npos);
  ZLVfreemodel(m);
}

// In a failing case the text is a fragment the error message must contain, or null for no such
// check. The code then only selects the failure branch, which asks for any nonzero result.
struct loadcase {
  const char *title;
  std::string bytes;
  int code;
  const char *text;  // the loaded text on success
};

TEST_F(auxfiles, loadjsontext) {
  // The NUL case passes its length, 9, because a string built from the bare literal would stop
  // after the four characters before the NUL.
  const loadcase cases[] = {
      {"empty file", "", 0, ""},
      {"plain text", "{\"a\": [1, 2]}\n", 0, "{\"a\": [1, 2]}\n"},
      {"NUL byte", std::string("{\"a\"\0: 1}", 9), 10012, nullptr},
      {"byte above ASCII", "{\"a\": \"\xc3\"}", 10012, "U+00c3"},
  };
  for (const loadcase &c : cases) {
    SCOPED_TRACE(c.title);
    writefile("in.json", c.bytes);
    char *text = nullptr;
    const int rc = ZLVloadjson(env_, "in.json", &text);
    if (c.code == 0) {
      ASSERT_EQ(rc, 0) << ZLVgeterrormsg(env_);
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(std::string(text), c.text);
    } else {
      EXPECT_NE(rc, 0);
      EXPECT_EQ(text, nullptr);
      if (c.text != nullptr) {
        EXPECT_NE(std::string(ZLVgeterrormsg(env_)).find(c.text), std::string::npos)
            << ZLVgeterrormsg(env_);
      }
    }
    ZLVfree(text);
  }
  char *text = nullptr;
  EXPECT_NE(ZLVloadjson(env_, "missing.json", &text), 0);
  // The output pointer must be null on entry. in.json still exists from the last case, so 10003
  // here is about the non-null pointer and not about a missing file.
  char placeholder = 0;
  text = &placeholder;
  EXPECT_EQ(ZLVloadjson(env_, "in.json", &text), 10003);
}

struct tokcase {
  const char *text;
  int rc;
};

TEST(jsontokenizer, acceptsorrefuses) {
  // An empty text counts as success with no tokens needed, while a missing comma or colon, an open
  // string, a mismatched bracket, an unknown escape and a key that is no string each give 10005.
  const tokcase cases[] = {
      {"", 0},
      {"  {}  ", 0},
      {R"({"a": [1, -2.5e3, true, null], "b": {"c": "x\"y"}})", 0},
      {R"(["\u00e9", 0])", 0},
      {"{\"a\": 1 \"b\": 2}", 10005},
      {"{\"a\" 1}", 10005},
      {"\"open", 10005},
      {"{\"a\": [1, 2}", 10005},
      {"[\"\\q\"]", 10005},
      {"{1: 2}", 10005},
  };
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  for (const tokcase &c : cases) {
    jsontok *tokens = nullptr;
    int n = 0;
    EXPECT_EQ(jsontokenizeall(env, c.text, &tokens, &n), c.rc) << c.text;
    envfree(env, tokens);
  }
  // Deep nesting is no problem for the flat tokenizer, and the description walk refuses it.
  std::string deep(1000, '[');
  deep += std::string(1000, ']');
  jsontok *tokens = nullptr;
  int n = 0;
  EXPECT_EQ(jsontokenizeall(env, deep.c_str(), &tokens, &n), 0);
  // The text has 2,000 brackets but 1,000 tokens: an array is one token, not one for each bracket.
  EXPECT_EQ(n, 1000);
  envfree(env, tokens);
  restjobinfo info{};
  char message[512] = "";
  // The object around the arrays makes the nesting 1,001 levels deep.
  const std::string nested = "{\"a\": " + deep + "}";
  EXPECT_NE(jsonparseobj(nested.c_str(), &info, message), 0);
  ZLVfreeenv(env);
}

}  // namespace
}  // namespace zelvon::test
