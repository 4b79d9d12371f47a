// SPDX-License-Identifier: MIT
// The board's HTTP interface, on cpp-httplib:
//
//   POST /rounds?name=NAME   the body a recording (at most 1 MiB): replayed,
//                            and stored when it verifies. 201 with
//                            {"id", "mode", "score", "day"}; 200 with the
//                            same for a round stored before.
//   GET /top?mode=MODE[&day=YYYY-MM-DD][&n=N]
//                            [{"id", "name", "score", "at"}, ...], best
//                            first; N from 1 to 100 (10); without a day,
//                            the table of all days
//   GET /rounds/ID           the stored recording, text/plain
//   GET /health              200 {"status": "ok"} while the database answers
//
// Every refusal is a status of 400 and more with {"error": "a sentence"}:
// 400 for a malformed request or recording, 413 for a body over the limit,
// 422 for a recording that does not verify, holds no finished round or is
// too long or too costly to replay, 429 for an address over its rate (with
// Retry-After), 503 with Retry-After when every place in the verification
// queue is taken, the replay had to be cut off on a busy machine, or the
// database is away. Nothing is stored for any of them. No response is HTML:
// JSON and plain text only, sent with nosniff and a content security policy
// that allows nothing, so that no stored text is ever shown as a page. Any
// origin may read the tables (the page is served from elsewhere).
//
// One line on standard error per request: the time, the client's address,
// the method, the path (without its query, which holds the name), the
// status, the bytes sent, the milliseconds taken, and for a submission its
// outcome.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "board/store.h"
#include "board/verifier.h"

namespace board {

struct ServiceOptions {
  std::string host = "127.0.0.1";
  int port = 8080;  // 0: any free port (port() says which)
  // Replays run at once, and submissions that may wait for one; a
  // submission finding every place taken is answered 503.
  int verifiers = 2;
  int waiting = 8;
  // Submissions per minute per client address (as a burst, refilled
  // evenly); 0 for no limit.
  int ratePerMinute = 10;
  // The longest recording taken, in frames.
  int64_t maxFrames = 0;
  // Seconds a client may take per read of its request, and the board per
  // write of its answer, before the connection is dropped.
  int ioTimeoutSeconds = 5;
};

class Service {
 public:
  Service(Store& store, const Verifier& verifier, ServiceOptions options);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Takes the address and port. False with a sentence in `error`.
  bool Bind(std::string& error);
  // The port bound.
  int port() const;
  // Serves until Stop is called (from another thread or a signal's
  // thread); false when serving failed.
  bool Serve();
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace board
