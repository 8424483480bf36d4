// The socket transport of the worker side of the remote protocol: a TCP endpoint with its
// primitives (listen, accept, receive with a deadline, send everything, liveness and hang-up
// tests), length-prefixed text frames, one record of the record stream read in socket mode, and
// the system log. A client never attaches a socket: it always travels by HTTP.
#pragma once

#include <cstddef>
#include <cstdint>

#include "remote/wire/wire.h"
#include "zelvon_c.h"

namespace zelvon {

// One endpoint, allocated zeroed with the C allocator.
struct rmtsocket {
  uint16_t port;  // host order
  int32_t fd;
  char peeraddr[32];   // dotted IPv4 of the peer, empty before a connection
  char localaddr[32];  // dotted IPv4 of this side
};

inline constexpr int64_t RMT_SOCKFRAMELIMIT = 2000000000;  // longest text-frame payload
inline constexpr double RMT_SOCKACCEPTLIMIT = 6220800.0;   // seconds an accept may wait
inline constexpr double RMT_SOCKRECVLIMIT = 604800.0;      // seconds a receive may wait

// A listening IPv4 stream socket on any address at *port (0: the system chooses, and the chosen
// port is written back); NULL with everything released on failure.
rmtsocket *rmtsocklisten(uint16_t *port);
// Waits up to timeout seconds for a connection and accepts it; NULL on time-out or failure.
rmtsocket *rmtsockaccept(rmtsocket *listener, double timeout);
// Fills the local port and address and, when connected, the peer address.
void rmtsockpeer(rmtsocket *sock);
// Closes the descriptor, frees the endpoint and clears the pointer (NULL accepted).
void rmtsockclose(rmtsocket **sockP);
// Receives until n bytes arrived, the deadline passed or the peer closed; the bytes received.
int64_t rmtsockrecv(rmtsocket *sock, void *buffer, int64_t n, double timeout);
// Sends everything (no SIGPIPE); 0, or 1 on failure.
int rmtsocksend(rmtsocket *sock, const void *data, int64_t n);
// 1 when the socket shows no event or has bytes waiting; 0 when the peer closed or the test
// failed.
int rmtsockalive(rmtsocket *sock);
// Non-zero when input or a hang-up is pending (a zero-time poll).
int rmtsockhup(rmtsocket *sock);
// Text frames: the decimal payload length, a comma, the payload. 0 or 1.
int rmtsocksendmsg(rmtsocket *sock, const char *text);
int rmtsocksendint(rmtsocket *sock, int value);
// The payload of the next frame as a new NUL-terminated malloc text; NULL on any failure.
char *rmtsockrecvframe(rmtsocket *sock, double timeout);

// Writes the message (at most 511 characters) to the system log under "zlv" with the process
// id, user facility; with echo also to standard output and a newline.
void rmtsyslog(int priority, int echo, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Reads one record in socket mode: code, count, payload size and payload (a malloc block the
// caller frees, NULL when empty; a compressed payload is inflated). In poll mode a silent
// socket gives code 9999 and count 0, with result 0 while the peer is there and 10022 once it
// has gone. 0, 10001 or 10022.
int rmtrecvrecord(rmtsocket *sock, rmtzstreams *z, int32_t *code, int64_t *count, int64_t *bytes,
                  void **payload, int poll);

// Points the connection's send buffer at its socket: every full block and each message's rest
// go out through rmtsocksend.
void rmtsocksink(rmtconn *conn);

// The file stream of socket mode: the text of a file written for the client is staged in the
// connection and goes out as bytes records. Open empties the staging area; a write sends the
// staged text first when the piece would bring it above 65535 bytes (a piece that size on its
// own goes out as a record of its own); close sends the staged rest (count 0 when empty), then
// the one-NUL record that ends the file, and flushes. 0, 10001, or 10022 when the connection has
// no socket or a send failed.
int rmtfilesendopen(rmtconn *conn);
int rmtfilesendwrite(rmtconn *conn, const char *text, int64_t n);
int rmtfilesendclose(rmtconn *conn);

// For a model of the worker side: sends an empty file (the open and close of the file stream),
// so that the client of a write that failed before anything went out still gets its file.
void rmtsendemptyfile(ZLVmodel *model);

}  // namespace zelvon
