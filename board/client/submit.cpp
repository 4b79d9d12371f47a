// SPDX-License-Identifier: MIT
// The desktop's client of the score board (submit.h).
#include "board/client/submit.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/key_script.h"
#include "platform/asset_file.h"

namespace board {

namespace {

using Clock = std::chrono::steady_clock;

// HttpPost stops reading once head and body together pass this size, and Unchunk uses it to stop a
// chunk size from growing.
constexpr size_t kMaxAnswerBytes = 64 << 10;

// `host` is kept without IPv6 brackets and `port` as text, the forms getaddrinfo takes. `prefix`
// is empty or a path with no slash at its end.
struct Url {
  std::string host, port = "80", prefix;
};

bool ParseUrl(const std::string& url, Url& out, std::string& error) {
  const std::string scheme = "http://";
  // The general check below would refuse https too; testing it first gives the more useful
  // message.
  if (url.rfind("https://", 0) == 0) {
    error =
        "this client speaks plain http only; send the file to an https board with an https "
        "client (see the README)";
    return false;
  }
  if (url.rfind(scheme, 0) != 0) {
    error = "the board's address is http://HOST[:PORT], not " + host::Quote(url);
    return false;
  }
  std::string rest = url.substr(scheme.size());
  const size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  out.prefix = slash == std::string::npos ? "" : rest.substr(slash);
  while (!out.prefix.empty() && out.prefix.back() == '/') out.prefix.pop_back();
  // An '@' would end up in the host name. A '?', '#' or space in the prefix would land in the
  // request line ahead of the path that is appended to it.
  if (authority.find('@') != std::string::npos ||
      out.prefix.find_first_of("?# ") != std::string::npos) {
    error = "the board's address is http://HOST[:PORT][/PATH], not " + host::Quote(url);
    return false;
  }
  // Brackets are handled first because an IPv6 address has colons of its own, and splitting at the
  // first one would cut it apart.
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) {
      error = "the board's address has an unclosed [";
      return false;
    }
    out.host = authority.substr(1, close - 1);
    authority.erase(0, close + 1);
    if (!authority.empty() && authority[0] != ':') {
      error = "the board's address is http://HOST[:PORT], not " + host::Quote(url);
      return false;
    }
    // A colon with nothing after it replaces the default "80" with an empty port, which the digit
    // check below refuses.
    if (!authority.empty()) out.port = authority.substr(1);
  } else {
    const size_t colon = authority.find(':');
    out.host = authority.substr(0, colon);
    if (colon != std::string::npos) out.port = authority.substr(colon + 1);
  }
  // At most five digits, and the test of `digits` ahead of std::stoi, mean that it sees only short
  // decimal numbers and cannot throw. 65536 passes here and fails the range test.
  bool digits = !out.port.empty() && out.port.size() <= 5;
  for (char c : out.port) digits = digits && c >= '0' && c <= '9';
  if (out.host.empty() || !digits || std::stoi(out.port) > 65535) {
    error = "the board's address is http://HOST[:PORT], not " + host::Quote(url);
    return false;
  }
  return true;
}

// Never negative, since poll takes a negative timeout as a wait without end. Once the deadline has
// passed, poll still looks once but does not block.
int MillisLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until `fd` is ready for `events`; false at the deadline.
bool Wait(int fd, short events, Clock::time_point deadline) {
  // The time left is worked out anew on each round, so a signal that interrupts poll does not
  // lengthen the wait.
  for (;;) {
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, MillisLeft(deadline));
    // An error or a hang-up on the socket counts as ready too; the caller learns of it from its
    // next call on `fd`.
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Tries the addresses in the order found and returns the first socket that connects, non-blocking
// and the caller's to close, or -1. They share one deadline, so a slow address leaves less time
// for the next.
int Connect(const Url& url, Clock::time_point deadline, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(url.host.c_str(), url.port.c_str(), &hints, &found);
  if (rc != 0) {
    error = "cannot find " + host::Quote(url.host) + ": " + gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  // Stands if no socket can be made at all; a failed connect replaces it with its own reason.
  error = "cannot connect";
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    // Non-blocking mode is what lets Wait put a limit on the connect here and on the sends and
    // receives in HttpPost.
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      int soError = errno;
      // The connect goes on in the background. Writable means only that it has ended; SO_ERROR
      // tells how, with 0 for connected.
      if (errno == EINPROGRESS) {
        socklen_t size = sizeof soError;
        soError = !Wait(fd, POLLOUT, deadline)                                   ? ETIMEDOUT
                  : ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &size) != 0 ? errno
                                                                                 : soError;
      }
      if (soError != 0) {
        error = std::string("cannot connect: ") + std::strerror(soError);
        ::close(fd);
        // The loop runs while `fd` is negative, so this moves it on to the next address and keeps
        // a closed descriptor from being returned.
        fd = -1;
      }
    }
  }
  ::freeaddrinfo(found);
  return fd;
}

// The body of a chunked answer; false when it is not one.
bool Unchunk(const std::string& chunked, std::string& body) {
  // Each round takes a size line in hex, then that much data. With "4\r\nabcd\r\n0\r\n" the first
  // round reads 4, takes "abcd" from offset 3 and moves to offset 9, where the size 0 ends the
  // body.
  body.clear();
  size_t pos = 0;
  for (;;) {
    const size_t eol = chunked.find("\r\n", pos);
    if (eol == std::string::npos) return false;
    size_t size = 0;
    // Anything after a ';' is a chunk extension and is skipped.
    for (size_t i = pos; i < eol && chunked[i] != ';'; ++i) {
      const char c = chunked[i];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      // Tested before the multiplication, so `size` stays below about 1 MiB and neither it nor
      // `pos + size` can overflow.
      if (digit < 0 || size > kMaxAnswerBytes) return false;
      size = size * 16 + static_cast<size_t>(digit);
    }
    pos = eol + 2;
    if (size == 0) return true;
    if (pos + size > chunked.size()) return false;
    body.append(chunked, pos, size);
    // Steps over the line end after the data. If that passes the end of the text, the next find
    // fails and the answer counts as cut short.
    pos += size + 2;
  }
}

// ASCII letters only, whatever the locale.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// `code` comes from four hex digits, so three bytes are enough. U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Text from the board, made safe for a terminal: no control characters.
std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
    out += u < 0x20 || u == 0x7F ? '?' : c;
  }
  return out.size() > 300 ? out.substr(0, 300) + "..." : out;
}

}  // namespace

// One deadline covers connecting, sending and reading. Any HTTP status counts as success here and
// is left to the caller to judge; `answer` is written only when true is returned.
bool HttpPost(const std::string& url, const std::string& pathAndQuery, const std::string& body,
              int timeoutSeconds, HttpAnswer& answer, std::string& error) {
  Url parsed;
  if (!ParseUrl(url, parsed, error)) return false;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  const int fd = Connect(parsed, deadline, error);
  if (fd < 0) return false;
  // ParseUrl took the brackets off; the Host header needs them back to tell the address from the
  // port.
  const bool v6 = parsed.host.find(':') != std::string::npos;
  std::string request = "POST " + parsed.prefix + pathAndQuery +
                        " HTTP/1.1\r\nHost: " + (v6 ? "[" + parsed.host + "]" : parsed.host) + ":" +
                        parsed.port +
                        "\r\nUser-Agent: unibite\r\nContent-Type: text/plain\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  size_t sent = 0;
  while (sent < request.size()) {
    // May take only part of the request, hence the loop. MSG_NOSIGNAL turns a connection closed by
    // the board into an error instead of a SIGPIPE that would end the program.
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR) && Wait(fd, POLLOUT, deadline)) continue;
    // EAGAIN still standing here means that the wait for room ran out.
    error = n < 0 && errno != EAGAIN ? std::string("cannot send: ") + std::strerror(errno)
                                     : "the board did not take the request in time";
    ::close(fd);
    return false;
  }
  std::string reply;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      reply.append(buffer, static_cast<size_t>(n));
      // Checked after the append, so `reply` can pass the limit by up to one buffer. What has been
      // read by then is parsed as the answer.
      if (reply.size() > kMaxAnswerBytes) break;
      continue;
    }
    // The request asked for "Connection: close", so the end of the stream marks the end of the
    // answer.
    if (n == 0) break;
    if ((errno == EAGAIN || errno == EINTR) && Wait(fd, POLLIN, deadline)) continue;
    error = errno != EAGAIN
                ? std::string("cannot read the answer: ") + std::strerror(errno)
                : "the board did not answer within " + std::to_string(timeoutSeconds) + " s";
    ::close(fd);
    return false;
  }
  ::close(fd);
  const size_t head = reply.find("\r\n\r\n");
  int status = 0;
  // "HTTP/1.1 201" is 12 characters with the status at offset 9, so the length test has to come
  // before the sscanf.
  if (head == std::string::npos || reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 12 ||
      std::sscanf(reply.c_str() + 9, "%3d", &status) != 1) {
    error = "the answer is not HTTP";
    return false;
  }
  const std::string headers = Lower(reply.substr(0, head));
  std::string content = reply.substr(head + 4);
  // The leading line break ties the match to the start of a header line; the status line always
  // stands before it.
  if (headers.find("\r\ntransfer-encoding: chunked") != std::string::npos) {
    std::string plain;
    if (!Unchunk(content, plain)) {
      error = "the answer's chunks are cut short";
      return false;
    }
    content = plain;
  }
  answer.status = status;
  answer.body = content;
  return true;
}

// A scan for the first quoted `key`, not a full parser. An absent key, a malformed field and an
// empty string all give "".
std::string JsonField(const std::string& json, const std::string& key) {
  const std::string quoted = "\"" + key + "\"";
  size_t at = json.find(quoted);
  if (at == std::string::npos) return "";
  at = json.find_first_not_of(" \t\r\n", at + quoted.size());
  if (at == std::string::npos || json[at] != ':') return "";
  at = json.find_first_not_of(" \t\r\n", at + 1);
  if (at == std::string::npos) return "";
  std::string value;
  // A bare value is copied as it stands: `{"score":1200,"day":3}` gives "1200" for score.
  if (json[at] != '"') {
    while (at < json.size() && json[at] != ',' && json[at] != '}' && json[at] != ' ') {
      value += json[at++];
    }
    return value;
  }
  // An escaped quote does not end the string, because the escape branch consumes the backslash and
  // the character after it together.
  for (++at; at < json.size() && json[at] != '"'; ++at) {
    if (json[at] != '\\' || at + 1 >= json.size()) {
      value += json[at];
      continue;
    }
    const char e = json[++at];
    if (e == 'u' && at + 4 < json.size()) {
      AppendUtf8(value, static_cast<unsigned>(std::stoul(json.substr(at + 1, 4), nullptr, 16)));
      // Leaves `at` on the last hex digit; the loop's own step then moves past it.
      at += 4;
    } else {
      // An escaped quote, backslash or slash stands for itself.
      value += e == 'n' ? '\n' : e == 't' ? '\t' : e;
    }
  }
  return value;
}

// Works byte by byte, so a UTF-8 "é" becomes "%C3%A9".
std::string QueryEncode(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Unsigned, or a byte from 0x80 up could be sign-extended and print as more than two hex
    // digits.
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
        u == '.' || u == '_' || u == '~') {
      out += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", u);
      out += escaped;
    }
  }
  return out;
}

int SubmitRound(const std::string& url, const std::string& path, const std::string& name) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!platform::ReadAssetFile(path.c_str(), host::kMaxKeyScriptBytes, bytes, error)) {
    std::fprintf(stderr, "unibite: cannot read the recording \"%s\": %s\n", path.c_str(),
                 error.c_str());
    return 2;
  }
  const std::string recording(bytes.begin(), bytes.end());
  host::KeyScript script;
  // Parsed before anything is sent, so a bad file is reported without reaching the network. Only
  // the verdict is used: the board gets the file's bytes unchanged.
  if (!script.Parse(recording, path, error, true)) {
    std::fprintf(stderr, "unibite: %s\n", error.c_str());
    return 2;
  }
  HttpAnswer answer;
  // The name is encoded so that it cannot break the query: "A&B" travels as "A%26B".
  if (!HttpPost(url, "/rounds?name=" + QueryEncode(name), recording, 60, answer, error)) {
    std::fprintf(stderr, "unibite: cannot submit to the board at %s: %s\n",
                 host::Quote(url).c_str(), error.c_str());
    return 1;
  }
  // 201 is a new entry and 200 one the board already had. Both exit with 0, so submitting the same
  // round again is no failure.
  if (answer.status == 200 || answer.status == 201) {
    std::printf("unibite: the board %s the round: entry %s, %s mode, score %s, day %s\n",
                answer.status == 201 ? "took" : "already had",
                Printable(JsonField(answer.body, "id")).c_str(),
                Printable(JsonField(answer.body, "mode")).c_str(),
                Printable(JsonField(answer.body, "score")).c_str(),
                Printable(JsonField(answer.body, "day")).c_str());
    return 0;
  }
  // A body without this field, such as a proxy's HTML page, gives an empty string.
  std::string why = JsonField(answer.body, "error");
  if (why.empty()) why = "no reason given";
  // These two statuses are temporary refusals; the hint changes only the message, not the exit
  // status.
  const std::string retry =
      answer.status == 503 || answer.status == 429 ? " (try again later)" : "";
  std::fprintf(stderr, "unibite: the board refused the round (%d): %s%s\n", answer.status,
               Printable(why).c_str(), retry.c_str());
  return 1;
}

}  // namespace board
