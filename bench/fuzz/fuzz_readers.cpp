// Seeded mutation runs over the file readers: LP files, MPS files and parameter files. Each run
// starts from small valid files of the format, applies a fixed number of mutations drawn from a
// seeded generator (byte flips, insertions of bytes and format words, deletions, repeats,
// splices, cuts), and reads every mutated file through the exported interface; a model that
// reads is written back as LP and MPS and read again. Built with the address and undefined-
// behaviour sanitizers, a crash or sanitizer report ends the run with the input left in
// fuzz-<format>-last.<suffix>; an input that takes longer than the time limit ends it as a hang.
//   fuzz_readers lp|mps|prm [ITERATIONS] [SEED] [SECONDS_PER_INPUT]
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "zelvon_c.h"

namespace {

// splitmix64: the same seed gives the same inputs on every machine.
struct rng {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }
};

const std::vector<std::string> kLpSeeds = {
    "\\ small LP\nMaximize\n obj: 3 x + 2 y - z + 4\nSubject To\n c1: x + y <= 4\n"
    " c2: x + 3 y >= 6\n c3: - x + z = 1\nBounds\n y <= 10\n -5 <= z <= 5\n w free\n"
    "Generals\n z\nEnd\n",
    "Minimize\n obj: x + y + [ x ^ 2 + 2 x * y + y ^ 2 ] / 2\nSubject To\n q: x + y + [ x ^ 2 ]"
    " <= 10\n i: b = 1 -> x + y >= 2\nBounds\n x <= 1e30\n -inf <= y <= inf\nBinaries\n b\n"
    "SOS\n s1: S1 :: x:1 y:2\nEnd\n",
    "Minimize\n obj: x + 2 y - 3\nSubject To\n c: x + y >= 1\nLazy Constraints\n l: x <= 5\n"
    "User Cuts\n u: y <= 7\nBounds\n x <= 8\nSemi-continuous\n x\nEnd\n",
    "Minimize\n 2 x\nSubject To\n x + y >= 1\nGeneral Constraints\n g1: y = MAX ( x , 3 )\n"
    " g2: z = ABS ( x )\n g3: p = PWL ( x ) : (0, 0) (1, 1)\n g4: r = AND ( b1 , b2 )\nEnd\n",
};

const std::vector<std::string> kMpsSeeds = {
    "NAME          TINY\nROWS\n N  COST\n L  LIM1\n G  LIM2\n E  MYEQN\nCOLUMNS\n"
    "    X1        COST         1.0   LIM1         1.0\n    X1        LIM2         1.0\n"
    "    MARKER                 'MARKER'                 'INTORG'\n"
    "    X2        COST         2.0   LIM1         1.0\n    X2        MYEQN       -1.0\n"
    "    MARKER                 'MARKER'                 'INTEND'\n"
    "    X3        COST        -1.0   MYEQN        1.0\nRHS\n"
    "    RHS       LIM1         4.0   LIM2         1.0\n    RHS       MYEQN        7.0\n"
    "RANGES\n    RNG       LIM1         2.5\nBOUNDS\n UP BND       X1           4.0\n"
    " LO BND       X2          -1.0\n UP BND       X2           1.0\n MI BND       X3\n"
    "ENDATA\n",
    "NAME QP\nOBJSENSE\n    MAX\nROWS\n N obj\n L c1\nCOLUMNS\n x obj 1 c1 1\n y obj 1 c1 2\n"
    "RHS\n rhs c1 1.0D1\nBOUNDS\n FR bnd x\n BV bnd y\nQUADOBJ\n x x 2\n x y 1\n"
    "QCMATRIX c1\n x x 1\nENDATA\n",
    "NAME SOS\nROWS\n N obj\n E e1\nCOLUMNS\n a obj 1 e1 1\n b obj 2 e1 1\n c obj 3 e1 1\n"
    "RHS\n rhs e1 1\nBOUNDS\n UP bnd a 1\n UP bnd b 1\n SC bnd c 5\nSOS\n S1 SOS s1 1\n"
    "    s1 a 1\n    s1 b 2\nENDATA\n",
};

const std::vector<std::string> kPrmSeeds = {
    "# parameters\nTimeLimit 10\nThreads=2\nMIPGap = 0.01\n\nMethod 1\nSeed 7\n",
    "DisplayInterval 5\nFeasibilityTol 1e-7\nPresolve -1\nNodeLimit inf\n",
    "PARAMETERSET\nMIPFocus 1\nPARAMETERSET\nCutoff -1e100\n",
};

// Words the formats give meaning to, and numbers that probe the edges.
const std::vector<std::string> kWords = {
    "\n",
    "\r",
    "\r\n",
    "\t",
    " ",
    ":",
    "::",
    "^",
    "[",
    "]",
    "/",
    "/ 2",
    "->",
    "(",
    ")",
    ",",
    "<=",
    ">=",
    "=",
    "==",
    "=<",
    "+",
    "-",
    "0",
    "1",
    "-1",
    "1e400",
    "-1e400",
    "1e300",
    "inf",
    "-inf",
    "infinity",
    "nan",
    "1e",
    "0x10",
    "1.0D3",
    "1.0x",
    "1e-300",
    "2147483647",
    "-2147483649",
    "9999999999999999999999",
    "Subject To",
    "Bounds",
    "Binaries",
    "Generals",
    "End",
    "Maximize",
    "Minimize",
    "free",
    "SOS",
    "S1 ::",
    "PWLObj",
    "General Constraints",
    "Lazy Constraints",
    "Scenario",
    "ROWS",
    "COLUMNS",
    "RHS",
    "RANGES",
    "BOUNDS",
    "ENDATA",
    "OBJSENSE",
    "MAX",
    "QUADOBJ",
    "QMATRIX",
    "QCMATRIX",
    "BILINEAR",
    "INDICATORS",
    "GENCONS",
    " N  ",
    " L  ",
    " G  ",
    " E  ",
    " UP BND ",
    " FX BND ",
    " BV BND ",
    " SC BND ",
    " LI ",
    "'MARKER'",
    "'INTORG'",
    "'INTEND'",
    "'SOSORG'",
    "'SOSEND'",
    "PARAMETERSET",
    "TimeLimit",
    "Threads",
    "Seed",
    "Dummy",
    "MAX (",
    "NORM (",
    "POLY (",
    "log_2 (",
    "NL :",
    "( PLUS , 0 , -1 )",
    std::string(300, 'a'),
    std::string("\0", 1),
};

std::string mutate(std::string text, const std::vector<std::string> &seeds, rng &r) {
  // Mostly one change, so that many inputs still read and reach the deeper parts.
  const size_t count = r.below(4) == 0 ? 2 + r.below(3) : 1;
  for (size_t k = 0; k < count; ++k) {
    const size_t at = r.below(text.size() + 1);
    switch (r.below(8)) {
      case 0:  // flip bits of a byte
        if (!text.empty()) text[r.below(text.size())] ^= static_cast<char>(1 + r.below(255));
        break;
      case 1:  // insert a byte
        text.insert(at, 1, static_cast<char>(r.below(256)));
        break;
      case 2:  // insert a format word
      case 3:
        text.insert(at, kWords[r.below(kWords.size())]);
        break;
      case 4: {  // delete a span
        const size_t len = 1 + r.below(16);
        if (at < text.size()) text.erase(at, len);
        break;
      }
      case 5: {  // repeat a span
        if (text.empty()) break;
        const size_t from = r.below(text.size());
        const size_t len = 1 + r.below(std::min<size_t>(64, text.size() - from));
        text.insert(at, text.substr(from, len));
        break;
      }
      case 6: {  // splice in a piece of another seed
        const std::string &other = seeds[r.below(seeds.size())];
        const size_t from = r.below(other.size());
        text.insert(at, other.substr(from, 1 + r.below(80)));
        break;
      }
      default:  // cut the file
        if (r.below(4) == 0) text.resize(at);
        break;
    }
  }
  return text;
}

// The first count in which the model read back differs from the model written, or NULL.
const char *sameshape(ZLVmodel *a, ZLVmodel *b) {
  static const char *const kCounts[] = {"NumVars",    "NumConstrs",  "NumNZs",        "NumQNZs",
                                        "NumSOS",     "NumQConstrs", "NumGenConstrs", "NumIntVars",
                                        "NumBinVars", "ModelSense"};
  for (const char *count : kCounts) {
    int x = 0, y = 0;
    if (ZLVgetintattr(a, count, &x) != 0 || ZLVgetintattr(b, count, &y) != 0 || x != y) {
      return count;
    }
  }
  return nullptr;
}

std::string lastinput;  // the file the current input is in, for the hang report

extern "C" void onalarm(int) {
  const char msg[] = "fuzz_readers: an input took longer than the time limit (a hang); it is in ";
  (void)!write(2, msg, sizeof msg - 1);
  (void)!write(2, lastinput.c_str(), lastinput.size());
  (void)!write(2, "\n", 1);
  _exit(3);
}

void writefile(const std::string &name, const std::string &text) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: fuzz_readers lp|mps|prm [ITERATIONS] [SEED] [SECONDS]\n");
    return 2;
  }
  const std::string format = argv[1];
  const long iterations = argc > 2 ? std::atol(argv[2]) : 2000;
  const uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 29;
  const unsigned seconds = argc > 4 ? static_cast<unsigned>(std::atoi(argv[4])) : 20;
  const std::vector<std::string> *seeds = nullptr;
  if (format == "lp") seeds = &kLpSeeds;
  if (format == "mps") seeds = &kMpsSeeds;
  if (format == "prm") seeds = &kPrmSeeds;
  if (seeds == nullptr) {
    std::fprintf(stderr, "fuzz_readers: unknown format '%s'\n", format.c_str());
    return 2;
  }
  const std::string input = "fuzz-" + format + "-last." + format;
  lastinput = input;
  signal(SIGALRM, onalarm);

  ZLVenv *env = nullptr;
  if (ZLVemptyenv(&env) != 0) return 2;
  ZLVsetintparam(env, "OutputFlag", 0);
  ZLVsetdblparam(env, "MemLimit", 2.0);  // a runaway read stops at the limit, it is no finding
  if (ZLVstartenv(env) != 0) return 2;

  // The seeds themselves must read, else the mutations start from refused files.
  for (size_t k = 0; k < seeds->size(); ++k) {
    writefile(input, (*seeds)[k]);
    int rc = 0;
    if (format == "prm") {
      rc = ZLVreadparams(env, input.c_str());
      ZLVresetparams(env);
      ZLVsetintparam(env, "OutputFlag", 0);
      ZLVsetdblparam(env, "MemLimit", 2.0);
    } else {
      ZLVmodel *model = nullptr;
      rc = ZLVreadmodel(env, input.c_str(), &model);
      ZLVfreemodel(model);
    }
    if (rc != 0) {
      std::printf("fuzz %s: seed %zu does not read (%d): %s\n", format.c_str(), k, rc,
                  ZLVgeterrormsg(env));
    }
  }

  rng r{seed};
  long read = 0, refused = 0, rewritten = 0, unreadable = 0;
  for (long k = 0; k < iterations; ++k) {
    std::string text = (*seeds)[r.below(seeds->size())];
    if (k > 0) text = mutate(text, *seeds, r);
    writefile(input, text);
    alarm(seconds);
    if (format == "prm") {
      ZLVenv *penv = nullptr;
      ZLVemptyenv(&penv);
      ZLVsetintparam(penv, "OutputFlag", 0);
      if (ZLVreadparams(penv, input.c_str()) == 0) {
        ++read;
        if (ZLVwriteparams(penv, "fuzz-prm-back.prm") == 0 &&
            ZLVreadparams(penv, "fuzz-prm-back.prm") == 0) {
          ++rewritten;
        }
      } else {
        ++refused;
      }
      ZLVfreeenv(penv);
    } else {
      ZLVmodel *model = nullptr;
      if (ZLVreadmodel(env, input.c_str(), &model) == 0) {
        ++read;
        for (const char *back : {"fuzz-back.lp", "fuzz-back.mps"}) {
          if (ZLVwrite(model, back) != 0) {
            // A model its reader accepted that the writer refuses.
            if (++unreadable <= 5) {
              const std::string kept =
                  "fuzz-unwritable-" + std::to_string(unreadable) + "." + format;
              writefile(kept, text);
              std::printf("fuzz %s: input %ld (kept as %s) cannot be written as %s: %s\n",
                          format.c_str(), k, kept.c_str(), back, ZLVgetmerrormsg(model));
            }
            continue;
          }
          ZLVmodel *again = nullptr;
          if (ZLVreadmodel(env, back, &again) == 0) {
            ++rewritten;
            const char *differs = sameshape(model, again);
            if (differs != nullptr && ++unreadable <= 5) {
              const std::string kept = "fuzz-changed-" + std::to_string(unreadable) + "-" + back;
              std::rename(back, kept.c_str());
              writefile(kept + ".input", text);
              std::printf("fuzz %s: input %ld read back from %s with another %s\n", format.c_str(),
                          k, kept.c_str(), differs);
            }
          } else if (++unreadable <= 5) {
            // A file the writer made that its reader refuses: kept for a look.
            const std::string kept = "fuzz-unreadable-" + std::to_string(unreadable) + "-" + back;
            std::rename(back, kept.c_str());
            writefile(kept + ".input", text);
            std::printf("fuzz %s: input %ld was written back as %s, which does not read: %s\n",
                        format.c_str(), k, kept.c_str(), ZLVgeterrormsg(env));
          }
          ZLVfreemodel(again);
        }
      } else {
        ++refused;
      }
      ZLVfreemodel(model);
    }
    alarm(0);
  }
  ZLVfreeenv(env);
  std::remove(input.c_str());
  std::remove("fuzz-back.lp");
  std::remove("fuzz-back.mps");
  std::remove("fuzz-prm-back.prm");
  std::printf(
      "fuzz %-3s %ld inputs (seed %llu): %ld read, %ld refused, %ld written back and "
      "read again, %ld not written back, not read again or read back changed; no crash, hang or "
      "sanitizer error\n",
      format.c_str(), iterations, static_cast<unsigned long long>(seed), read, refused, rewritten,
      unreadable);
  // A file the writer made that its own reader refuses is a finding as well.
  return unreadable == 0 ? 0 : 1;
}
