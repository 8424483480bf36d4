// Wire records: sizes and checks per type code, big-endian records with compression, the reply
// parser over good and malformed replies, and the JSON text escapes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "remote/wire/wire.h"

namespace zelvon::test {
namespace {

// Collects what a send buffer passes on.
int collect(void *sink, const uint8_t *bytes, int64_t length) {
  // Appends rather than assigns, so a record that reaches the sink in several calls still ends up
  // whole and in order.
  auto *out = static_cast<std::vector<uint8_t> *>(sink);
  out->insert(out->end(), bytes, bytes + length);
  return 0;
}

// Joins a send buffer, a byte vector and a reply parser without a socket: record() gives the bytes
// of one record, message() puts a head before one or more of them, and parse() reads the result
// back. Writing and parsing share z_, as the two directions of one connection do.
class wire : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(rmtzinit(&z_), 0);
    out_.send = collect;
    out_.sink = &bytes_;
    rmtreplyinit(&reply_);
  }
  void TearDown() override {
    rmtsendbuffree(&out_);
    rmtreplyfree(&reply_);
    rmtzfree(&z_);
  }

  // One reply message: the 20-byte head (length, routine, argument count), then the records.
  std::vector<uint8_t> message(int32_t routine, int64_t nargs,
                               const std::vector<uint8_t> &records) {
    // The fields stand at offsets 0 (length, 8 bytes), 8 (routine, 4 bytes) and 12 (argument
    // count, 8 bytes), so the first record begins at 20.
    std::vector<uint8_t> m(20);
    rmtputbe64(m.data(), static_cast<uint64_t>(8 + records.size()));
    rmtputbe32(m.data() + 8, static_cast<uint32_t>(routine));
    rmtputbe64(m.data() + 12, static_cast<uint64_t>(nargs));
    m.insert(m.end(), records.begin(), records.end());
    return m;
  }
  std::vector<uint8_t> record(int32_t code, int64_t count, const void *data) {
    // bytes_ is shared by all calls: without the clear a second record would come out behind the
    // first, and without the flush bytes could still sit in out_. The return is a copy, so earlier
    // results outlive later calls.
    bytes_.clear();
    EXPECT_EQ(rmtrecordwrite(&out_, &z_, code, count, data), 0);
    EXPECT_EQ(rmtflushsend(&out_), 0);
    return bytes_;
  }
  int parse(const std::vector<uint8_t> &buffer, int *taken) {
    // Each call drops the reply before it, so slots of an earlier parse must not be read
    // afterwards. The buffer is a heap copy because reply_ owns it and rmtreplyfree gives it back.
    rmtreplyfree(&reply_);
    rmtreplyinit(&reply_);
    reply_.buf = static_cast<uint8_t *>(std::malloc(buffer.size() + 1));
    std::memcpy(reply_.buf, buffer.data(), buffer.size());
    reply_.cap = reply_.len = static_cast<int64_t>(buffer.size());
    reply_.pos = 0;
    return rmtrecvparse(&reply_, &z_, taken);
  }

  rmtzstreams z_{};
  rmtsendbuf out_{};
  rmtreply reply_{};
  std::vector<uint8_t> bytes_;
};

TEST_F(wire, sizesandchecks) {
  EXPECT_EQ(rmtsizeof(RMT_STRING, 4), 4);
  EXPECT_EQ(rmtsizeof(RMT_DBLARRAY, 3), 24);
  EXPECT_EQ(rmtsizeof(RMT_INTARRAY, 3), 12);
  EXPECT_EQ(rmtsizeof(RMT_HANDLE, 1), 8);
  // Zero is the answer for an unknown code and for a negative count alike.
  EXPECT_EQ(rmtsizeof(99, 1), 0);
  EXPECT_EQ(rmtsizeof(RMT_INT, -1), 0);
  // Here 1 means refused and 0 accepted. RMT_INT stands for a single value, so a count of 2 is
  // refused although two ints would have a valid size.
  EXPECT_EQ(rmtargcheck(RMT_INT, 2), 1);
  EXPECT_EQ(rmtargcheck(RMT_INTARRAY, -1), 1);
  EXPECT_EQ(rmtargcheck(14, 0), 1);
  EXPECT_EQ(rmtargcheck(RMT_DBLARRAY, 1000), 0);
}

TEST_F(wire, stringrecordlayout) {
  // "abc" is code 3 with count 4 (the NUL included) and a record length of 16.
  const std::vector<uint8_t> r = record(RMT_STRING, 4, "abc");
  // 24 bytes are 8 for the length field, 4 for the code, 8 for the count and 4 of payload. The
  // length field leaves itself out, hence 16.
  ASSERT_EQ(r.size(), 24u);
  EXPECT_EQ(rmtgetbe64(r.data()), 16u);
  EXPECT_EQ(rmtgetbe32(r.data() + 8), 3u);
  EXPECT_EQ(rmtgetbe64(r.data() + 12), 4u);
  EXPECT_EQ(std::memcmp(r.data() + 20, "abc", 4), 0);
  // A NULL array has length 12 and count 0.
  const std::vector<uint8_t> e = record(RMT_DBLARRAY, 5, nullptr);
  // The count of 5 passed in is not what goes out: without data the record is only its 20-byte
  // head, and its length of 12 covers the code and the count.
  ASSERT_EQ(e.size(), 20u);
  EXPECT_EQ(rmtgetbe64(e.data()), 12u);
  EXPECT_EQ(rmtgetbe64(e.data() + 12), 0u);
}

TEST_F(wire, doublesreversedandzeroscompressed) {
  const double v = 1.5;
  const std::vector<uint8_t> r = record(RMT_DOUBLE, 1, &v);
  ASSERT_EQ(r.size(), 28u);
  uint64_t bits = 0;
  std::memcpy(&bits, &v, 8);
  // Reading the payload as a big-endian number must give the bit pattern of the double in host
  // order.
  EXPECT_EQ(rmtgetbe64(r.data() + 20), bits);

  std::vector<double> zeros(1000, 0.0);
  const std::vector<uint8_t> c = record(RMT_DBLARRAY, 1000, zeros.data());
  // Compression is marked by adding RMT_COMPRESSED to the type code. 8000 zero bytes shrink to a
  // record below 200 bytes, and the parser then reports the plain code again with the count in
  // elements.
  EXPECT_EQ(rmtgetbe32(c.data() + 8), static_cast<uint32_t>(RMT_DBLARRAY + RMT_COMPRESSED));
  EXPECT_LT(c.size(), 200u);
  int taken = 0;
  ASSERT_EQ(parse(message(7, 1, c), &taken), 0);
  ASSERT_EQ(taken, 1);
  EXPECT_EQ(reply_.slot[0].type, RMT_DBLARRAY);
  ASSERT_EQ(reply_.slot[0].count, 1000);
  EXPECT_EQ(std::memcmp(reply_.slot[0].data, zeros.data(), 8000), 0);
}

// One stream serves every payload of a connection: a payload that compressed well leaves output
// room unused, and the next payload must not be written past its own buffer because of it.
TEST_F(wire, successivepayloadsstaywithintheirbuffers) {
  std::vector<uint8_t> zeros(4000, 0);
  std::vector<uint8_t> noise(41);
  uint32_t x = 12345;
  for (auto &b : noise) {
    x = x * 1103515245u + 12345u;
    // The top byte is taken because the low bits of such a generator repeat after a few steps,
    // which would make the noise compressible.
    b = static_cast<uint8_t>(x >> 24);
  }
  for (int round = 0; round < 50; ++round) {
    for (const std::vector<uint8_t> *p : {&zeros, &noise}) {
      // Code, size, data pointer and ownership flag are all rewritten by the calls below, so each
      // payload starts with fresh ones.
      int32_t code = RMT_BYTES;
      int64_t bytes = static_cast<int64_t>(p->size());
      const void *data = p->data();
      int owned = 0;
      ASSERT_EQ(rmtdeflate(&z_, &code, &bytes, &data, &owned), 0);
      // Deflating may leave a payload as it was; the code then stays RMT_BYTES and there is
      // nothing to inflate.
      if (code == RMT_BYTES + RMT_COMPRESSED) {
        ASSERT_EQ(rmtinflate(&z_, &code, static_cast<int64_t>(p->size()), &bytes, &data, &owned),
                  0);
      }
      ASSERT_EQ(code, RMT_BYTES);
      ASSERT_EQ(bytes, static_cast<int64_t>(p->size()));
      EXPECT_EQ(std::memcmp(data, p->data(), p->size()), 0);
      // If neither call made a buffer, data still points into the vector and must not be freed.
      if (owned != 0) std::free(const_cast<void *>(data));
    }
  }
}

TEST_F(wire, replyroundtripovercodes) {
  const int32_t i = -7;
  const double d = 2.25;
  // Needs more than 32 bits, so a value cut to an int on the way would show.
  const int64_t big = int64_t{1} << 40;
  const std::vector<int32_t> ia = {1, 2, 3};
  const std::vector<double> da = {0.5, -1, 1e300};
  std::vector<uint8_t> recs;
  auto add = [&](const std::vector<uint8_t> &r) { recs.insert(recs.end(), r.begin(), r.end()); };
  add(record(RMT_INT, 1, &i));
  add(record(RMT_DOUBLE, 1, &d));
  add(record(RMT_INT64, 1, &big));
  add(record(RMT_STRING, 6, "hello"));
  add(record(RMT_INTARRAY, 3, ia.data()));
  add(record(RMT_DBLARRAY, 3, da.data()));
  // Two messages stand back to back in one buffer. The slots of the first are checked before the
  // next parse, because reply_ describes one message at a time.
  std::vector<uint8_t> two = message(42, 6, recs);
  const std::vector<uint8_t> second = message(43, 1, record(RMT_INT, 1, &i));
  two.insert(two.end(), second.begin(), second.end());
  int taken = 0;
  ASSERT_EQ(parse(two, &taken), 0);
  ASSERT_EQ(taken, 1);
  EXPECT_EQ(reply_.lastroutine, 42);
  ASSERT_EQ(reply_.count, 6);
  EXPECT_EQ(*static_cast<int32_t *>(reply_.slot[0].data), -7);
  EXPECT_EQ(*static_cast<double *>(reply_.slot[1].data), 2.25);
  EXPECT_EQ(*static_cast<int64_t *>(reply_.slot[2].data), big);
  EXPECT_STREQ(static_cast<char *>(reply_.slot[3].data), "hello");
  EXPECT_EQ(std::memcmp(reply_.slot[4].data, ia.data(), 12), 0);
  EXPECT_EQ(std::memcmp(reply_.slot[5].data, da.data(), 24), 0);
  // The second message of the same buffer comes with the next parse.
  ASSERT_EQ(rmtrecvparse(&reply_, &z_, &taken), 0);
  ASSERT_EQ(taken, 1);
  EXPECT_EQ(reply_.lastroutine, 43);
  ASSERT_EQ(rmtrecvparse(&reply_, &z_, &taken), 0);
  // A used-up buffer is no failure: the parser returns 0, and only taken tells that no message
  // came.
  EXPECT_EQ(taken, 0);
}

struct badreply {
  const char *title;
  std::vector<uint8_t> bytes;
};

TEST_F(wire, malformedrepliesrefused) {
  const int32_t one = 1;
  const std::vector<uint8_t> good = record(RMT_INT, 1, &one);
  // Overwrites one field of a valid int record: the length at 0 or the count at 12 with 8 bytes
  // (wide), the code at 8 with 4.
  auto patched = [&](size_t at, uint64_t value, bool wide) {
    std::vector<uint8_t> r = good;
    if (wide) {
      rmtputbe64(r.data() + at, value);
    } else {
      rmtputbe32(r.data() + at, static_cast<uint32_t>(value));
    }
    return r;
  };
  std::vector<uint8_t> garbage = good;
  // The head now promises 100 compressed doubles, while the payload is still the 4 bytes of the
  // int.
  rmtputbe32(garbage.data() + 8, RMT_DBLARRAY + RMT_COMPRESSED);
  rmtputbe64(garbage.data() + 12, 100);
  std::vector<uint8_t> cut = message(1, 1, good);
  cut.resize(cut.size() - 2);
  // Most cases spoil one field and leave the rest valid. With the count patched to 2, for example,
  // RMT_INT no longer fits the 4 payload bytes that the length of 16 leaves.
  const badreply cases[] = {
      {"shorter than a head", std::vector<uint8_t>(10, 0)},
      {"record length below 12", message(1, 1, patched(0, 8, true))},
      {"record length past the end", message(1, 1, patched(0, 1000, true))},
      {"cut record", cut},
      {"26 arguments", message(1, 26, good)},
      {"negative argument count", message(1, static_cast<int64_t>(-1), good)},
      {"payload size not what the code gives", message(1, 1, patched(12, 2, true))},
      {"code 57", message(1, 1, patched(8, 57, false))},
      {"size codes are never sent", message(1, 1, patched(8, RMT_SIZE, false))},
      {"bad compressed data", message(1, 1, garbage)},
  };
  for (const badreply &c : cases) {
    SCOPED_TRACE(c.title);
    // Starts at 5 so that the check for 0 proves the parser writes it on failure too.
    int taken = 5;
    EXPECT_EQ(parse(c.bytes, &taken), ZLV_ERROR_NETWORK);
    EXPECT_EQ(taken, 0);
  }
}

TEST(jsontext, escapesandunescapes) {
  struct escapecase {
    const char *text;
    const char *escaped;
  };
  const escapecase cases[] = {
      {"plain", "plain"},
      {"q\"b\\", "q\\\"b\\\\"},
      {"\t\n\r\b\f", "\\t\\n\\r\\b\\f"},
      {"\x01\x1f\x7f", "\\u0001\\u001f\\u007f"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const escapecase &c : cases) {
    // The '?' filling exposes a missing terminator: the last place would keep its '?' and the
    // comparison would fail.
    std::string out(jsonescapedlen(c.text) + 1, '?');
    // The return value counts the characters read, not those written: the five control characters
    // of the third case give 5, though ten are stored.
    EXPECT_EQ(jsonescape(c.text, out.data()), std::strlen(c.text));
    EXPECT_STREQ(out.c_str(), c.escaped);
    std::string back = c.escaped;
    back.resize(jsonunescape(back.data()));
    EXPECT_EQ(back, c.text);
  }
}

TEST(headerval, boundedandtrimmed) {
  const char *headers = "HTTP/1.1 200 OK\r\nX-Token: abc \r\nBad: a\x01z\r\n";
  char out[8];
  // The name is found regardless of case, and the blank after the value is trimmed.
  rmtheaderval(headers, "x-token: ", out, sizeof out);
  EXPECT_STREQ(out, "abc");
  // A control character inside the value makes the whole value empty rather than cutting it there.
  rmtheaderval(headers, "Bad: ", out, sizeof out);
  EXPECT_STREQ(out, "");
  rmtheaderval(headers, "Missing:", out, sizeof out);
  EXPECT_STREQ(out, "");
  rmtheaderval("Long: 0123456789\r\n", "Long: ", out, sizeof out);
  // Eight bytes of room hold seven characters and the terminator, so the ten digits are cut.
  EXPECT_STREQ(out, "0123456");
}

}  // namespace
}  // namespace zelvon::test
