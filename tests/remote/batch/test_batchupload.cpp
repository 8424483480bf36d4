// The manager upload stream on its own: a file written by the producer thread arrives through
// the pulls as one gzip stream whose content is exactly what the writer writes to a plain file,
// whatever the pull sizes; the failures of the stream (oversized text, compressed names, a
// failing writer) end the upload with their code and message.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "env/envlife/envrec.h"
#include "io/core/fileout.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

std::string gunzip(const std::string &in, bool *complete) {
  z_stream strm{};
  *complete = false;
  if (inflateInit2(&strm, 31) != Z_OK) return {};
  strm.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
  strm.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buf[16384];
  int z = Z_OK;
  while (z == Z_OK) {
    strm.next_out = reinterpret_cast<Bytef *>(buf);
    strm.avail_out = sizeof buf;
    z = inflate(&strm, Z_NO_FLUSH);
    out.append(buf, sizeof buf - strm.avail_out);
    if (z == Z_BUF_ERROR) break;
  }
  // One complete stream and nothing behind it.
  *complete = z == Z_STREAM_END && strm.avail_in == 0;
  inflateEnd(&strm);
  return out;
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class UploadStream : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env_), 0);
  }
  void TearDown() override {
    if (model_ != nullptr) model_->env->upload = nullptr;
    fileuploadfree(model_ != nullptr ? model_->env : env_, &upload_);
    ZLVfreemodel(model_);
    ZLVfreeenv(env_);
    for (const std::string &f : files_) std::remove(f.c_str());
  }

  std::string tmpfile(const std::string &name) {
    const char *dir = std::getenv("TEST_TMPDIR");
    std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/upload-" +
                       std::to_string(getpid()) + "-" + name;
    files_.push_back(path);
    return path;
  }

  // A model of n variables in two dense rows with coefficients that compress poorly.
  void makemodel(int n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> coef(0.1, 9.9);
    std::vector<double> obj(n), lb(n, 0.0), ub(n, 10.0);
    for (double &c : obj) c = coef(rng);
    ASSERT_EQ(ZLVnewmodel(env_, &model_, "upload", n, obj.data(), lb.data(), ub.data(), nullptr,
                          nullptr), 0);
    std::vector<int> ind(n);
    std::vector<double> val(n);
    for (int r = 0; r < 2; ++r) {
      for (int j = 0; j < n; ++j) {
        ind[j] = j;
        val[j] = coef(rng);
      }
      ASSERT_EQ(ZLVaddconstr(model_, n, ind.data(), val.data(), '<', 100.0 + r, nullptr), 0);
    }
    ASSERT_EQ(ZLVupdatemodel(model_), 0);
  }

  // Uploads one file with pulls whose sizes cycle through sizes; the bytes received.
  std::string pull(const std::string &name, const std::vector<size_t> &sizes, int *error) {
    EXPECT_EQ(fileuploadname(upload_, name.c_str()), 0);
    std::string got;
    std::vector<char> buf(65536);
    for (size_t k = 0;; ++k) {
      const size_t want = sizes[k % sizes.size()];
      const size_t n = fileuploadread(buf.data(), 1, want, upload_);
      EXPECT_LE(n, want);
      if (n == 0 || n > want) break;
      got.append(buf.data(), n);
    }
    *error = fileuploaderror(upload_);
    return got;
  }

  void startupload() {
    // The model's writers use the model's own environment.
    ASSERT_EQ(fileuploadnew(model_->env, model_, &upload_), 0);
    model_->env->upload = upload_;
  }

  ZLVenv *env_ = nullptr;
  ZLVmodel *model_ = nullptr;
  fileupload *upload_ = nullptr;
  std::vector<std::string> files_;
};

// Each file of one record, pulled in pieces of the given sizes, inflates to exactly the plain
// file that the same writer produces; the model is big enough that the producer has to wait for
// the uploader several times.
TEST_F(UploadStream, FilesArriveAsCompleteGzipStreams) {
  makemodel(30000);
  struct pullcase {
    const char *suffix;
    std::vector<size_t> sizes;
  };
  const pullcase cases[] = {
      {".mps", {65536}},
      {".lp", {1000, 17, 65536, 4096}},
      {".prm", {3}},
      {".attr", {65536}},
  };
  ASSERT_EQ(ZLVsetstrattr(model_, "ModelName", "upload model"), 0);
  std::vector<std::string> expected;
  for (const pullcase &c : cases) {
    const std::string plain = tmpfile(std::string("plain") + c.suffix);
    if (std::string(c.suffix) == ".attr") {
      ASSERT_EQ(ZLVsetstrattrelement(model_, "VTag", 0, "first"), 0);
      ASSERT_EQ(ZLVupdatemodel(model_), 0);
    }
    ASSERT_EQ(ZLVwrite(model_, plain.c_str()), 0) << c.suffix;
    expected.push_back(slurp(plain));
  }
  startupload();
  for (size_t i = 0; i < std::size(cases); ++i) {
    int error = -1;
    const std::string got = pull(std::string("upload") + cases[i].suffix, cases[i].sizes, &error);
    EXPECT_EQ(error, 0) << cases[i].suffix;
    bool complete = false;
    const std::string text = gunzip(got, &complete);
    EXPECT_TRUE(complete) << cases[i].suffix;
    EXPECT_EQ(text, expected[i]) << cases[i].suffix;
  }
  EXPECT_GT(expected[0].size(), size_t{1} << 20);
}

// The producer and the uploader hand the buffers back and forth: repeated with pull sizes that
// change from pull to pull, every upload is still exactly the plain file.
class ThreadsUploadStream : public UploadStream {};

TEST_F(ThreadsUploadStream, HandOverRepeatedly) {
  makemodel(4000);
  const std::string plain = tmpfile("threads.mps");
  ASSERT_EQ(ZLVwrite(model_, plain.c_str()), 0);
  const std::string expected = slurp(plain);
  startupload();
  std::mt19937 rng(11);
  std::uniform_int_distribution<size_t> size(1, 65536);
  for (int round = 0; round < 25; ++round) {
    std::vector<size_t> sizes(7);
    for (size_t &s : sizes) s = size(rng);
    int error = -1;
    const std::string got = pull("threads.mps", sizes, &error);
    ASSERT_EQ(error, 0) << round;
    bool complete = false;
    ASSERT_EQ(gunzip(got, &complete), expected) << round;
    ASSERT_TRUE(complete) << round;
  }
}

// A writer that opens and closes its stream without writing (the parameter file of an
// environment whose parameters are all at their defaults) still ends its file: the upload gets
// one complete, empty gzip stream instead of waiting for text that never comes.
TEST(UploadStreamEmpty, EmptyFileIsACompleteEmptyStream) {
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVnewmodel(env, &model, "empty", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  fileupload *upload = nullptr;
  ASSERT_EQ(fileuploadnew(model->env, model, &upload), 0);
  model->env->upload = upload;
  ASSERT_EQ(fileuploadname(upload, "defaults.prm"), 0);
  std::string got;
  char buf[256];
  for (int k = 0; k < 100; ++k) {
    const size_t n = fileuploadread(buf, 1, sizeof buf, upload);
    if (n == 0) break;
    got.append(buf, n);
  }
  EXPECT_EQ(fileuploaderror(upload), 0);
  bool complete = false;
  EXPECT_EQ(gunzip(got, &complete), "");
  EXPECT_TRUE(complete);
  model->env->upload = nullptr;
  fileuploadfree(model->env, &upload);
  ZLVfreemodel(model);
  ZLVfreeenv(env);
}

// An upload that stops pulling in the middle of a file (its transfer failed) leaves the producer
// waiting for room; freeing the record releases and joins it, and naming the next file does so
// too, so neither hangs.
TEST_F(UploadStream, AbandonedFileReleasesItsProducer) {
  makemodel(20000);
  startupload();
  char buf[1000];
  ASSERT_EQ(fileuploadname(upload_, "first.mps"), 0);
  ASSERT_GT(fileuploadread(buf, 1, sizeof buf, upload_), 0u);
  ASSERT_EQ(fileuploadname(upload_, "second.mps"), 0);
  ASSERT_GT(fileuploadread(buf, 1, sizeof buf, upload_), 0u);
  model_->env->upload = nullptr;
  fileuploadfree(model_->env, &upload_);
  EXPECT_EQ(upload_, nullptr);
}

// The failures of the stream, each leaving its code and message.
TEST_F(UploadStream, FailuresEndTheUpload) {
  makemodel(3);
  startupload();
  // Text of 65,536 bytes or more in one write.
  ASSERT_EQ(fileuploadname(upload_, "big.lp"), 0);
  ZLVenv *menv = model_->env;
  fileout *out = fileoutopen(menv, nullptr, "big.lp");
  ASSERT_NE(out, nullptr);
  const std::string big(70000, 'a');
  EXPECT_LT(fileoutprintf(out, "%s", big.c_str()), 0);
  EXPECT_EQ(fileuploaderror(upload_), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(ZLVgeterrormsg(menv), "Buffer L0 (65536) too small for format (70000)");
  fileoutclose(menv, out);
  char buf[64];
  EXPECT_EQ(fileuploadread(buf, 1, sizeof buf, upload_), 0u);

  // A compressed name can neither be opened nor named.
  EXPECT_EQ(fileoutopen(menv, nullptr, "x.mps.gz"), nullptr);
  EXPECT_STREQ(ZLVgeterrormsg(menv), "Cannot send compressed files to manager");
  EXPECT_EQ(fileuploadname(upload_, "x.mps.gz"), ZLV_ERROR_INVALID_ARGUMENT);
  const std::string longname(509, 'n');
  EXPECT_EQ(fileuploadname(upload_, longname.c_str()), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(ZLVgeterrormsg(menv), "filename too long (509 > 512)");

  // A writer that fails: its code ends the upload with no data.
  int error = 0;
  const std::string got = pull("model.unknownsuffix", {65536}, &error);
  EXPECT_TRUE(got.empty());
  EXPECT_NE(error, 0);
}

}  // namespace
}  // namespace zelvon::test
