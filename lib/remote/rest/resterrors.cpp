// Messages and error codes of the REST client: network failures, HTTP statuses, the message of
// a worker reply, bounded text building and the two JSON look-ups of responses.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "remote/rest/rest.h"

namespace zelvon {

// Turns failed transfers and unexpected replies into message text, and for HTTP statuses also into
// an error code. restneterr only writes text and leaves the code to its caller, while
// reststatuserr picks a code and prefers the server's own message. Message buffers must hold
// REST_TEXTLEN bytes. The JSON look-ups treat a missing key as success.
void restneterr(char *message, int curlcode, const char *node, const char *method,
                const char *url, const char *curlerr) {
  char nodepart[REST_TEXTLEN] = "";
  // The node part brings its own comma: the text reads "(code 7, node n1, command ..." with a node
  // and "(code 7, command ..." without.
  if (node != nullptr && node[0] != '\0') {
    std::snprintf(nodepart, sizeof nodepart, " node %s,", node);
  }
  if (curlerr != nullptr && curlerr[0] != '\0') {
    std::snprintf(message, REST_TEXTLEN, "%s (code %d,%s command %s %s)", curlerr, curlcode,
                  nodepart, method, url);
  } else {
    std::snprintf(message, REST_TEXTLEN, "Network error (code %d,%s command %s %s)", curlcode,
                  nodepart, method, url);
  }
}

int reststatuserr(const char *body, long status, const char *method, const char *url,
                  char *message) {
  int code = ZLV_ERROR_CSWORKER;
  // Gateway failures 502 to 504 count as network trouble like a missing status, whereas 500 stays
  // a worker error.
  if (status == 0 || (status >= 502 && status <= 504)) {
    code = ZLV_ERROR_NETWORK;
  } else if (status == 401 || status == 403) {
    code = ZLV_ERROR_SECURITY;
  }
  std::snprintf(message, REST_TEXTLEN, "Unexpected response (status %ld, command %s %s)", status,
                method, url);
  if (body != nullptr && body[0] != '\0' && status >= 400) {
    char text[REST_TEXTLEN] = "";
    const int rc = jsonfindstr(body, "message", text, REST_TEXTLEN);
    // A body without a message field is quoted up to 50 characters; an empty message keeps the
    // general text set above.
    if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) {
      std::snprintf(message, REST_TEXTLEN, "Unrecognized response (status %ld, %s %s, '%.50s')",
                    status, method, url, body);
    } else if (text[0] != '\0') {
      std::snprintf(message, REST_TEXTLEN, "%s", text);
    }
  }
  return code;
}

int restmsgfrombody(const char *body, long status, char *message) {
  message[0] = '\0';
  if (body != nullptr && body[0] != '\0') {
    const int rc = jsonfindstr(body, "message", message, REST_TEXTLEN);
    if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) {
      if (status != 0) {
        std::snprintf(message, REST_TEXTLEN, "Unrecognized response body '%.100s'", body);
      } else {
        std::snprintf(message, REST_TEXTLEN, "Unexpected response code (%d)", 0);
      }
    }
  }
  // Catches an empty body and an empty message field alike, so the returned length is never 0.
  if (message[0] == '\0') {
    std::snprintf(message, REST_TEXTLEN, "Unexpected response code (%ld)", status);
  }
  return static_cast<int>(std::strlen(message));
}

int restappendf(char *text, size_t limit, char *message, const char *what, const char *format,
                ...) {
  const size_t used = std::strlen(text);
  va_list args;
  va_start(args, format);
  // With no room left the size is 0: nothing is written, but the needed length still comes back.
  // At limit 10 with 6 characters used, a piece of 3 fits and one of 4 is refused.
  const int piece = std::vsnprintf(text + used, used < limit ? limit - used : 0, format, args);
  va_end(args);
  if (piece < 0 || used + static_cast<size_t>(piece) >= limit) {
    // The text keeps what it had; the message names the length the piece would have needed.
    if (used < limit) text[used] = '\0';
    std::snprintf(message, REST_TEXTLEN, "%s (%d)", what,
                  static_cast<int>(used) + (piece < 0 ? 0 : piece));
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  return 0;
}

int restjsonint(const char *text, const char *key, int *value) {
  *value = -1;
  const int rc = jsonfindint(text, key, value);
  // The preset -1 stands for a missing key, so a real -1 in the text looks the same.
  return rc == ZLV_ERROR_DATA_NOT_AVAILABLE ? 0 : rc;
}

int restjsonstr(const char *text, const char *key, char *buffer) {
  buffer[0] = '\0';
  const int rc = jsonfindstr(text, key, buffer, REST_TEXTLEN);
  if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) {
    buffer[0] = '\0';
    return 0;
  }
  // The buffer is emptied so that no partial value is used.
  if (rc == ZLV_ERROR_INDEX_OUT_OF_RANGE) {
    buffer[0] = '\0';
    return ZLV_ERROR_CSWORKER;
  }
  return rc;
}

}  // namespace zelvon
