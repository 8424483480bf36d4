// Shared fixture of the readers' bad-input tables: a started environment whose log is captured,
// files made in a scratch directory (text, gzip with optional damage, links to devices), and a
// runner for one table of cases read through ZLVreadmodel.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "iotest.h"
#include "zelvon_c.h"

namespace zelvon::test {

inline void capturelog(const char *msg, void *data) {
  static_cast<std::string *>(data)->append(msg);
}

// How a gzip file is spoiled after it was written.
enum class gzdamage { none, crc, notrailer };

class badinput : public scratchdir {
 protected:
  void SetUp() override {
    scratchdir::SetUp();
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVstartenv(env_), 0);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(env_, capturelog, &log_), 0);
  }
  void TearDown() override {
    ZLVfreeenv(env_);
    scratchdir::TearDown();
  }

  // A gzip file of the text, spoiled as asked: a wrong CRC in the trailer, or no trailer.
  static void gzipfile(const std::string &name, const std::string &text, gzdamage damage) {
    gzFile gz = gzopen(name.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, text.data(), static_cast<unsigned>(text.size())),
              static_cast<int>(text.size()));
    ASSERT_EQ(gzclose(gz), Z_OK);
    std::string bytes = readfile(name);
    ASSERT_GT(bytes.size(), 8u);
    if (damage == gzdamage::crc) bytes[bytes.size() - 8] ^= 0x5a;
    if (damage == gzdamage::notrailer) bytes.resize(bytes.size() - 8);
    writefile(name, bytes);
  }

  ZLVenv *env_ = nullptr;
  std::string log_;
};

// One row of a reader's table: how the file is made, what reading it gives, and what the model
// (when the read succeeds) must hold.
struct readcase {
  const char *title;
  const char *name;                               // the name given to ZLVreadmodel
  std::function<void(const std::string &)> make;  // makes the file under that name
  int code;                                       // 0: the read succeeds
  const char *message;                            // part of the error message when it fails
  const char *logtext;                            // part of the log, or nullptr
  std::function<void(ZLVmodel *)> check;          // on success, or nullptr
  const char *param = nullptr;                    // a parameter set for this row only
  const char *value = nullptr;
};

// Sets a parameter from text for the life of the object, then restores its value.
class paramscope {
 public:
  paramscope(ZLVenv *env, const char *name, const char *value) : env_(env), name_(name) {
    if (name_ == nullptr) return;
    ZLVgetdblparam(env_, name_, &saved_);
    EXPECT_EQ(ZLVsetparam(env_, name_, value), 0) << name_;
  }
  ~paramscope() {
    if (name_ != nullptr) ZLVsetdblparam(env_, name_, saved_);
  }
  paramscope(const paramscope &) = delete;
  paramscope &operator=(const paramscope &) = delete;

 private:
  ZLVenv *env_;
  const char *name_;
  double saved_ = 0;
};

// Reads every case with a fresh log and checks it.
inline void runreadcases(ZLVenv *env, std::string &log, const std::vector<readcase> &cases) {
  for (const readcase &c : cases) {
    SCOPED_TRACE(c.title);
    c.make(c.name);
    log.clear();
    ZLVmodel *model = nullptr;
    int rc;
    std::string message;
    {
      paramscope scope(env, c.param, c.value);
      rc = ZLVreadmodel(env, c.name, &model);
      message = ZLVgeterrormsg(env);  // restoring the parameter clears it
    }
    EXPECT_EQ(rc, c.code) << message << "\n" << log;
    if (rc != 0) {
      EXPECT_EQ(model, nullptr);
      if (c.message != nullptr) {
        EXPECT_NE(message.find(c.message), std::string::npos) << "message: " << message;
      }
    }
    if (c.logtext != nullptr) {
      EXPECT_NE(log.find(c.logtext), std::string::npos) << log;
    }
    if (rc == 0 && model != nullptr && c.check) c.check(model);
    ZLVfreemodel(model);
  }
}

// File makers for the tables.
inline std::function<void(const std::string &)> textfile(std::string text) {
  return [text](const std::string &name) {
    std::ofstream out(name, std::ios::binary);
    out << text;
  };
}
inline std::function<void(const std::string &)> linkto(std::string target) {
  return [target](const std::string &name) {
    unlink(name.c_str());
    ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
  };
}
inline std::function<void(const std::string &)> directory() {
  return [](const std::string &name) { mkdir(name.c_str(), 0755); };
}

// Attribute reads of the file tests.
inline int intattr(ZLVmodel *m, const char *name) {
  int v = -12345;
  EXPECT_EQ(ZLVgetintattr(m, name, &v), 0) << name;
  return v;
}
inline double dblattr(ZLVmodel *m, const char *name) {
  double v = -12345;
  EXPECT_EQ(ZLVgetdblattr(m, name, &v), 0) << name;
  return v;
}

// Solves the model with one thread and the dual simplex; returns the status.
inline int solvestatus(ZLVmodel *model) {
  ZLVenv *menv = ZLVgetenv(model);
  EXPECT_EQ(ZLVsetintparam(menv, "Threads", 1), 0);
  EXPECT_EQ(ZLVsetintparam(menv, "Method", 1), 0);
  EXPECT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(menv);
  int status = 0;
  EXPECT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  return status;
}

inline double objval(ZLVmodel *model) { return dblattr(model, "ObjVal"); }

}  // namespace zelvon::test
