// SPDX-License-Identifier: MIT
// The PostgreSQL store (store.h), on libpqxx: a few connections shared by
// the request threads, each made again when it breaks (a server restart
// breaks them all). A database that cannot be reached is a StoreError the
// service answers 503, never a wait without end: connecting gives up after
// five seconds and a statement after ten. Several board processes may share
// one database: the verifiers keep nothing, and the migrations take a lock.
#include <array>
#include <atomic>
#include <ctime>
#include <mutex>
#include <pqxx/pqxx>

#include "board/schema.h"
#include "board/store.h"

namespace board {

namespace {

constexpr int kConnectSeconds = 5;
constexpr int kStatementMs = 10000;
// pg_advisory_xact_lock's key for the migrations: any number the board's
// database uses for nothing else.
constexpr int64_t kMigrationLock = 0x756e6962697465;  // "unibite"

std::string Now() {
  char text[32];
  const time_t now = time(nullptr);
  tm utc{};
  gmtime_r(&now, &utc);
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The URI with a connection timeout, unless it names its own.
std::string WithTimeout(const std::string& uri) {
  if (uri.find("connect_timeout=") != std::string::npos) return uri;
  return uri + (uri.find('?') == std::string::npos ? "?" : "&") +
         "connect_timeout=" + std::to_string(kConnectSeconds);
}

// Whether a failure says that the server is away or going (class 08:
// connection exceptions; 57P: shut down, restarting, not yet accepting).
bool Unavailable(const pqxx::sql_error& e) {
  const std::string& state = e.sqlstate();
  return state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0;
}

Entry ReadEntry(const pqxx::row& row) {
  Entry entry;
  entry.id = row[0].as<int64_t>();
  entry.name = row[1].as<std::string>();
  entry.mode = row[2].as<std::string>();
  entry.score = row[3].as<int32_t>();
  entry.day = row[4].as<std::string>();
  entry.at = row[5].as<std::string>();
  return entry;
}

class PostgresStore : public Store {
 public:
  explicit PostgresStore(std::string uri) : uri_(WithTimeout(uri)) {}

  void Open() {
    With([this](pqxx::connection& c) {
      const char* host = c.hostname();
      const char* port = c.port();
      const char* name = c.dbname();
      describe_ = std::string("PostgreSQL database \"") + (name ? name : "") + "\" on " +
                  (host ? host : "") + ":" + (port ? port : "");
      Migrate(c);
      return 0;
    });
  }

  Entry Add(const NewRound& round, bool& existed) override {
    return With([&](pqxx::connection& c) {
      pqxx::work w(c);
      pqxx::result r = w.exec_params(
          "INSERT INTO rounds (round_key, name, mode, score, day, at, frames, recording) "
          "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (round_key) DO NOTHING "
          "RETURNING id",
          round.roundKey, round.name, round.mode, round.score, round.day, round.at, round.frames,
          round.recording);
      Entry entry;
      if (!r.empty()) {
        existed = false;
        entry =
            Entry{r[0][0].as<int64_t>(), round.name, round.mode, round.day, round.at, round.score};
      } else {
        existed = true;
        r = w.exec_params("SELECT id, name, mode, score, day, at FROM rounds WHERE round_key = $1",
                          round.roundKey);
        if (r.empty()) throw StoreError("a round that is stored cannot be found again", false);
        entry = ReadEntry(r[0]);
      }
      w.commit();
      return entry;
    });
  }

  std::vector<Entry> Top(const std::string& mode, const std::string& day, int n) override {
    return With([&](pqxx::connection& c) {
      pqxx::read_transaction w(c);
      const std::string select =
          "SELECT id, name, mode, score, day, at FROM rounds WHERE mode = $1";
      const std::string order = " ORDER BY score DESC, at, id LIMIT ";
      const pqxx::result r =
          day.empty() ? w.exec_params(select + order + "$2", mode, n)
                      : w.exec_params(select + " AND day = $2" + order + "$3", mode, day, n);
      std::vector<Entry> entries;
      for (const pqxx::row& row : r) entries.push_back(ReadEntry(row));
      return entries;
    });
  }

  std::optional<std::string> Recording(int64_t id) override {
    return With([&](pqxx::connection& c) -> std::optional<std::string> {
      pqxx::read_transaction w(c);
      const pqxx::result r = w.exec_params("SELECT recording FROM rounds WHERE id = $1", id);
      if (r.empty()) return std::nullopt;
      return r[0][0].as<std::string>();
    });
  }

  void Check() override {
    With([](pqxx::connection& c) {
      pqxx::nontransaction w(c);
      w.exec("SELECT 1");
      return 0;
    });
  }

  std::string Describe() const override { return describe_; }

 private:
  struct Slot {
    std::mutex mutex;
    std::unique_ptr<pqxx::connection> connection;
  };

  static void Migrate(pqxx::connection& c) {
    pqxx::work w(c);
    w.exec_params("SELECT pg_advisory_xact_lock($1)", kMigrationLock);
    w.exec(
        "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY, applied TEXT NOT "
        "NULL)");
    const int64_t have =
        w.exec("SELECT COALESCE(MAX(version), 0) FROM schema_version")[0][0].as<int64_t>();
    const int latest = Migrations().back().version;
    if (have > latest) {
      throw StoreError("the database has schema version " + std::to_string(have) +
                           "; this unibite-board knows versions up to " + std::to_string(latest),
                       false);
    }
    for (const Migration& migration : Migrations()) {
      if (migration.version <= have) continue;
      for (const std::string& sql : migration.statements) {
        w.exec(ForDialect(sql, "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY"));
      }
      w.exec_params("INSERT INTO schema_version (version, applied) VALUES ($1, $2)",
                    migration.version, Now());
    }
    w.commit();
  }

  std::unique_ptr<pqxx::connection> Connect() {
    auto c = std::make_unique<pqxx::connection>(uri_);
    pqxx::nontransaction w(*c);
    w.exec("SET statement_timeout = " + std::to_string(kStatementMs));
    w.exec("SET client_min_messages = warning");
    w.exec("SET TIME ZONE 'UTC'");
    return c;
  }

  // Runs `work` on a free connection (or waits for one), made again when
  // it is broken; a statement cut off by a broken connection is tried once
  // more on a new one. Every statement it runs can be: an entry added twice
  // is stored once.
  template <typename Work>
  auto With(Work work) -> decltype(work(std::declval<pqxx::connection&>())) {
    Slot* slot = nullptr;
    std::unique_lock<std::mutex> lock;
    for (Slot& s : slots_) {
      std::unique_lock<std::mutex> attempt(s.mutex, std::try_to_lock);
      if (attempt.owns_lock()) {
        slot = &s;
        lock = std::move(attempt);
        break;
      }
    }
    if (slot == nullptr) {
      slot = &slots_[next_++ % slots_.size()];
      lock = std::unique_lock<std::mutex>(slot->mutex);
    }
    for (int attempt = 0;; ++attempt) {
      try {
        if (slot->connection == nullptr || !slot->connection->is_open()) {
          slot->connection = Connect();
        }
        return work(*slot->connection);
      } catch (const pqxx::in_doubt_error& e) {
        slot->connection.reset();
        throw StoreError(std::string("the database's answer was lost: ") + e.what(), true);
      } catch (const pqxx::broken_connection& e) {
        slot->connection.reset();
        if (attempt > 0) throw StoreError(std::string("the database is away: ") + e.what(), true);
      } catch (const pqxx::sql_error& e) {
        if (!Unavailable(e)) throw StoreError(e.what(), false);
        slot->connection.reset();
        if (attempt > 0) throw StoreError(std::string("the database is away: ") + e.what(), true);
      } catch (const StoreError&) {
        throw;
      } catch (const std::exception& e) {
        slot->connection.reset();
        throw StoreError(e.what(), false);
      }
    }
  }

  std::string uri_;
  std::string describe_ = "PostgreSQL database";
  std::array<Slot, 4> slots_;
  std::atomic<size_t> next_{0};
};

}  // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& uri, std::string& error) {
  auto store = std::make_unique<PostgresStore>(uri);
  try {
    store->Open();
  } catch (const StoreError& e) {
    error = std::string("cannot use the PostgreSQL database: ") + e.what();
    return nullptr;
  }
  return store;
}

}  // namespace board
