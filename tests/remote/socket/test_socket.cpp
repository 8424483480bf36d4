// The socket transport against a client on 127.0.0.1 in the test itself: the listening port,
// accept with its time-out, text frames byte for byte, receives with a deadline, liveness and
// hang-up, and records read in socket mode (plain, compressed, malformed, and polls of a silent
// or closed peer).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "remote/client/client.h"
#include "remote/socket/socket.h"
#include "remote/wire/wire.h"

namespace zelvon::test {
namespace {

// A listener with one accepted connection and the client's plain descriptor.
class SocketPair : public ::testing::Test {
 protected:
  void SetUp() override {
    uint16_t port = 0;
    listener_ = rmtsocklisten(&port);
    ASSERT_NE(listener_, nullptr);
    ASSERT_GT(port, 0);  // the chosen port is written back
    EXPECT_EQ(listener_->port, port);
    client_ = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client_, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client_, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    server_ = rmtsockaccept(listener_, 5);
    ASSERT_NE(server_, nullptr);
    EXPECT_STREQ(server_->peeraddr, "127.0.0.1");
    EXPECT_STREQ(server_->localaddr, "127.0.0.1");
    ASSERT_EQ(rmtzinit(&z_), 0);
  }
  void TearDown() override {
    if (client_ >= 0) ::close(client_);
    rmtsockclose(&server_);
    rmtsockclose(&listener_);
    rmtzfree(&z_);
  }

  void clientsend(const std::string &bytes) {
    ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  std::string clientrecv(size_t n) {
    std::string out(n, '\0');
    size_t got = 0;
    while (got < n) {
      const ssize_t r = ::recv(client_, out.data() + got, n - got, 0);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
  }
  void closeclient() {
    ::close(client_);
    client_ = -1;
  }

  rmtsocket *listener_ = nullptr;
  rmtsocket *server_ = nullptr;
  int client_ = -1;
  rmtzstreams z_{};
};

TEST_F(SocketPair, TextFramesByteForByte) {
  ASSERT_EQ(rmtsocksendmsg(server_, "hello"), 0);
  EXPECT_EQ(clientrecv(7), "5,hello");
  ASSERT_EQ(rmtsocksendint(server_, -42), 0);
  EXPECT_EQ(clientrecv(5), "3,-42");
  ASSERT_EQ(rmtsocksendmsg(server_, ""), 0);
  EXPECT_EQ(clientrecv(2), "0,");

  clientsend("11,hello world3,abc0,");
  for (const char *want : {"hello world", "abc", ""}) {
    char *text = rmtsockrecvframe(server_, 5);
    ASSERT_NE(text, nullptr) << want;
    EXPECT_STREQ(text, want);
    std::free(text);
  }
  // Frames that are not frames.
  const char *bad[] = {"x,abc", ",abc", "123456789012345678901,", "3000000000,"};
  for (const char *b : bad) {
    clientsend(b);
    EXPECT_EQ(rmtsockrecvframe(server_, 0.2), nullptr) << b;
    char drain[64];
    rmtsockrecv(server_, drain, sizeof drain, 0.05);
  }
}

TEST_F(SocketPair, ReceivesWithDeadlines) {
  char buf[16];
  EXPECT_EQ(rmtsockrecv(server_, buf, 0, 100), 0);  // nothing asked: no wait
  clientsend("abc");
  // Fewer bytes than asked: what arrived by the deadline.
  EXPECT_EQ(rmtsockrecv(server_, buf, 10, 0.2), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
  EXPECT_EQ(rmtsockalive(server_), 1);  // silent but open
  EXPECT_EQ(rmtsockhup(server_), 0);
  clientsend("z");
  EXPECT_EQ(rmtsockalive(server_), 1);  // bytes waiting
  EXPECT_NE(rmtsockhup(server_), 0);
  EXPECT_EQ(rmtsockrecv(server_, buf, 1, 1), 1);
  closeclient();
  EXPECT_EQ(rmtsockrecv(server_, buf, 4, 1), 0);  // the peer closed
  EXPECT_EQ(rmtsockalive(server_), 0);
  EXPECT_NE(rmtsockhup(server_), 0);
}

TEST_F(SocketPair, AcceptTimesOut) {
  EXPECT_EQ(rmtsockaccept(listener_, 0.1), nullptr);
  EXPECT_EQ(rmtsockaccept(nullptr, 0.1), nullptr);
}

std::string le(uint64_t v, int bytes) {
  std::string out;
  for (int k = 0; k < bytes; ++k) out += static_cast<char>((v >> (8 * k)) & 0xff);
  return out;
}

TEST_F(SocketPair, RecordsInSocketMode) {
  // A request as the client encodes it: the header record, then each argument record.
  std::vector<double> values(300);
  for (size_t i = 0; i < values.size(); ++i) values[i] = 1.0;  // compresses well
  const int32_t small[3] = {7, -8, 9};
  rmtargs args{};
  rmtadd(&args, RMT_DBLARRAY, static_cast<int64_t>(values.size()), values.data());
  rmtadd(&args, RMT_INTARRAY, 3, small);
  uint8_t *body = nullptr;
  int64_t length = 0;
  ASSERT_EQ(rmtencoderequest(&z_, 42, &args, &body, &length), 0);
  clientsend(std::string(reinterpret_cast<char *>(body), static_cast<size_t>(length)));
  std::free(body);

  int32_t code = 0;
  int64_t count = 0;
  int64_t bytes = 0;
  void *payload = nullptr;
  ASSERT_EQ(rmtrecvrecord(server_, &z_, &code, &count, &bytes, &payload, 0), 0);
  EXPECT_EQ(code, 42);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(payload, nullptr);
  ASSERT_EQ(rmtrecvrecord(server_, &z_, &code, &count, &bytes, &payload, 0), 0);
  EXPECT_LT(code, 100);  // inflated
  EXPECT_EQ(count, 300);
  ASSERT_EQ(bytes, 300 * 8);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(static_cast<double *>(payload)[i], 1.0);
  std::free(payload);
  ASSERT_EQ(rmtrecvrecord(server_, &z_, &code, &count, &bytes, &payload, 0), 0);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(bytes, 12);
  EXPECT_EQ(std::memcmp(payload, small, 12), 0);
  std::free(payload);

  // A silent peer in poll mode: nothing, but no failure.
  ASSERT_EQ(rmtrecvrecord(server_, &z_, &code, &count, &bytes, &payload, 1), 0);
  EXPECT_EQ(code, RMT_R_NOTHING);
  EXPECT_EQ(count, 0);

  // A length below 12 and a cut header are refused.
  clientsend(le(11, 8) + le(1, 4) + le(0, 8));
  EXPECT_EQ(rmtrecvrecord(server_, &z_, &code, &count, &bytes, &payload, 0), ZLV_ERROR_NETWORK);
  // A compressed payload that does not inflate to its size.
  clientsend(le(12 + 4, 8) + le(RMT_COMPRESSED + RMT_INTARRAY, 4) + le(50, 8) + "junk");
  EXPECT_EQ(rmtrecvrecord(server_, &z_, &code, &count, &bytes, &payload, 0), ZLV_ERROR_NETWORK);
  EXPECT_EQ(payload, nullptr);
  clientsend("short");
  closeclient();
  EXPECT_EQ(rmtrecvrecord(server_, &z_, &code, &count, &bytes, &payload, 0), ZLV_ERROR_NETWORK);
  // A closed peer in poll mode.
  EXPECT_EQ(rmtrecvrecord(server_, &z_, &code, &count, &bytes, &payload, 1), ZLV_ERROR_NETWORK);
}

}  // namespace
}  // namespace zelvon::test
