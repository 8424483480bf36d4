// The loopback server's worker side against the library's own request encoder and reply
// parser: the handshake, parameter changes one by one and in a routine-67 batch, polls of
// replies kept from sends, and malformed requests refused before anything runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "remote/client/client.h"
#include "worker.h"

namespace zelvon::test {
namespace {

// Drives workerrequest directly, with no socket between: request() encodes the arguments, put()
// hands over the bytes and stores the answer in reply_, next() parses one message, and the slot
// readers look at its values. A test therefore has to call next() before it reads slots.
class Worker : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rmtzinit(&z_), 0);
    rmtreplyinit(&reply_);
    // A test may set limits of its own, so each one starts again from default-constructed values.
    zelvonserver::workersetlimits(zelvonserver::workerlimits{});
  }
  void TearDown() override {
    rmtreplyfree(&reply_);
    rmtzfree(&z_);
    zelvonserver::workershutdown();
  }

  // The body is binary and may hold zero bytes, so it is copied by its length, then freed here
  // because the encoder leaves ownership with the caller.
  std::string request(int32_t routine, const rmtargs &args) {
    uint8_t *body = nullptr;
    int64_t length = 0;
    EXPECT_EQ(rmtencoderequest(&z_, routine, &args, &body, &length), 0);
    std::string out(reinterpret_cast<char *>(body), static_cast<size_t>(length));
    std::free(body);
    return out;
  }

  // Sends one request; a 200 response body is taken into the reply buffer.
  int put(const char *query, const std::string &body, const char *job = "j1") {
    std::string response;
    int status = zelvonserver::workerrequest("PUT", job, query, body, &response);
    // Any other status, or an empty 200, leaves the previous reply in reply_.
    if (status == 200 && !response.empty()) load(response);
    return status;
  }

  // Replaces the buffer with a malloc'd copy, which rmtreplyfree later releases. Resetting pos to
  // 0 lets next() start at the first message, and the bytes may hold several in a row.
  void load(const std::string &bytes) {
    rmtreplyfree(&reply_);
    rmtreplyinit(&reply_);
    reply_.buf = static_cast<uint8_t *>(std::malloc(bytes.size()));
    std::memcpy(reply_.buf, bytes.data(), bytes.size());
    reply_.cap = reply_.len = static_cast<int64_t>(bytes.size());
    reply_.pos = 0;
  }

  // Takes the next reply message; false when none was there or it did not parse.
  bool next() {
    int taken = 0;
    return rmtrecvparse(&reply_, &z_, &taken) == 0 && taken == 1;
  }

  // A wrong type is recorded as a test failure without stopping, and a slot without data reads as
  // 0.
  int32_t intslot(int i) const {
    EXPECT_EQ(reply_.slot[i].type, RMT_INT);
    int32_t v = 0;
    if (reply_.slot[i].data != nullptr) std::memcpy(&v, reply_.slot[i].data, 4);
    return v;
  }
  double dblslot(int i) const {
    EXPECT_EQ(reply_.slot[i].type, RMT_DOUBLE);
    double v = 0;
    if (reply_.slot[i].data != nullptr) std::memcpy(&v, reply_.slot[i].data, 8);
    return v;
  }

  // Routine 66 answers six values: result code, environment id, threads, time limit, memory limit
  // and soft memory limit. The id is returned, or 0 when the count is wrong; later requests pass
  // it as their first argument.
  int32_t handshake(const char *job = "j1") {
    rmtargs a{};
    rmtaddstr(&a, "http://127.0.0.1:1");
    EXPECT_EQ(put("sync=true&cmd=66", request(66, a), job), 200);
    EXPECT_TRUE(next());
    EXPECT_EQ(reply_.lastroutine, 66);
    EXPECT_EQ(reply_.count, 6);
    return reply_.count == 6 ? intslot(1) : 0;
  }

  // Routine 16 takes the environment id, the name, the value as text and two ints, sent as zero.
  // The batch test builds its commands with the same layout.
  std::string setparam(int32_t envid, const char *name, const char *value) {
    const int32_t zero = 0;
    rmtargs a{};
    rmtaddint(&a, &envid);
    rmtaddstr(&a, name);
    rmtaddstr(&a, value);
    rmtaddint(&a, &zero);
    rmtaddint(&a, &zero);
    return request(16, a);
  }

  // The same streams serve encoding in request() and parsing in next().
  rmtzstreams z_{};
  rmtreply reply_{};
};

TEST_F(Worker, HandshakeReportsTheLimitsAndAnEnvironmentId) {
  zelvonserver::workerlimits limits;
  limits.threads = 3;
  limits.timelimit = 50;
  limits.memlimit = 2;
  limits.softmemlimit = 1.5;
  zelvonserver::workersetlimits(limits);
  const int32_t first = handshake("a");
  EXPECT_GT(first, 0);
  EXPECT_EQ(intslot(0), 0);
  EXPECT_EQ(intslot(2), 3);
  EXPECT_EQ(dblslot(3), 50.0);
  EXPECT_EQ(dblslot(4), 2.0);
  EXPECT_EQ(dblslot(5), 1.5);
  // This handshake reloads reply_, so the slots of the first one had to be checked before it.
  const int32_t second = handshake("b");
  EXPECT_NE(second, first);  // one environment per job
}

TEST_F(Worker, ParameterChangesRunOnTheJobsEnvironment) {
  const int32_t id = handshake();
  ASSERT_EQ(put("sync=true&cmd=16", setparam(id, "Method", "2")), 200);
  ASSERT_TRUE(next());
  EXPECT_EQ(reply_.count, 1);
  EXPECT_EQ(intslot(0), 0);
  // A failed parameter change is still HTTP status 200; the error code travels in slot 0 of the
  // reply.
  ASSERT_EQ(put("sync=true&cmd=16", setparam(id, "Method", "99")), 200);
  ASSERT_TRUE(next());
  EXPECT_EQ(intslot(0), ZLV_ERROR_VALUE_OUT_OF_RANGE);
  ASSERT_EQ(put("sync=true&cmd=16", setparam(id, "NoSuchParameter", "1")), 200);
  ASSERT_TRUE(next());
  EXPECT_EQ(intslot(0), ZLV_ERROR_UNKNOWN_PARAMETER);
  // The error text of the last failure comes back as a string.
  rmtargs e{};
  rmtaddint(&e, &id);
  ASSERT_EQ(put("sync=true&cmd=15", request(15, e)), 200);
  ASSERT_TRUE(next());
  ASSERT_EQ(reply_.slot[0].type, RMT_STRING);
  EXPECT_NE(std::strstr(static_cast<const char *>(reply_.slot[0].data), "NoSuchParameter"),
            nullptr);
}

TEST_F(Worker, BatchRunsEveryCommandAndAnswersTheFirstError) {
  const int32_t id = handshake();
  // In the second case 77 is out of range and the later Bogus would give an unknown-parameter
  // error, so the expected code shows that the first error is kept.
  const struct { std::vector<std::pair<const char *, const char *>> params; int32_t code; } cases[] =
      {{{{"Method", "1"}, {"TimeLimit", "5"}}, 0},
       {{{"Method", "1"}, {"Method", "77"}, {"Bogus", "1"}}, ZLV_ERROR_VALUE_OUT_OF_RANGE}};
  for (const auto &c : cases) {
    rmtcmdbuf *buf = rmtcmdbufnew();
    const int32_t zero = 0;
    for (const auto &p : c.params) {
      rmtargs a{};
      rmtaddint(&a, &id);
      rmtaddstr(&a, p.first);
      rmtaddstr(&a, p.second);
      rmtaddint(&a, &zero);
      rmtaddint(&a, &zero);
      ASSERT_EQ(rmtcmdbufadd(buf, 0, 16, &a), 0);
    }
    rmtargs r{};
    rmtaddint(&r, &id);
    ASSERT_EQ(rmtcmdbufadd(buf, 0, 65, &r), 0);
    // Read after the closing routine-65 command has been added, then passed on as the batch's own
    // argument.
    const int32_t want = buf->replywanted;
    EXPECT_EQ(want, 1);
    rmtargs batch;
    rmtcmdbufargs(buf, &want, &batch);
    // The query says two 16s in both cases, though the second batch holds three, and 200 is
    // expected all the same.
    ASSERT_EQ(put("sync=true&cmd=67-2x16,65", request(67, batch)), 200);
    ASSERT_TRUE(next());
    EXPECT_EQ(reply_.count, 1);
    EXPECT_EQ(intslot(0), c.code);
    rmtcmdbuffree(buf);
  }
}

TEST_F(Worker, RepliesOfSendsWaitForThePoll) {
  const int32_t id = handshake();
  std::string response;
  EXPECT_EQ(zelvonserver::workerrequest("GET", "j1", "all=true&call=1", "", &response), 204);
  // Without sync=true the result is kept on the worker, so even the failing change below is
  // answered with 200 and its error shows up only in the poll.
  ASSERT_EQ(put("cmd=16", setparam(id, "Method", "2")), 200);
  ASSERT_EQ(put("cmd=16", setparam(id, "Method", "88")), 200);
  ASSERT_EQ(zelvonserver::workerrequest("GET", "j1", "all=true&call=1", "", &response), 200);
  // The poll bypasses put(), so its body has to be loaded by hand. It holds both replies in
  // sending order, and the third next() finds nothing; the 204 afterwards shows that the poll
  // emptied the queue.
  load(response);
  ASSERT_TRUE(next());
  EXPECT_EQ(intslot(0), 0);
  ASSERT_TRUE(next());
  EXPECT_EQ(intslot(0), ZLV_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_FALSE(next());
  EXPECT_EQ(zelvonserver::workerrequest("GET", "j1", "all=true&call=3", "", &response), 204);
}

TEST_F(Worker, MalformedRequestsAreRefused) {
  // The job has to exist, or the requests below would be refused with 404 instead of 400.
  const int32_t id = handshake();
  const std::string good = setparam(id, "Method", "2");
  // Overwrites bytes in a fresh copy of the good request, so each case has a single fault. After
  // an 8-byte length and a 12-byte header, the first argument starts at offset 20, with its type
  // code at 28 and its element count at 32; the argument count is at 12.
  auto patch = [&](size_t at, std::vector<uint8_t> bytes) {
    std::string s = good;
    for (size_t k = 0; k < bytes.size(); ++k) s[at + k] = static_cast<char>(bytes[k]);
    return s;
  };
  const struct { const char *what; std::string body; const char *query; } cases[] = {
      {"empty body", "", "sync=true&cmd=16"},
      {"cut inside a record", good.substr(0, good.size() - 3), "sync=true&cmd=16"},
      {"trailing bytes", good + "x", "sync=true&cmd=16"},
      {"header length not 12", patch(0, {13}), "sync=true&cmd=16"},
      {"routine differs from the query", good, "sync=true&cmd=17"},
      {"31 arguments", patch(12, {31}), "sync=true&cmd=16"},
      {"first argument length below 12", patch(20, {11}), "sync=true&cmd=16"},
      {"a size code on the wire", patch(28, {5}), "sync=true&cmd=16"},
      {"a scalar with two elements", patch(32, {2}), "sync=true&cmd=16"},
      {"a compressed code over plain bytes", patch(28, {101}), "sync=true&cmd=16"},
      {"no command", good, "sync=true"},
  };
  for (const auto &c : cases) {
    std::string response;
    EXPECT_EQ(zelvonserver::workerrequest("PUT", "j1", c.query, c.body, &response), 400)
        << c.what;
    EXPECT_NE(response.find("\"message\""), std::string::npos) << c.what;
  }
  std::string response;
  // The undamaged body goes to an unknown job, so the job name alone causes this refusal.
  EXPECT_EQ(zelvonserver::workerrequest("PUT", "nojob", "sync=true&cmd=16", good, &response), 404);
}

TEST_F(Worker, EncodesRepliesBigEndian) {
  std::vector<zelvonserver::workerarg> args;
  const double d = 1.0;
  zelvonserver::workerarg a{RMT_DBLARRAY, 1, std::string(8, '\0')};
  // The value goes in with the host's byte order; the encoder does the swapping.
  std::memcpy(a.data.data(), &d, 8);
  args.push_back(a);
  std::string out;
  zelvonserver::workerencode(9, args, &out);
  // 48 is the 8-byte header length, 12 header bytes, the 8-byte argument length, 4 for the type, 8
  // for the element count and 8 for the double, which therefore starts at offset 40.
  ASSERT_EQ(out.size(), 48u);
  // The explicit lengths are needed because the expected bytes begin with zeros, where a plain C
  // string would end.
  EXPECT_EQ(std::string(out.data(), 8), std::string("\0\0\0\0\0\0\0\x0c", 8));
  EXPECT_EQ(std::string(out.data() + 8, 4), std::string("\0\0\0\x09", 4));
  EXPECT_EQ(std::string(out.data() + 28, 4), std::string("\0\0\0\x08", 4));
  // 1.0 is 3f f0 00 ... in big-endian order.
  EXPECT_EQ(static_cast<uint8_t>(out[40]), 0x3f);
  EXPECT_EQ(static_cast<uint8_t>(out[41]), 0xf0);
}

}  // namespace
}  // namespace zelvon::test
