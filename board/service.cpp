// SPDX-License-Identifier: MIT
// The board's HTTP interface (service.h): routes, the rate per address, the
// verification queue, the log.
#include "board/service.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "board/names.h"
#include "board/submission.h"

namespace board {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultTop = 10;
constexpr int kMostTop = 100;
// Retry-After for a database that is away.
constexpr int kStoreRetrySeconds = 5;
// Request threads beyond those a full verification queue can hold, for
// the tables, the recordings and the quick refusals.
constexpr int kSpareThreads = 16;
// Accepted connections that may wait for a thread; the listener waits
// beyond that, and the system's backlog holds the rest.
constexpr size_t kConnectionBacklog = 64;
// The addresses the rate remembers at most.
constexpr size_t kMaxAddresses = 65536;

// ---- JSON -------------------------------------------------------------------

// `text` (UTF-8) as a JSON string. Besides what JSON requires, <, > and &
// are escaped, so that not even a careless page could read markup in it.
std::string Json(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      default:
        if (c < 0x20 || c == '<' || c == '>' || c == '&' || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

std::string JsonError(const std::string& sentence) { return "{\"error\": " + Json(sentence) + "}"; }

// ---- Time -------------------------------------------------------------------

std::string Utc(const char* format, time_t when) {
  tm utc{};
  gmtime_r(&when, &utc);
  char text[40];
  std::strftime(text, sizeof text, format, &utc);
  return text;
}

// True for a real date written YYYY-MM-DD.
bool IsDay(const std::string& day) {
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return false;
  for (const size_t i :
       {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{6}, size_t{8}, size_t{9}}) {
    if (day[i] < '0' || day[i] > '9') return false;
  }
  tm date{};
  date.tm_year = std::stoi(day.substr(0, 4)) - 1900;
  date.tm_mon = std::stoi(day.substr(5, 2)) - 1;
  date.tm_mday = std::stoi(day.substr(8, 2));
  if (date.tm_year < 0 || date.tm_mon < 0 || date.tm_mon > 11 || date.tm_mday < 1) return false;
  const time_t when = timegm(&date);
  return Utc("%Y-%m-%d", when) == day;
}

// A whole number of at most nine digits, nothing else.
bool SmallNumber(const std::string& text, int64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

// ---- Limits -----------------------------------------------------------------

// Submissions per address: a bucket of `perMinute` tokens per address,
// refilled evenly over a minute.
class RateLimiter {
 public:
  explicit RateLimiter(int perMinute) : perMinute_(perMinute) {}

  // True when `address` may submit now; otherwise false with the seconds
  // until it may.
  bool Take(const std::string& address, int& retryAfter) {
    if (perMinute_ <= 0) return true;
    const double now = Seconds();
    std::lock_guard<std::mutex> lock(mutex_);
    if (buckets_.size() >= kMaxAddresses && buckets_.find(address) == buckets_.end()) Forget(now);
    auto [it, added] = buckets_.try_emplace(address, Bucket{Capacity(), now});
    Bucket& bucket = it->second;
    bucket.tokens = std::min(Capacity(), bucket.tokens + (now - bucket.when) * Rate());
    bucket.when = now;
    if (bucket.tokens >= 1) {
      bucket.tokens -= 1;
      return true;
    }
    retryAfter = static_cast<int>(std::ceil((1 - bucket.tokens) / Rate()));
    return false;
  }

 private:
  struct Bucket {
    double tokens;
    double when;
  };
  double Capacity() const { return perMinute_; }
  double Rate() const { return perMinute_ / 60.0; }
  static double Seconds() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
  }
  // Addresses whose bucket is full again are as good as new.
  void Forget(double now) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      if (it->second.tokens + (now - it->second.when) * Rate() >= Capacity()) {
        it = buckets_.erase(it);
      } else {
        ++it;
      }
    }
    // Still full: the oldest half goes.
    if (buckets_.size() >= kMaxAddresses) {
      std::vector<std::pair<double, std::string>> byAge;
      for (const auto& [address, bucket] : buckets_) byAge.emplace_back(bucket.when, address);
      std::sort(byAge.begin(), byAge.end());
      for (size_t i = 0; i < byAge.size() / 2; ++i) buckets_.erase(byAge[i].second);
    }
  }

  int perMinute_;
  std::mutex mutex_;
  std::map<std::string, Bucket> buckets_;
};

// The verification queue: `running` replays at once, `waiting` more
// submissions in line for one, served in the order they came.
class VerifyQueue {
 public:
  VerifyQueue(int running, int waiting)
      : running_(static_cast<uint64_t>(running)),
        places_(static_cast<uint64_t>(running + waiting)) {}

  // Takes a place and waits for a replay's turn; false at once when every
  // place is taken.
  bool Enter() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (taken_ - left_ >= places_) return false;
    const uint64_t ticket = taken_++;
    turn_.wait(lock, [&] { return ticket < served_ + running_; });
    return true;
  }

  // The replay's turn is over.
  void Leave() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++left_;
      ++served_;
    }
    turn_.notify_all();
  }

  // Submissions in the queue, running or waiting.
  uint64_t Depth() {
    std::lock_guard<std::mutex> lock(mutex_);
    return taken_ - left_;
  }

 private:
  const uint64_t running_, places_;
  std::mutex mutex_;
  std::condition_variable turn_;
  uint64_t taken_ = 0;   // tickets given
  uint64_t served_ = 0;  // turns over (a ticket's turn comes when fewer than running_ are ahead)
  uint64_t left_ = 0;
};

// httplib's request threads, with a bounded line of connections: when it
// is full the listener waits, and new connections wait in the system's
// backlog instead of in the board's memory.
class BoundedPool : public httplib::TaskQueue {
 public:
  BoundedPool(size_t threads, size_t backlog) : backlog_(backlog) {
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }

  void enqueue(std::function<void()> fn) override {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return jobs_.size() < backlog_ || stopping_; });
    jobs_.push_back(std::move(fn));
    lock.unlock();
    work_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    room_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
        if (jobs_.empty()) return;
        fn = std::move(jobs_.front());
        jobs_.pop_front();
      }
      room_.notify_one();
      fn();
    }
  }

  const size_t backlog_;
  std::mutex mutex_;
  std::condition_variable work_, room_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

// What the log line of the request being handled on this thread adds.
thread_local Clock::time_point requestStart;
thread_local std::string requestNote;

// Text from a request (a path, a sentence) made safe for one line of the
// log: bytes outside printable ASCII as \xNN, spaces only where `spaces`.
std::string ForLog(const std::string& text, bool spaces = true) {
  std::string out;
  for (size_t i = 0; i < text.size() && i < 200; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= (spaces ? 0x20 : 0x21) && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  return text.size() > 200 ? out + "..." : out;
}

}  // namespace

struct Service::State {
  State(Store& s, const Verifier& v, ServiceOptions o)
      : store(s),
        verifier(v),
        options(std::move(o)),
        rate(options.ratePerMinute),
        queue(options.verifiers, options.waiting) {}

  Store& store;
  const Verifier& verifier;
  ServiceOptions options;
  httplib::Server server;
  RateLimiter rate;
  VerifyQueue queue;
  int port = 0;
  // The mean wall time of a replay, for Retry-After (milliseconds).
  std::atomic<int64_t> replayMs{500};

  void Answer(httplib::Response& res, int status, const std::string& json) {
    res.status = status;
    res.set_content(json + "\n", "application/json");
  }

  void Refuse(httplib::Response& res, int status, const std::string& sentence, int retryAfter = 0) {
    if (retryAfter > 0) res.set_header("Retry-After", std::to_string(retryAfter));
    Answer(res, status, JsonError(sentence));
    if (requestNote.empty()) requestNote = "refused: " + ForLog(sentence);
  }

  // Seconds until the queue has likely moved on by a place or two.
  int BusyRetry() {
    const double perPlace =
        static_cast<double>(replayMs.load()) / 1000.0 / std::max(1, options.verifiers);
    return std::max(1,
                    static_cast<int>(std::ceil(perPlace * static_cast<double>(queue.Depth() + 1))));
  }

  void Submit(const httplib::Request& req, httplib::Response& res) {
    int wait = 0;
    if (!rate.Take(req.remote_addr, wait)) {
      Refuse(res, 429,
             "too many submissions from this address; try again in " + std::to_string(wait) + " s",
             wait);
      return;
    }
    if (req.get_param_value_count("name") != 1) {
      Refuse(res, 400, "a submission needs one name: POST /rounds?name=NAME");
      return;
    }
    std::string name, why;
    if (!NormaliseName(req.get_param_value("name"), name, why)) {
      Refuse(res, 400, why);
      return;
    }
    Submission submission;
    Fault fault = Fault::kMalformed;
    if (!ReadSubmission(req.body, options.maxFrames, submission, fault, why)) {
      Refuse(res, fault == Fault::kTooLarge ? 413 : fault == Fault::kTooLong ? 422 : 400, why);
      return;
    }
    if (!queue.Enter()) {
      Refuse(res, 503, "the board is busy verifying other rounds; try again later", BusyRetry());
      return;
    }
    const Verdict verdict = verifier.Verify(submission.plain);
    queue.Leave();
    const int64_t ms = static_cast<int64_t>(verdict.wallSeconds * 1000);
    replayMs.store((replayMs.load() * 7 + ms) / 8);
    switch (verdict.kind) {
      case Verdict::kVerified: break;
      case Verdict::kRefused:
      case Verdict::kTooCostly: Refuse(res, 422, verdict.sentence); return;
      case Verdict::kTooSlow:
        requestNote = ForLog(verdict.detail);
        Refuse(res, 503, verdict.sentence, BusyRetry());
        return;
      case Verdict::kFailed:
        requestNote = ForLog(verdict.detail);
        Refuse(res, 500, verdict.sentence);
        return;
    }

    NewRound round;
    round.roundKey = RoundKey(submission, verdict.round.endFrame);
    round.name = name;
    round.mode = verdict.round.mode;
    round.score = verdict.round.score;
    // A round is in the table of the day it was submitted, in UTC.
    const time_t now = std::time(nullptr);
    round.day = Utc("%Y-%m-%d", now);
    round.at = Utc("%Y-%m-%dT%H:%M:%SZ", now);
    round.frames = submission.lastFrame;
    round.recording = submission.plain;
    bool existed = false;
    Entry entry;
    try {
      entry = store.Add(round, existed);
    } catch (const StoreError& e) {
      requestNote = ForLog(e.what());
      if (e.unavailable()) {
        Refuse(res, 503, "the board's database is unavailable; try again later",
               kStoreRetrySeconds);
      } else {
        Refuse(res, 500, "the board could not store the round");
      }
      return;
    }
    Answer(res, existed ? 200 : 201,
           "{\"id\": " + std::to_string(entry.id) + ", \"mode\": " + Json(entry.mode) +
               ", \"score\": " + std::to_string(entry.score) + ", \"day\": " + Json(entry.day) +
               "}");
    char note[160];
    std::snprintf(note, sizeof note, "%s id=%lld mode=%s score=%d replay=%.0fms cpu=%.0fms",
                  existed ? "stored-before" : "stored", static_cast<long long>(entry.id),
                  entry.mode.c_str(), entry.score, verdict.wallSeconds * 1000,
                  verdict.cpuSeconds * 1000);
    requestNote = note;
  }

  void Top(const httplib::Request& req, httplib::Response& res) {
    const std::string mode = req.get_param_value("mode");
    if (!IsModeName(mode)) {
      Refuse(res, 400, "the table's mode is slow, quick or long: GET /top?mode=MODE");
      return;
    }
    const std::string day = req.get_param_value("day");
    if (req.has_param("day") && !IsDay(day)) {
      Refuse(res, 400, "the day is a date written YYYY-MM-DD");
      return;
    }
    int64_t n = kDefaultTop;
    if (req.has_param("n") &&
        (!SmallNumber(req.get_param_value("n"), n) || n < 1 || n > kMostTop)) {
      Refuse(res, 400, "n is a number from 1 to " + std::to_string(kMostTop));
      return;
    }
    std::vector<Entry> entries;
    try {
      entries = store.Top(mode, day, static_cast<int>(n));
    } catch (const StoreError& e) {
      StoreFailed(res, e);
      return;
    }
    std::string json = "[";
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      json += std::string(i > 0 ? ",\n " : "") + "{\"id\": " + std::to_string(e.id) +
              ", \"name\": " + Json(e.name) + ", \"score\": " + std::to_string(e.score) +
              ", \"at\": " + Json(e.at) + "}";
    }
    Answer(res, 200, json + "]");
  }

  void Recording(const httplib::Request& req, httplib::Response& res) {
    int64_t id = 0;
    if (!SmallNumber(req.matches[1], id)) {
      Refuse(res, 400, "an entry's id is a whole number: GET /rounds/ID");
      return;
    }
    std::optional<std::string> recording;
    try {
      recording = store.Recording(id);
    } catch (const StoreError& e) {
      StoreFailed(res, e);
      return;
    }
    if (!recording) {
      Refuse(res, 404, "there is no entry " + std::to_string(id));
      return;
    }
    res.status = 200;
    res.set_content(*recording, "text/plain; charset=us-ascii");
  }

  void Health(httplib::Response& res) {
    try {
      store.Check();
    } catch (const StoreError& e) {
      StoreFailed(res, e);
      return;
    }
    Answer(res, 200, "{\"status\": \"ok\"}");
  }

  void StoreFailed(httplib::Response& res, const StoreError& e) {
    requestNote = ForLog(e.what());
    if (e.unavailable()) {
      Refuse(res, 503, "the board's database is unavailable; try again later", kStoreRetrySeconds);
    } else {
      Refuse(res, 500, "the board's database failed");
    }
  }

  void Log(const httplib::Request& req, const httplib::Response& res) {
    const auto now = std::chrono::system_clock::now();
    const time_t seconds = std::chrono::system_clock::to_time_t(now);
    const int64_t millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    const double took =
        std::chrono::duration<double, std::milli>(Clock::now() - requestStart).count();
    std::fprintf(stderr, "%s.%03lldZ %s %s %s %d %zu %.1fms%s%s\n",
                 Utc("%Y-%m-%dT%H:%M:%S", seconds).c_str(), static_cast<long long>(millis),
                 ForLog(req.remote_addr, false).c_str(), ForLog(req.method, false).c_str(),
                 ForLog(req.path, false).c_str(), res.status, res.body.size(), took,
                 requestNote.empty() ? "" : " ", requestNote.c_str());
    requestNote.clear();
  }
};

Service::Service(Store& store, const Verifier& verifier, ServiceOptions options)
    : state_(std::make_unique<State>(store, verifier, std::move(options))) {
  State& s = *state_;
  httplib::Server& server = s.server;
  const size_t threads =
      static_cast<size_t>(s.options.verifiers + s.options.waiting + kSpareThreads);
  server.new_task_queue = [threads] { return new BoundedPool(threads, kConnectionBacklog); };
  server.set_payload_max_length(kMaxRecordingBytes);
  server.set_read_timeout(s.options.ioTimeoutSeconds);
  server.set_write_timeout(s.options.ioTimeoutSeconds);
  server.set_keep_alive_timeout(5);
  server.set_keep_alive_max_count(100);
  server.set_default_headers({
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'"},
      {"Referrer-Policy", "no-referrer"},
      {"Cache-Control", "no-store"},
      {"Access-Control-Allow-Origin", "*"},
  });
  server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
    requestStart = Clock::now();
    requestNote.clear();
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.Post("/rounds",
              [&s](const httplib::Request& req, httplib::Response& res) { s.Submit(req, res); });
  server.Get("/top",
             [&s](const httplib::Request& req, httplib::Response& res) { s.Top(req, res); });
  server.Get("/rounds/([^/]*)",
             [&s](const httplib::Request& req, httplib::Response& res) { s.Recording(req, res); });
  server.Get("/health", [&s](const httplib::Request&, httplib::Response& res) { s.Health(res); });
  // A page of another origin asks first before it sends a body that is
  // not plain text.
  server.Options("/(rounds|top)", [](const httplib::Request&, httplib::Response& res) {
    res.status = 204;
    res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "Content-Type");
    res.set_header("Access-Control-Max-Age", "86400");
  });
  // Refusals that httplib makes itself (no such path, a body too large, a
  // request it cannot read) get a sentence too.
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([&s](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        const char* sentence = res.status == 404   ? "there is no such resource"
                               : res.status == 413 ? "the recording is larger than 1 MiB"
                               : res.status == 405 ? "that method is not allowed here"
                                                   : "the request cannot be read";
        s.Refuse(res, res.status, sentence);
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_exception_handler(
      [&s](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        s.Refuse(res, 500, "the board failed to answer");
      });
  server.set_logger(
      [&s](const httplib::Request& req, const httplib::Response& res) { s.Log(req, res); });
}

Service::~Service() = default;

bool Service::Bind(std::string& error) {
  State& s = *state_;
  if (s.options.port == 0) {
    s.port = s.server.bind_to_any_port(s.options.host);
  } else {
    s.port = s.server.bind_to_port(s.options.host, s.options.port) ? s.options.port : -1;
  }
  if (s.port <= 0) {
    error = "cannot listen on " + s.options.host + ":" + std::to_string(s.options.port) +
            " (is it in use, or not an address of this machine?)";
    return false;
  }
  return true;
}

int Service::port() const { return state_->port; }

bool Service::Serve() { return state_->server.listen_after_bind(); }

void Service::Stop() { state_->server.stop(); }

}  // namespace board
