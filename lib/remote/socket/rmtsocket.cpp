// TCP endpoints of the worker side: listen and accept with the stream options, receives with a
// deadline that resume after interruptions, complete sends without SIGPIPE, liveness and
// hang-up polls, text frames, the system log, and one record of the socket-mode record stream
// with every peer length checked before it is used.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "remote/client/client.h"
#include "remote/socket/socket.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Uses a monotonic clock, so a change of the system time neither shortens nor stretches a running
// deadline.
double nowseconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void streamoptions(int fd) {
  // TCP_NODELAY sends small frames at once instead of holding them back to merge them, and
  // SO_KEEPALIVE lets the kernel notice a peer that vanished without closing. The results are
  // ignored because a socket without these options still carries data.
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
}

void addrtext(const sockaddr_in &addr, char *out) {
  if (inet_ntop(AF_INET, &addr.sin_addr, out, 32) == nullptr) out[0] = '\0';
}

// Waits for an event on fd for at most the given milliseconds, resuming after interruptions;
// the poll result (0 on time-out, -1 on failure).
int waitfor(int fd, short events, double deadline) {
  for (;;) {
    const double left = deadline - nowseconds();
    // poll takes an int, so a long wait is cut to 2000000000 ms and the loop goes round again: the
    // accept limit of 6220800 s takes three full waits and a fourth of about 220800 s. The added
    // millisecond rounds up, so 0.0004 s left waits 1 ms instead of spinning on 0.
    const int ms = left <= 0 ? 0 : left > 2e9 / 1000 ? 2000000000 : static_cast<int>(left * 1000) + 1;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0 && nowseconds() < deadline) continue;
    return r;
  }
}

}  // namespace

rmtsocket *rmtsocklisten(uint16_t *port) {
  auto *sock = static_cast<rmtsocket *>(std::calloc(1, sizeof(rmtsocket)));
  if (sock == nullptr) return nullptr;
  // SOCK_CLOEXEC keeps the descriptor out of programs the process starts with exec.
  sock->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock->fd < 0) {
    std::free(sock);
    return nullptr;
  }
  streamoptions(sock->fd);
  const int one = 1;
  // Has to come before bind: it lets the port be taken again while old connections on it are still
  // in TIME_WAIT.
  setsockopt(sock->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(*port);
  if (::bind(sock->fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      ::listen(sock->fd, 99) != 0) {
    ::close(sock->fd);
    std::free(sock);
    return nullptr;
  }
  // Reads back the port the kernel chose when *port was 0. A listener has no peer, so getpeername
  // fails there and peeraddr keeps its zeroed, empty text.
  rmtsockpeer(sock);
  *port = sock->port;
  return sock;
}

rmtsocket *rmtsockaccept(rmtsocket *listener, double timeout) {
  if (listener == nullptr) return nullptr;
  if (timeout > RMT_SOCKACCEPTLIMIT) timeout = RMT_SOCKACCEPTLIMIT;
  // With a zero timeout only a connection that is already queued is accepted.
  if (timeout < 0) timeout = 0;
  if (waitfor(listener->fd, POLLIN, nowseconds() + timeout) <= 0) return nullptr;
  int fd;
  do {
    fd = ::accept4(listener->fd, nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  auto *sock = static_cast<rmtsocket *>(std::calloc(1, sizeof(rmtsocket)));
  if (sock == nullptr) {
    ::close(fd);
    return nullptr;
  }
  sock->fd = fd;
  streamoptions(fd);
  rmtsockpeer(sock);
  return sock;
}

void rmtsockpeer(rmtsocket *sock) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(sock->fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0) {
    sock->port = ntohs(addr.sin_port);
    addrtext(addr, sock->localaddr);
  }
  // getsockname stored the size it used in len, so the full size is set again for the second call.
  len = sizeof addr;
  if (::getpeername(sock->fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0) {
    addrtext(addr, sock->peeraddr);
  }
}

void rmtsockclose(rmtsocket **sockP) {
  if (sockP == nullptr || *sockP == nullptr) return;
  if ((*sockP)->fd >= 0) ::close((*sockP)->fd);
  std::free(*sockP);
  *sockP = nullptr;
}

int64_t rmtsockrecv(rmtsocket *sock, void *buffer, int64_t n, double timeout) {
  if (sock == nullptr || n <= 0) return 0;
  if (timeout > RMT_SOCKRECVLIMIT) timeout = RMT_SOCKRECVLIMIT;
  // One deadline covers all n bytes, however many pieces they arrive in. A timeout of 0 or less
  // takes only what is already waiting, and the 1e100 of rmtrecvrecord has become 604800 s here.
  const double deadline = nowseconds() + (timeout > 0 ? timeout : 0);
  auto *out = static_cast<char *>(buffer);
  int64_t got = 0;
  while (got < n) {
    if (waitfor(sock->fd, POLLIN, deadline) <= 0) break;
    const ssize_t r = ::recv(sock->fd, out + got, static_cast<size_t>(n - got), 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // the peer closed, or the socket failed
    got += r;
  }
  // A short count does not tell a time-out from a closed peer or a failure, so callers compare it
  // with n. The bytes counted are already taken from the socket.
  return got;
}

int rmtsocksend(rmtsocket *sock, const void *data, int64_t n) {
  if (sock == nullptr || n < 0) return 1;
  const auto *p = static_cast<const char *>(data);
  while (n > 0) {
    // send may take only part of the data, hence the loop. After a failure the peer may already
    // hold the first part, so the stream cannot be resumed at a known place.
    const ssize_t sent = ::send(sock->fd, p, static_cast<size_t>(n), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    p += sent;
    n -= sent;
  }
  return 0;
}

int rmtsockalive(rmtsocket *sock) {
  if (sock == nullptr) return 0;
  pollfd p{sock->fd, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return 0;
  if (r == 0) return 1;
  if (p.revents & (POLLERR | POLLNVAL)) return 0;
  // Readable: bytes waiting, or the peer's end of stream.
  char c;
  ssize_t k;
  do {
    // MSG_PEEK leaves the byte for the next real receive, and MSG_DONTWAIT keeps the test from
    // blocking. A result of 0 is the peer's end of stream; while unread bytes remain, the socket
    // counts as alive even if the peer has closed.
    k = ::recv(sock->fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (k < 0 && errno == EINTR);
  return k > 0 ? 1 : 0;
}

int rmtsockhup(rmtsocket *sock) {
  if (sock == nullptr) return 0;
  // POLLRDHUP also reports a peer that shut down only its sending side. The event is not examined,
  // so waiting input gives 1 as well, and a failed poll gives 0.
  pollfd p{sock->fd, POLLIN | POLLRDHUP, 0};
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  return r > 0 ? 1 : 0;
}

int rmtsocksendmsg(rmtsocket *sock, const char *text) {
  if (text == nullptr) return 1;
  const size_t len = std::strlen(text);
  if (len > static_cast<size_t>(RMT_SOCKFRAMELIMIT)) return 1;
  char head[24];
  // "hello" travels as "5,hello" and an empty text as "0,". The length counts bytes without the
  // terminating NUL, which is not sent.
  const int headlen = std::snprintf(head, sizeof head, "%zu,", len);
  if (rmtsocksend(sock, head, headlen) != 0) return 1;
  return rmtsocksend(sock, text, static_cast<int64_t>(len));
}

int rmtsocksendint(rmtsocket *sock, int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return rmtsocksendmsg(sock, text);
}

char *rmtsockrecvframe(rmtsocket *sock, double timeout) {
  char digits[21];
  int n = 0;
  for (;;) {
    char c;
    // Reading one byte at a time takes nothing beyond the comma, so the payload is still in the
    // socket for the receive below. The timeout starts anew for each byte and again for the
    // payload.
    if (rmtsockrecv(sock, &c, 1, timeout) != 1) return nullptr;
    if (c == ',') break;
    if (c < '0' || c > '9' || n == 20) return nullptr;
    digits[n++] = c;
  }
  if (n == 0) return nullptr;
  digits[n] = '\0';
  // At most 20 digits get here, which leaves room for the NUL. A number too large for long long
  // comes back as its maximum, and the limit check refuses it.
  const long long length = std::strtoll(digits, nullptr, 10);
  if (length < 0 || length > RMT_SOCKFRAMELIMIT) return nullptr;
  auto *text = static_cast<char *>(std::malloc(static_cast<size_t>(length) + 1));
  if (text == nullptr) return nullptr;
  // For the frame "0," the receive returns 0 at once, which equals length, and the result is an
  // empty text rather than NULL.
  if (rmtsockrecv(sock, text, length, timeout) != length) {
    std::free(text);
    return nullptr;
  }
  text[length] = '\0';
  return text;
}

void rmtsyslog(int priority, int echo, const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  openlog("zlv", LOG_PID, LOG_USER);
  // The finished text is passed as an argument, so a percent sign in it is not read as a format.
  syslog(priority, "%s", text);
  closelog();
  if (echo) {
    std::printf("%s\n", text);
    std::fflush(stdout);
  }
}

int rmtrecvrecord(rmtsocket *sock, rmtzstreams *z, int32_t *code, int64_t *count, int64_t *bytes,
                  void **payload, int poll) {
  *code = 0;
  *count = 0;
  *bytes = 0;
  *payload = nullptr;
  uint8_t head[20];
  // Poll mode gives the header a tenth of a second; otherwise rmtsockrecv cuts the wait to its own
  // limit.
  const int64_t got = rmtsockrecv(sock, head, sizeof head, poll ? 0.1 : 1e100);
  if (got == 0 && poll) {
    *code = RMT_R_NOTHING;
    return rmtsockalive(sock) ? 0 : ZLV_ERROR_NETWORK;
  }
  if (got < static_cast<int64_t>(sizeof head)) return ZLV_ERROR_NETWORK;
  // The header is little-endian, as rmtencoderequest writes it: 8 bytes of length, 4 of code, 8 of
  // count. The length includes the 12 bytes of code and count, so four plain ints have length 28,
  // count 4 and a payload of 16 bytes.
  const uint64_t length = rmtgetle64(head);
  const int32_t recordcode = static_cast<int32_t>(rmtgetle32(head + 8));
  const int64_t recordcount = static_cast<int64_t>(rmtgetle64(head + 12));
  // The peer's length and count are checked before anything is allocated for them.
  if (length < 12 || length - 12 > static_cast<uint64_t>(RMT_SOCKFRAMELIMIT) || recordcount < 0) {
    return ZLV_ERROR_NETWORK;
  }
  const int64_t size = static_cast<int64_t>(length - 12);
  void *data = nullptr;
  if (size > 0) {
    data = std::malloc(static_cast<size_t>(size));
    if (data == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    if (rmtsockrecv(sock, data, size, 1e100) != size) {
      std::free(data);
      return ZLV_ERROR_NETWORK;
    }
  }
  int32_t c = recordcode;
  int64_t n = size;
  if (c >= 100) {
    // On success the inflated payload replaces the received one (which it frees); on failure
    // the received one stays ours.
    const void *in = data;
    int owned = 1;
    // Turns c into the plain code and n into the inflated size; the count is the number of
    // elements either way.
    const int rc = rmtinflate(z, &c, recordcount, &n, &in, &owned);
    if (rc != 0) {
      std::free(data);
      return rc;
    }
    data = const_cast<void *>(in);
  }
  *code = c;
  *count = recordcount;
  *bytes = n;
  *payload = data;
  return 0;
}

}  // namespace zelvon
