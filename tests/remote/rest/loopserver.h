// Starts the loopback server program for a test, in a fresh temporary folder, and ends it by
// its process id. The server writes every request it served to a log that the test reads.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zelvon::test {

class loopserver {
 public:
  loopserver() {
    std::string base = ::testing::TempDir() + "loopserverXXXXXX";
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) dir_ = name.data();
  }
  ~loopserver() {
    stop();
    if (!dir_.empty()) {
      for (const char *f : {"/port", "/log", "/script", "/cert.pem", "/key.pem"}) {
        std::remove((dir_ + f).c_str());
      }
      rmdir(dir_.c_str());
    }
  }
  loopserver(const loopserver &) = delete;
  loopserver &operator=(const loopserver &) = delete;

  const std::string &dir() const { return dir_; }

  // Scripted answers, one line each (see the server's script format); call before start().
  void script(const std::string &lines) {
    std::ofstream(dir_ + "/script") << lines;
    args_.push_back("--script");
    args_.push_back(dir_ + "/script");
  }

  // A self-signed certificate for 127.0.0.1 made with the openssl command; the server then
  // speaks HTTPS. False when the command is missing or fails.
  bool maketls() {
    const std::string cmd =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
        dir_ + "/key.pem' -out '" + dir_ + "/cert.pem' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return false;
    tls_ = true;
    args_.insert(args_.end(), {"--cert", certfile(), "--key", dir_ + "/key.pem"});
    return true;
  }
  std::string certfile() const { return dir_ + "/cert.pem"; }

  // Starts the server with further options; waits until it listens.
  void start(std::vector<std::string> options = {}) {
    std::vector<std::string> all = {ZELVON_SERVER_PROGRAM, "--portfile", dir_ + "/port",
                                    "--log", dir_ + "/log", "--seconds", "120"};
    all.insert(all.end(), args_.begin(), args_.end());
    all.insert(all.end(), options.begin(), options.end());
    std::vector<char *> argv;
    for (std::string &a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      execv(argv[0], argv.data());
      _exit(127);
    }
    ASSERT_GT(pid_, 0);
    for (int i = 0; i < 1000 && port_ == 0; ++i) {
      std::ifstream in(dir_ + "/port");
      if (!(in >> port_)) {
        port_ = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    ASSERT_GT(port_, 0) << "the loopback server did not start";
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  int port() const { return port_; }
  std::string hostport() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string url() const { return std::string(tls_ ? "https://" : "http://") + hostport(); }

  // The server's request log: "> METHOD TARGET", "> header Name: value", "> body ..." or
  // "> bodybytes N", "< STATUS" per request.
  std::string log() const {
    std::ifstream in(dir_ + "/log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string dir_;
  std::vector<std::string> args_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool tls_ = false;
};

// Sets an environment variable for one scope and puts the old state back.
class scopedenv {
 public:
  scopedenv(const char *name, const char *value) : name_(name) {
    const char *old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~scopedenv() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  scopedenv(const scopedenv &) = delete;
  scopedenv &operator=(const scopedenv &) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace zelvon::test
