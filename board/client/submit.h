// SPDX-License-Identifier: MIT
// Sending a recording to a score board (unibite --submit URL FILE): a
// minimal HTTP/1.1 client of the board's POST /rounds (board/service.h).
// Plain http only: one request, "Connection: close", every step bounded by
// a timeout, the answer read up to 64 KiB. A board on the open internet is
// best reached through https, which this client does not speak: send the
// file with an https client instead (the README shows one).
#pragma once

#include <string>

namespace board {

struct HttpAnswer {
  int status = 0;
  std::string body;
};

// Posts `body` (text/plain) to `url`'s host and port at `url`'s path
// followed by `pathAndQuery` ("/rounds?name=..."). `url` is
// http://HOST[:PORT][/PREFIX], HOST a name, an IPv4 address or an IPv6 one
// in brackets. False with a sentence in `error` when the board cannot be
// reached or its answer is not HTTP.
bool HttpPost(const std::string& url, const std::string& pathAndQuery, const std::string& body,
              int timeoutSeconds, HttpAnswer& answer, std::string& error);

// The value of `key` in a flat JSON object: a string decoded (its \u
// escapes too) or a number as written; empty when absent.
std::string JsonField(const std::string& json, const std::string& key);

// `text` percent-encoded for a query (all but letters, digits and -._~).
std::string QueryEncode(const std::string& text);

// unibite --submit: reads the recording at `path`, checks it is one, and
// posts it to the board at `url` under `name`. Says the outcome in one line
// (the entry on stdout; a refusal, with the board's sentence, or a failure
// on stderr) and returns the exit status: 0 when the board holds the round,
// 1 when it refused it or could not be reached, 2 for a file that is no
// recording.
int SubmitRound(const std::string& url, const std::string& path, const std::string& name);

}  // namespace board
