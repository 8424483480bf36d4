// The socket mode of a worker's connection against a client end in the test itself: a request
// read into the result slots and a reply sent in blocks (both larger than one 65536-byte block),
// polls of a silent and of a closed peer, malformed headers, the one-int answers with the batch
// rule, and files sent as bytes records through the staging area.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "io/core/fileout.h"
#include "remote/client/client.h"
#include "remote/socket/socket.h"
#include "remote/wire/wire.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

std::string be(uint64_t v, int bytes) {
  std::string out;
  for (int k = bytes - 1; k >= 0; --k) out += static_cast<char>((v >> (8 * k)) & 0xff);
  return out;
}

std::string le(uint64_t v, int bytes) {
  std::string out;
  for (int k = 0; k < bytes; ++k) out += static_cast<char>((v >> (8 * k)) & 0xff);
  return out;
}

// Values that do not compress, so that the bytes on the socket are as long as the payload.
std::vector<double> noise(size_t n, uint64_t seed) {
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    v[i] = static_cast<double>(seed >> 11) * 0x1p-53 - 0.5;
  }
  return v;
}

// A worker's connection on one end of a socket pair; the test is the client at the other.
class SockMode : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    auto *sock = static_cast<rmtsocket *>(std::calloc(1, sizeof(rmtsocket)));
    ASSERT_NE(sock, nullptr);
    sock->fd = fds[0];
    client_ = fds[1];
    conn_.socket = sock;
    rmtreplyinit(&conn_.results);
    ASSERT_EQ(rmtzinit(&conn_.z), 0);
    ASSERT_EQ(rmtzinit(&z_), 0);
  }
  void TearDown() override {
    closeclient();
    rmtsockclose(&conn_.socket);
    rmtreplyfree(&conn_.results);
    rmtsendbuffree(&conn_.sendbuf);
    rmtcmdbuffree(conn_.inbuf);
    rmtcmdbuffree(conn_.outbuf);
    std::free(conn_.textstage);
    conn_.inbuf = conn_.outbuf = nullptr;
    conn_.textstage = nullptr;
    rmtzfree(&conn_.z);
    rmtzfree(&z_);
  }

  void closeclient() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
  }

  // Sends a request as a client encodes it (little-endian), from a thread of its own so that a
  // long one cannot fill the socket while the worker is not yet reading.
  std::thread sendrequest(int32_t routine, const rmtargs &args) {
    uint8_t *body = nullptr;
    int64_t length = 0;
    EXPECT_EQ(rmtencoderequest(&z_, routine, &args, &body, &length), 0);
    std::string bytes(reinterpret_cast<char *>(body), static_cast<size_t>(length));
    std::free(body);
    const int fd = client_;
    return std::thread([fd, bytes] {
      size_t at = 0;
      while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, 0);
        if (n <= 0) return;
        at += static_cast<size_t>(n);
      }
    });
  }

  // Everything the worker sent until it shut its side down.
  std::string drain() {
    std::string out;
    char buf[65536];
    for (;;) {
      const ssize_t n = ::recv(client_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  std::string senttoclient() {
    ::shutdown(conn_.socket->fd, SHUT_WR);
    return drain();
  }

  // The records of a file stream as (code, payload) after inflating compressed ones.
  struct record {
    int32_t code;
    int64_t count;
    std::string payload;
  };
  std::vector<record> records(const std::string &bytes) {
    std::vector<record> out;
    size_t at = 0;
    while (at + 20 <= bytes.size()) {
      const auto *p = reinterpret_cast<const uint8_t *>(bytes.data() + at);
      const uint64_t length = rmtgetbe64(p);
      int32_t code = static_cast<int32_t>(rmtgetbe32(p + 8));
      const int64_t count = static_cast<int64_t>(rmtgetbe64(p + 12));
      EXPECT_GE(length, 12u);
      int64_t n = static_cast<int64_t>(length - 12);
      EXPECT_LE(at + 20 + static_cast<size_t>(n), bytes.size());
      const void *data = bytes.data() + at + 20;
      int owned = 0;
      if (code >= 100) {
        EXPECT_EQ(rmtinflate(&z_, &code, count, &n, &data, &owned), 0);
      }
      out.push_back({code, count, std::string(static_cast<const char *>(data), n)});
      if (owned) std::free(const_cast<void *>(data));
      at += 20 + static_cast<size_t>(length - 12);
    }
    EXPECT_EQ(at, bytes.size());
    return out;
  }

  rmtconn conn_ = {};
  rmtzstreams z_{};
  int client_ = -1;
};

TEST_F(SockMode, RequestAndReplyLargerThanOneBlockRoundTrip) {
  const std::vector<double> values = noise(12000, 1);  // 96000 bytes
  rmtargs request{};
  rmtadd(&request, RMT_DBLARRAY, static_cast<int64_t>(values.size()), values.data());
  rmtaddstr(&request, "abc");
  std::thread sender = sendrequest(42, request);
  ASSERT_EQ(rmtrecv(&conn_, 1, 2, -1), 0);
  sender.join();
  EXPECT_EQ(conn_.results.lastroutine, 42);
  ASSERT_EQ(conn_.results.count, 2);
  ASSERT_EQ(conn_.results.slot[0].type, RMT_DBLARRAY);
  ASSERT_EQ(conn_.results.slot[0].count, 12000);
  EXPECT_EQ(std::memcmp(conn_.results.slot[0].data, values.data(), 96000), 0);
  EXPECT_STREQ(static_cast<const char *>(conn_.results.slot[1].data), "abc");

  // The reply: big-endian, in full blocks and a rest, read back by the client's parser.
  const std::vector<double> answer = noise(20000, 2);  // 160000 bytes, three blocks and a rest
  const int32_t code = 7;
  rmtargs reply{};
  rmtaddint(&reply, &code);
  rmtadd(&reply, RMT_DBLARRAY, static_cast<int64_t>(answer.size()), answer.data());
  std::string bytes;
  std::thread reader([&] { bytes = drain(); });
  ASSERT_EQ(rmtsend(&conn_, 1, 43, nullptr, &reply), 0);
  ::shutdown(conn_.socket->fd, SHUT_WR);
  reader.join();
  EXPECT_GT(bytes.size(), 2 * static_cast<size_t>(RMT_SENDBUFSIZE));

  rmtreply parsed;
  rmtreplyinit(&parsed);
  parsed.buf = static_cast<uint8_t *>(std::malloc(bytes.size()));
  std::memcpy(parsed.buf, bytes.data(), bytes.size());
  parsed.cap = parsed.len = static_cast<int64_t>(bytes.size());
  int taken = 0;
  ASSERT_EQ(rmtrecvparse(&parsed, &z_, &taken), 0);
  ASSERT_EQ(taken, 1);
  EXPECT_EQ(parsed.lastroutine, 43);
  ASSERT_EQ(parsed.count, 2);
  int32_t got = 0;
  std::memcpy(&got, parsed.slot[0].data, 4);
  EXPECT_EQ(got, 7);
  ASSERT_EQ(parsed.slot[1].count, 20000);
  EXPECT_EQ(std::memcmp(parsed.slot[1].data, answer.data(), 160000), 0);
  // The 8-byte zero closed the message, and nothing else followed.
  ASSERT_EQ(parsed.len - parsed.pos, 8);
  EXPECT_EQ(bytes.substr(bytes.size() - 8), std::string(8, '\0'));
  rmtreplyfree(&parsed);
}

TEST_F(SockMode, PollOfASilentAndOfAClosedPeer) {
  ASSERT_EQ(rmtrecv(&conn_, 1, RMT_RECV_POLL, -1), 0);
  EXPECT_EQ(conn_.results.lastroutine, RMT_R_NOTHING);
  EXPECT_EQ(conn_.results.count, 0);
  closeclient();
  EXPECT_EQ(rmtrecv(&conn_, 1, RMT_RECV_POLL, -1), ZLV_ERROR_NETWORK);
}

TEST_F(SockMode, HeadersThatDoNotFitAreRefused) {
  struct headcase {
    const char *what;
    std::string bytes;
    int32_t expected;
  };
  const std::string oneint = le(16, 8) + le(RMT_INT, 4) + le(1, 8) + le(5, 4);
  const headcase cases[] = {
      {"header with a payload", le(16, 8) + le(9, 4) + le(0, 8) + "abcd", -1},
      {"more than 25 arguments", le(12, 8) + le(9, 4) + le(26, 8), -1},
      {"count not the expected one", le(12, 8) + le(9, 4) + le(1, 8) + oneint, 2},
      {"batch without 10 arguments", le(12, 8) + le(67, 4) + le(1, 8) + oneint, -1},
      {"record size not its code's", le(12, 8) + le(9, 4) + le(1, 8) +
                                         le(15, 8) + le(RMT_INT, 4) + le(1, 8) + "abc", -1},
  };
  for (const headcase &c : cases) {
    ASSERT_EQ(::send(client_, c.bytes.data(), c.bytes.size(), 0),
              static_cast<ssize_t>(c.bytes.size()));
    EXPECT_EQ(rmtrecv(&conn_, 1, c.expected, -1), ZLV_ERROR_NETWORK) << c.what;
    EXPECT_EQ(conn_.results.count, RMT_NOREPLY) << c.what;
    char rest[256];
    rmtsockrecv(conn_.socket, rest, sizeof rest, 0.05);
  }
}

TEST_F(SockMode, AnswersInsideABatchFollowTheBatchRule) {
  // A batch of four commands from the client: a parameter change and three model changes.
  rmtcmdbuf *buf = rmtcmdbufnew();
  ASSERT_NE(buf, nullptr);
  const int32_t one = 1;
  for (int32_t routine : {16, 101, 102, 103}) {
    rmtargs a{};
    rmtaddint(&a, &one);
    ASSERT_EQ(rmtcmdbufadd(buf, 1, routine, &a), 0);
  }
  rmtargs batch{};
  const int32_t replywanted = buf->replywanted;
  rmtcmdbufargs(buf, &replywanted, &batch);
  std::thread sender = sendrequest(RMT_R_BATCH, batch);
  sender.join();
  rmtcmdbuffree(buf);

  ASSERT_EQ(rmtrecv(&conn_, 1, RMT_RECV_WAIT, -1), 0);
  EXPECT_EQ(conn_.results.lastroutine, 16);
  EXPECT_EQ(rmtanswer(&conn_, 16, 0), 0);  // a zero result inside the batch: not sent
  ASSERT_EQ(rmtrecv(&conn_, 1, RMT_RECV_WAIT, -1), 0);
  EXPECT_EQ(conn_.results.lastroutine, 101);
  EXPECT_EQ(rmtanswer(&conn_, 101, 10003), 0);  // a failure: sent, and the batch ends
  // Routines 102 and 103 were dropped: nothing more is there.
  ASSERT_EQ(rmtrecv(&conn_, 1, RMT_RECV_POLL, -1), 0);
  EXPECT_EQ(conn_.results.lastroutine, RMT_R_NOTHING);
  // Outside a batch a zero result is an answer like any other.
  EXPECT_EQ(rmtanswer(&conn_, 9, 0), 0);

  const std::string oneanswer = [](int32_t routine, int32_t code) {
    return be(12, 8) + be(static_cast<uint32_t>(routine), 4) + be(1, 8) + be(16, 8) +
           be(RMT_INT, 4) + be(1, 8) + be(static_cast<uint32_t>(code), 4) + be(0, 8);
  }(101, 10003);
  const std::string second = be(12, 8) + be(9, 4) + be(1, 8) + be(16, 8) + be(RMT_INT, 4) +
                             be(1, 8) + be(0, 4) + be(0, 8);
  EXPECT_EQ(senttoclient(), oneanswer + second);
}

TEST_F(SockMode, FileTextIsStagedIntoBytesRecords) {
  struct filecase {
    const char *what;
    std::vector<size_t> pieces;
    std::vector<size_t> records;  // lengths of the text records before the end record
  };
  const filecase cases[] = {
      {"nothing written", {}, {0}},
      {"filled to 65535", {30000, 35535}, {65535}},
      {"one byte over", {30000, 35536}, {30000, 35536}},
      {"small pieces", {10, 20, 30}, {60}},
      {"a piece longer than the area", {5, 70000}, {5, 70000, 0}},
  };
  for (const filecase &c : cases) {
    ASSERT_EQ(rmtfilesendopen(&conn_), 0) << c.what;
    std::string text;
    char letter = 'a';
    for (size_t n : c.pieces) {
      const std::string piece(n, letter++);
      text += piece;
      ASSERT_EQ(rmtfilesendwrite(&conn_, piece.data(), static_cast<int64_t>(n)), 0) << c.what;
    }
    std::string bytes;
    std::thread reader([&] { bytes = drain(); });
    ASSERT_EQ(rmtfilesendclose(&conn_), 0) << c.what;
    ::shutdown(conn_.socket->fd, SHUT_WR);
    reader.join();
    const std::vector<record> got = records(bytes);
    ASSERT_EQ(got.size(), c.records.size() + 1) << c.what;
    std::string joined;
    for (size_t i = 0; i < c.records.size(); ++i) {
      EXPECT_EQ(got[i].code, RMT_BYTES) << c.what;
      EXPECT_EQ(got[i].payload.size(), c.records[i]) << c.what << " record " << i;
      joined += got[i].payload;
    }
    EXPECT_EQ(joined, text) << c.what;
    EXPECT_EQ(got.back().code, RMT_BYTES);
    EXPECT_EQ(got.back().payload, std::string(1, '\0'));
    // A fresh socket for the next case.
    TearDown();
    SetUp();
  }
}

TEST_F(SockMode, WorkerModelWithAFailedWriteSendsAnEmptyFile) {
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  ZLVmodel *model = nullptr;
  ASSERT_EQ(ZLVnewmodel(env, &model, "m", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

  // A local model: nothing is sent.
  rmtsendemptyfile(model);
  env->rmt = &conn_;
  env->remotemode = -1;
  rmtsendemptyfile(model);
  // The file stream of the worker side through the ordinary output stream.
  fileout *stream = fileoutopen(env, model, "ignored.lp");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(fileoutprintf(stream, "x %d\n", 5), 4);
  EXPECT_EQ(fileoutclose(env, stream), 0);
  env->rmt = nullptr;
  env->remotemode = 0;
  ZLVfreemodel(model);
  ZLVfreeenv(env);

  const std::string empty = be(12, 8) + be(RMT_BYTES, 4) + be(0, 8) + be(13, 8) +
                            be(RMT_BYTES, 4) + be(1, 8) + std::string(1, '\0');
  const std::string written = be(16, 8) + be(RMT_BYTES, 4) + be(4, 8) + "x 5\n" + be(13, 8) +
                              be(RMT_BYTES, 4) + be(1, 8) + std::string(1, '\0');
  EXPECT_EQ(senttoclient(), empty + written);
}

}  // namespace
}  // namespace zelvon::test
