// Solution, summary, hint, priority and attribute files of the small LP "ex": the exact lines
// written, write-then-read into a fresh copy, and malformed files that must fail and change
// nothing.
#include <cmath>
#include <string>
#include <vector>

#include "auxmodel.h"

namespace zelvon::test {
namespace {

using strings = std::vector<std::string>;

TEST_F(auxfiles, solutionfilelines) {
  ZLVmodel *m = makeex(true);
  ASSERT_EQ(ZLVwrite(m, "ex.sol"), 0) << ZLVgeterrormsg(env_);
  EXPECT_EQ(lines("ex.sol"),
            (strings{"# Solution for model ex", "# Objective value = 7", "x 1", "y 3", "z 0"}));
  // With this parameter set the writer drops zero values, so the line for z disappears and the
  // others stay the same.
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_SPARSESOLFILE", 1), 0);
  ASSERT_EQ(ZLVwrite(m, "sparse.sol"), 0);
  EXPECT_EQ(lines("sparse.sol"),
            (strings{"# Solution for model ex", "# Objective value = 7", "x 1", "y 3"}));
  ZLVfreemodel(m);
}

TEST_F(auxfiles, nosolutionfailsandkeepstheoldfile) {
  ZLVmodel *m = makeex(false);
  writefile("ex.sol", "old contents\n");
  EXPECT_EQ(ZLVwrite(m, "ex.sol"), 10005);
  EXPECT_EQ(readfile("ex.sol"), "old contents\n");
  // The first write had an old file to keep; this one has none, and the failure must not create
  // one.
  EXPECT_EQ(ZLVwrite(m, "new.sol"), 10005);
  EXPECT_FALSE(exists("new.sol"));
  // No temporary file is left beside it.
  int others = 0;
  for (const auto &entry : std::filesystem::directory_iterator(".")) {
    // Counts whatever is in the directory besides ex.sol, so a leftover under any name is found.
    if (entry.path().filename() != "ex.sol") ++others;
  }
  EXPECT_EQ(others, 0);
  ZLVfreemodel(m);
}

TEST_F(auxfiles, summaryfilebegins) {
  ZLVmodel *m = makeex(true);
  ASSERT_EQ(ZLVwrite(m, "ex.sum"), 0) << ZLVgeterrormsg(env_);
  strings got = lines("ex.sum");
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[0], "STATUS=2");
  EXPECT_EQ(got[1], "SOLCOUNT=1");
  EXPECT_EQ(got[2], "OBJVAL=7");
  const char *order[] = {"OBJBOUND=", "RUNTIME=", "WORK=", "ITERCOUNT=", "NODECOUNT="};
  // An index into the order list that only moves forward. A key may be absent or repeated, but one
  // that comes too late fails: after WORK= the index is 2, and a RUNTIME= line then runs it to 5,
  // past the end.
  size_t next = 0;
  for (size_t k = 3; k < got.size(); ++k) {
    while (next < 5 && got[k].rfind(order[next], 0) != 0) ++next;
    EXPECT_LT(next, 5u) << "unexpected or out-of-order line " << got[k];
  }
  ZLVfreemodel(m);
}

TEST_F(auxfiles, hintandpriorityfiles) {
  ZLVmodel *m = makeex(false);
  const int ind[] = {0, 1};
  const double hint[] = {1, 2};
  ASSERT_EQ(ZLVsetdblattrlist(m, "VarHintVal", 2, ind, hint), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(ZLVwrite(m, "ex.hnt"), 0) << ZLVgeterrormsg(env_);
  // z has no hint and gets no line. The 0 after each value is the hint priority, which the test
  // never set.
  EXPECT_EQ(lines("ex.hnt"), (strings{"# MIP variable hints", "x 1 0", "y 2 0"}));

  ASSERT_EQ(ZLVsetintattrelement(m, "BranchPriority", 0, 5), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(ZLVwrite(m, "ex.ord"), 0) << ZLVgeterrormsg(env_);
  strings ord = lines("ex.ord");
  // Only the header and the line for x are fixed; the test leaves open whether variables with
  // priority 0 get lines too.
  ASSERT_GE(ord.size(), 2u);
  EXPECT_EQ(ord[0], "# MIP branch priorities");
  EXPECT_EQ(ord[1], "x 5");

  // Read back into a fresh copy.
  ZLVmodel *fresh = makeex(false);
  ASSERT_EQ(ZLVread(fresh, "ex.hnt"), 0) << ZLVgeterrormsg(env_);
  ASSERT_EQ(ZLVread(fresh, "ex.ord"), 0) << ZLVgeterrormsg(env_);
  std::vector<double> h = dblarray(fresh, "VarHintVal", 3);
  EXPECT_EQ(h[0], 1);
  EXPECT_EQ(h[1], 2);
  EXPECT_GE(h[2], 1e100);  // never set
  EXPECT_EQ(intarray(fresh, "BranchPriority", 3), (std::vector<int>{5, 0, 0}));
  ZLVfreemodel(fresh);
  ZLVfreemodel(m);
}

// An empty hints or prios vector means that attribute is not checked, so each case fills only the
// one its file type sets.
struct listcase {
  const char *title;
  const char *name;
  std::string text;
  int code;  // 0: read succeeds
  std::vector<double> hints;  // VarHintVal after the read (hint files)
  std::vector<int> prios;     // BranchPriority after the read (priority files)
};

TEST_F(auxfiles, hintandpriorityfilesreadorfail) {
  const double u = 1e101;  // never set
  // Several failing cases put a good line before the bad one. In "x 1 0" followed by "y 2", the
  // hint for x must stay unset too, because a file is applied as a whole or not at all.
  const listcase cases[] = {
      {"hints", "a.hnt", "# MIP variable hints\nx 1 0\ny 2 5\n", 0, {1, 2, u}, {}},
      {"CR line ends", "cr.hnt", "x 1 0\r\ny 2 5\r\n", 0, {1, 2, u}, {}},
      {"unknown names are skipped", "u.hnt", "q 4 0\nx 1 0\n", 0, {1, u, u}, {}},
      {"a hint without its priority", "p.hnt", "x 1 0\ny 2\n", 10012, {u, u, u}, {}},
      {"NUL byte", "n.hnt", std::string("x 1 0\ny\0 2 0\n", 14), 10012, {u, u, u}, {}},
      {"priorities", "a.ord", "# MIP branch priorities\nx 5\nz -1\n", 0, {}, {5, 0, -1}},
      {"three tokens on a priority line", "t.ord", "x 5\ny 1 2\n", 10012, {}, {0, 0, 0}},
      {"a line too long", "l.ord", "x 5" + std::string(20750, ' ') + "\n", 10012, {}, {0, 0, 0}},
  };
  for (const listcase &c : cases) {
    SCOPED_TRACE(c.title);
    // The extension in the case's name selects the reader, .hnt for hints and .ord for priorities.
    writefile(c.name, c.text);
    ZLVmodel *m = makeex(false);
    const int rc = ZLVread(m, c.name);
    const std::string message = ZLVgeterrormsg(env_);
    EXPECT_EQ(rc, c.code) << message;
    if (rc != 0) {
      EXPECT_FALSE(message.empty());
    }
    if (!c.hints.empty()) {
      // Starts at -1, a value no case expects, so an array the call left unfilled cannot pass.
      std::vector<double> h(3, -1);
      // A failing query counts as no hint set for all three variables.
      if (ZLVgetdblattrarray(m, "VarHintVal", 0, 3, h.data()) != 0) h.assign(3, u);
      // Any value from 1e100 up means never set; mapping them all to u lets the vectors be
      // compared exactly.
      for (double &v : h) v = v >= 1e100 ? u : v;
      EXPECT_EQ(h, c.hints);
    }
    if (!c.prios.empty()) {
      EXPECT_EQ(intarray(m, "BranchPriority", 3), c.prios);
    }
    ZLVfreemodel(m);
  }
}

TEST_F(auxfiles, solutionreadasstart) {
  ZLVmodel *m = makeex(true);
  ASSERT_EQ(ZLVwrite(m, "ex.sol"), 0);
  ZLVmodel *fresh = makeex(false);
  ASSERT_EQ(ZLVread(fresh, "ex.sol"), 0) << ZLVgeterrormsg(env_);
  int numstart = 0;
  // No ZLVupdatemodel comes between the read and these queries, so the read itself must make the
  // start visible.
  ASSERT_EQ(ZLVgetintattr(fresh, "NumStart", &numstart), 0);
  EXPECT_EQ(numstart, 1);
  // The file has a line for z, so its start is a real 0 and not the never-set value.
  EXPECT_EQ(dblarray(fresh, "Start", 3), (std::vector<double>{1, 3, 0}));
  ZLVfreemodel(fresh);
  ZLVfreemodel(m);
}

TEST_F(auxfiles, startfilewithanulbyteisrefused) {
  writefile("nul.sol", std::string("x 1\0 2\ny 3\n", 11));
  ZLVmodel *m = makeex(false);
  EXPECT_EQ(ZLVread(m, "nul.sol"), 10012);
  EXPECT_NE(std::string(ZLVgetmerrormsg(m)).find("NUL byte at line 1"), std::string::npos)
      << ZLVgetmerrormsg(m);
  double v = 0;
  // Index 1 is y: its good line after the bad one must not be applied either.
  ASSERT_EQ(ZLVgetdblattrelement(m, "Start", 1, &v), 0);
  EXPECT_GE(v, 1e100);
  ZLVfreemodel(m);
}

TEST_F(auxfiles, failedstartwritekeepstheoldfile) {
  ZLVmodel *m = makeex(false);
  ASSERT_EQ(ZLVsetdblattrelement(m, "Start", 0, 1), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  writefile("s.mst", "old contents\n");
  // The selected start does not exist: the writer fails after its first line.
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "StartNumber", 3), 0);
  EXPECT_EQ(ZLVwrite(m, "s.mst"), 10005);
  EXPECT_EQ(readfile("s.mst"), "old contents\n");
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "StartNumber", 0), 0);
  // The same write succeeds once an existing start is selected, so the failure above came from the
  // selection alone. y and z have no start value and get no line.
  ASSERT_EQ(ZLVwrite(m, "s.mst"), 0) << ZLVgetmerrormsg(m);
  EXPECT_EQ(lines("s.mst"), (strings{"# MIP start", "x 1"}));
  ZLVfreemodel(m);
}

TEST_F(auxfiles, attributefileroundtrip) {
  ZLVmodel *m = makeex(false);
  const int ind[] = {0, 2};
  // Both values are exact in binary, so the test can compare them with == after the trip through
  // text.
  const double hint[] = {1.5, 0.25};
  ASSERT_EQ(ZLVsetdblattrlist(m, "VarHintVal", 2, ind, hint), 0);
  ASSERT_EQ(ZLVsetintattrelement(m, "BranchPriority", 1, 4), 0);
  ASSERT_EQ(ZLVsetintattrelement(m, "Lazy", 0, 2), 0);
  ASSERT_EQ(ZLVsetstrattrelement(m, "VTag", 0, "plain tag"), 0);
  ASSERT_EQ(ZLVsetstrattrelement(m, "VTag", 1, "quote\" and back\\"), 0);
  // A backslash at the end stands right before the closing quote of the written tag, where a
  // writer that left it unescaped would lose the quote.
  ASSERT_EQ(ZLVsetstrattrelement(m, "CTag", 0, "ends in a backslash\\"), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Method", 1), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  // The basis is saved before the write, to be compared with what a model that was never solved
  // gets from the file.
  const std::vector<int> vbasis = intarray(m, "VBasis", 3);
  const std::vector<int> cbasis = intarray(m, "CBasis", 1);
  ASSERT_EQ(ZLVwrite(m, "ex.attr"), 0) << ZLVgeterrormsg(env_);
  strings got = lines("ex.attr");
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0], "# Attribute file for model ex");
  EXPECT_EQ(got[1], "ZLV_ATTR_FILE_VERSION 140000");
  EXPECT_EQ(got[2], "SECTION FINGERPRINT");
  // Ten characters are 0x and eight more for the fingerprint.
  EXPECT_EQ(got[3].size(), 10u);
  EXPECT_EQ(got[3].rfind("0x", 0), 0u) << got[3];

  // Read back into the model it came from, the fingerprint checked.
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_STRICTATTRFILE", 1), 0);
  // Emptied so that the message found below can only come from this read.
  log_.clear();
  ASSERT_EQ(ZLVread(m, "ex.attr"), 0) << ZLVgeterrormsg(env_);
  EXPECT_NE(log_.find("Fingerprint check OK"), std::string::npos) << log_;
  // A fresh copy of the model without the attributes has another fingerprint.
  ZLVmodel *other = makeex(false);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(other), "ZELV_PAR_STRICTATTRFILE", 1), 0);
  // Strict checking turns the differing fingerprint into error 10003.
  EXPECT_EQ(ZLVread(other, "ex.attr"), 10003);
  EXPECT_NE(std::string(ZLVgeterrormsg(env_)).find("mismatch"), std::string::npos);
  ZLVfreemodel(other);

  ZLVmodel *fresh = makeex(false);
  // The strict parameter is not set for this copy, so the same file is accepted although the
  // fingerprints differ, and its attributes are applied.
  ASSERT_EQ(ZLVread(fresh, "ex.attr"), 0) << ZLVgeterrormsg(env_);
  std::vector<double> h = dblarray(fresh, "VarHintVal", 3);
  EXPECT_EQ(h[0], 1.5);
  EXPECT_EQ(h[2], 0.25);
  EXPECT_EQ(intarray(fresh, "BranchPriority", 3), (std::vector<int>{0, 4, 0}));
  EXPECT_EQ(intarray(fresh, "Lazy", 1)[0], 2);
  EXPECT_EQ(intarray(fresh, "VBasis", 3), vbasis);
  EXPECT_EQ(intarray(fresh, "CBasis", 1), cbasis);
  const char *tags[][2] = {{"VTag", "plain tag"}, {"VTag", "quote\" and back\\"},
                           {"CTag", "ends in a backslash\\"}};
  // Runs parallel to tags: entry k is the element that holds tag k, so the tags belong to
  // variables 0 and 1 and to constraint 0.
  const int tagindex[] = {0, 1, 0};
  for (int k = 0; k < 3; ++k) {
    char *text = nullptr;
    ASSERT_EQ(ZLVgetstrattrelement(fresh, tags[k][0], tagindex[k], &text), 0) << tags[k][1];
    EXPECT_STREQ(text, tags[k][1]);
  }
  ZLVfreemodel(fresh);
  ZLVfreemodel(m);
}

struct badattr {
  const char *title;
  std::string text;
  int code;  // 0: read succeeds
  const char *message;
};

std::string attrfile(const std::string &version, const std::string &body) {
  return "# Attribute file\nZLV_ATTR_FILE_VERSION " + version + "\n" + body;
}

TEST_F(auxfiles, malformedattributefiles) {
  const std::string start = "SECTION MIPSTART\nx 1\n";
  // The version cases sit on both sides of each limit: 80909 and 149999 are read, 80908 and 150000
  // are refused. The length cases count the line end: "x 1" is 3 characters, 20749 - 4 spaces make
  // it 20,748, and the newline 20,749. One more space is too long.
  const badattr cases[] = {
      {"oldest version read", attrfile("80909", start), 0, nullptr},
      {"newest version read", attrfile("149999", start), 0, nullptr},
      {"too old", attrfile("80908", start), 10012, nullptr},
      {"too new", attrfile("150000", start), 10012, nullptr},
      {"no header only warns", start, 0, nullptr},
      {"SECTION alone", attrfile("140000", "SECTION\nx 1\n"), 10012, nullptr},
      {"unknown section", attrfile("140000", "SECTION NOSUCHTHING\nx 1\n"), 10012, nullptr},
      {"three tokens on a priority line", attrfile("140000", "SECTION BRANCHPRIORITY\nx 1 2\n"),
       10012, nullptr},
      {"unknown names are skipped", attrfile("140000", "SECTION MIPSTART\nnosuch 4\nx 1\n"), 0,
       nullptr},
      {"CR line ends", attrfile("140000", "SECTION MIPSTART\r\nx 1\r\n"), 0, nullptr},
      {"NUL byte", attrfile("140000", std::string("SECTION MIPSTART\nx 1\0 2\n", 24)), 10012,
       nullptr},
      {"a line of 20,749 characters",
       attrfile("140000", "SECTION MIPSTART\nx 1" + std::string(20749 - 4, ' ') + "\n"), 0,
       nullptr},
      {"a line of 20,750 characters",
       attrfile("140000", "SECTION MIPSTART\nx 1" + std::string(20750 - 4, ' ') + "\n"), 10012,
       nullptr},
      {"257 tokens", attrfile("140000", "SECTION MIPSTART\nx" + [] {
                                std::string s;
                                // The leading x and 256 values make 257 tokens on one line.
                                for (int k = 0; k < 256; ++k) s += " 1";
                                return s;
                              }() + "\n"),
       10012, nullptr},
      {"truncated tag", attrfile("140000", "SECTION VTAG\nx \"open\n"), 10012, nullptr},
  };
  for (const badattr &c : cases) {
    SCOPED_TRACE(c.title);
    writefile("bad.attr", c.text);
    ZLVmodel *m = makeex(false);
    log_.clear();
    const int rc = ZLVread(m, "bad.attr");
    const std::string message = ZLVgeterrormsg(env_);
    // Unlike the loadjson test, this one compares the exact error code.
    EXPECT_EQ(rc, c.code) << message << "\n" << log_;
    std::vector<double> h = dblarray(m, "Start", 3);
    if (c.code == 0) {
      // Every case that succeeds must therefore set the start of x to 1; a new case without "x 1"
      // in a MIPSTART section would fail here.
      EXPECT_EQ(h[0], 1);
    } else {
      // Most failing files hold a line for x, so a reader that applied lines before checking the
      // rest would show up here.
      EXPECT_GE(h[0], 1e100);  // nothing applied
      EXPECT_GT(message.size(), 0u);
    }
    ZLVfreemodel(m);
  }
  // A value that is not one number is skipped with a warning; the other lines apply.
  writefile("skip.attr", attrfile("140000", "SECTION MIPSTART\nx 1.2.3\ny 2\n"));
  ZLVmodel *m = makeex(false);
  log_.clear();
  ASSERT_EQ(ZLVread(m, "skip.attr"), 0) << ZLVgeterrormsg(env_);
  EXPECT_NE(log_.find("ignoring value '1.2.3' for 'x'"), std::string::npos) << log_;
  std::vector<double> v = dblarray(m, "Start", 3);
  // x keeps the never-set value instead of getting 1.2 from the part that does parse.
  EXPECT_GE(v[0], 1e100);
  EXPECT_EQ(v[1], 2);
  ZLVfreemodel(m);
}

}  // namespace
}  // namespace zelvon::test
