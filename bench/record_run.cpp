// Recording and replay over a model set at default settings: each model is read and solved in
// an environment that records, the solve's basis (when it has one) is written and read into a
// fresh copy that must solve in 0 iterations, then the recording is replayed; the replay's own checks of counts and
// results must print no mismatch.
//   record_run MODEL_FILE ...   (run through bench/record_replay; METHOD in the environment sets
//   the parameter Method, else it keeps its default)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "zelvon_c.h"

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Replays a file with standard output sent to outname; the replay's result code.
int replayto(const char *file, const char *outname) {
  std::fflush(stdout);
  const int saved = dup(1);
  const int fd = open(outname, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  close(fd);
  const int rc = ZLVreplay(file);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  return rc;
}

std::string readall(const char *name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char **argv) {
  std::printf("%-10s %6s %22s %8s %10s %8s %8s %-10s\n", "model", "status", "objective",
              "solve s", "rec bytes", "bas it", "replay s", "replay");
  int bad = 0;
  for (int a = 1; a < argc; ++a) {
    const std::filesystem::path src = std::filesystem::absolute(argv[a]);
    std::string name = src.filename().string();
    name = name.substr(0, name.find('.'));
    char tmpl[] = "/tmp/zlvrecbenchXXXXXX";
    if (mkdtemp(tmpl) == nullptr) return 2;
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(tmpl);

    ZLVenv *env = nullptr;
    int rc = ZLVemptyenv(&env);
    if (rc == 0) rc = ZLVsetintparam(env, "OutputFlag", 0);
    if (rc == 0) rc = ZLVsetintparam(env, "Record", 1);
    if (rc == 0 && std::getenv("METHOD") != nullptr) {
      rc = ZLVsetintparam(env, "Method", std::atoi(std::getenv("METHOD")));
    }
    if (rc == 0) rc = ZLVstartenv(env);
    ZLVmodel *m = nullptr;
    if (rc == 0) rc = ZLVreadmodel(env, src.c_str(), &m);
    const auto t0 = std::chrono::steady_clock::now();
    if (rc == 0) rc = ZLVoptimize(m);
    const double solvetime = seconds(t0);
    int status = 0;
    double obj = 0;
    if (rc == 0) ZLVgetintattr(m, "Status", &status);
    if (rc == 0 && ZLVgetdblattr(m, "ObjVal", &obj) != 0) obj = 1e100;
    // The basis of the solve, read into a copy, solves in 0 iterations.
    // -1 when the solve left no basis (a barrier solve without crossover).
    double basisiters = -1;
    if (rc == 0 && status == ZLV_OPTIMAL && ZLVwrite(m, "m.bas") == 0) {
      basisiters = -2;
      ZLVmodel *copy = ZLVcopymodel(m);
      if (copy != nullptr && ZLVread(copy, "m.bas") == 0 && ZLVoptimize(copy) == 0) {
        ZLVgetdblattr(copy, "IterCount", &basisiters);
      }
      ZLVfreemodel(copy);
    }
    ZLVfreemodel(m);
    ZLVfreeenv(env);
    const auto bytes = std::filesystem::exists("recording000.zlvr")
                           ? std::filesystem::file_size("recording000.zlvr")
                           : 0;
    const auto t1 = std::chrono::steady_clock::now();
    const int replayrc = rc == 0 ? replayto("recording000.zlvr", "replay.out") : -1;
    const double replaytime = seconds(t1);
    const std::string out = readall("replay.out");
    const char *verdict = "ok";
    if (rc != 0) {
      verdict = "error";
    } else if (replayrc != 0 || out.find("Replay complete") == std::string::npos) {
      verdict = "failed";
    } else if (out.find("Status mismatch") != std::string::npos) {
      verdict = "status";
    } else if (out.find("Objective value mismatch") != std::string::npos) {
      verdict = "objective";
    } else if (out.find("mismatch") != std::string::npos) {
      verdict = "mismatch";
    } else if (basisiters != 0 && basisiters != -1) {
      verdict = "basis it";
    }
    if (std::string(verdict) != "ok") ++bad;
    std::printf("%-10s %6d %22.12e %8.2f %10llu %8.0f %8.2f %-10s\n", name.c_str(), status, obj,
                solvetime, static_cast<unsigned long long>(bytes), basisiters, replaytime,
                verdict);
    // The replay's mismatch lines, under the row.
    for (size_t at = out.find("mismatch"); at != std::string::npos;
         at = out.find("mismatch", at + 1)) {
      const size_t from = out.rfind('\n', at) + 1;
      std::printf("    %s\n", out.substr(from, out.find('\n', at) - from).c_str());
    }
    std::fflush(stdout);
    std::filesystem::current_path(old);
    std::filesystem::remove_all(tmpl);
  }
  std::printf("%d of %d not ok\n", bad, argc - 1);
  return bad == 0 ? 0 : 1;
}
