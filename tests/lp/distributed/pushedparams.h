// Reading the loopback server's request log and the captured logs in the distributed tests, and
// the fixture whose environment log they capture.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "zelvon_c.h"

namespace zelvon::test {

using paramchanges = std::vector<std::pair<std::string, std::string>>;

// How often needle occurs in text.
inline int countof(const std::string &text, const std::string &needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The parameter changes (routine 16: name and value text) that the server received, per job in
// the order the jobs first sent one. A request body is little-endian: a 12-byte header record
// (length 12, routine, argument count), then per argument its length, type code, element count
// and payload. With plainonly a compressed argument (type code 100 or more) fails the test.
inline std::vector<std::pair<std::string, paramchanges>> pushedparamsbyjob(const std::string &log,
                                                                         bool plainonly = false) {
  std::vector<std::string> order;
  std::map<std::string, paramchanges> byjob;
  auto le = [](const std::string &s, size_t at, int bytes) {
    uint64_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(s[at + k]);
    return v;
  };
  const std::string prefix = "> PUT /api/v1/jobs/";
  std::istringstream in(log);
  std::string line;
  std::string job;
  while (std::getline(in, line)) {
    if (line.rfind("> PUT ", 0) == 0 || line.rfind("> GET ", 0) == 0 ||
        line.rfind("> POST ", 0) == 0 || line.rfind("> DELETE ", 0) == 0) {
      job.clear();
      if (line.rfind(prefix, 0) == 0 && line.find("/worker?sync=true&cmd=16") != std::string::npos) {
        job = line.substr(prefix.size(), line.find('/', prefix.size()) - prefix.size());
      }
      continue;
    }
    if (job.empty() || line.rfind("> bodyhex ", 0) != 0) continue;
    const std::string hex = line.substr(10);
    std::string body;
    for (size_t k = 0; k + 1 < hex.size(); k += 2) {
      body.push_back(static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
    }
    if (body.size() < 20 || le(body, 8, 4) != 16) continue;
    const uint64_t n = le(body, 12, 8);
    std::vector<std::string> payloads;
    size_t at = 20;
    for (uint64_t i = 0; i < n && at + 20 <= body.size(); ++i) {
      const uint64_t length = le(body, at, 8);
      if (plainonly) {
        EXPECT_LT(le(body, at + 8, 4), 100u) << "a compressed argument";
      }
      payloads.push_back(body.substr(at + 20, length - 12));
      at += 20 + (length - 12);
    }
    if (payloads.size() != 5) continue;
    if (byjob.find(job) == byjob.end()) order.push_back(job);
    byjob[job].emplace_back(payloads[1].c_str(), payloads[2].c_str());
    job.clear();
  }
  std::vector<std::pair<std::string, paramchanges>> out;
  for (const std::string &j : order) out.emplace_back(j, byjob[j]);
  return out;
}

// The parameter changes of one job, in order.
inline paramchanges pushedparams(const std::string &log, const std::string &job,
                                 bool plainonly = false) {
  for (auto &entry : pushedparamsbyjob(log, plainonly)) {
    if (entry.first == job) return entry.second;
  }
  return {};
}

// A test with a quiet started environment whose log lines collect in log_; the model and the
// environment go after each test.
class capturedlogtest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(env_, capture, this), 0);
    ASSERT_EQ(ZLVstartenv(env_), 0);
  }
  void TearDown() override {
    ZLVfreemodel(model_);
    ZLVfreeenv(env_);
  }

  static void capture(const char *msg, void *data) {
    static_cast<capturedlogtest *>(data)->log_ += msg;
  }

  ZLVenv *env_ = nullptr;
  ZLVmodel *model_ = nullptr;
  std::string log_;
};

}  // namespace zelvon::test
