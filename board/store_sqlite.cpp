// SPDX-License-Identifier: MIT
// The SQLite store (store.h): one file in write-ahead-log mode with full
// synchronisation, so that an entry answered as stored survives a crash or
// a power cut, and a reader never waits for a writer. One connection, one
// statement at a time; other processes may share the file (a busy one is
// waited for up to five seconds).
#include <sqlite3.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "board/schema.h"
#include "board/store.h"

namespace board {

namespace {

constexpr int kBusyMs = 5000;
// Between two tries of what SQLite refuses at once while another holds the file.
constexpr int kRetryMs = 50;

std::string Now() {
  char text[32];
  const time_t now = time(nullptr);
  tm utc{};
  gmtime_r(&now, &utc);
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// A failure of SQLite: a busy or locked database may be tried again later.
[[noreturn]] void Throw(sqlite3* db, const std::string& doing) {
  const int code = sqlite3_errcode(db) & 0xFF;
  throw StoreError(doing + ": " + sqlite3_errmsg(db), code == SQLITE_BUSY || code == SQLITE_LOCKED);
}

// One prepared statement, finalised when it goes.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK) {
      Throw(db, "preparing a statement");
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(const std::string& text) {
    Check(sqlite3_bind_text(stmt_, ++bound_, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  Statement& Bind(int64_t value) {
    Check(sqlite3_bind_int64(stmt_, ++bound_, value));
    return *this;
  }

  // True while there is a row.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Throw(db_, "running a statement");
  }

  int64_t Int(int column) { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    return text == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) Throw(db_, "binding a value");
  }
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
  int bound_ = 0;
};

void Exec(sqlite3* db, const std::string& sql) {
  Statement statement(db, sql);
  while (statement.Step()) {
  }
}

Entry ReadEntry(Statement& row) {
  Entry entry;
  entry.id = row.Int(0);
  entry.name = row.Text(1);
  entry.mode = row.Text(2);
  entry.score = static_cast<int32_t>(row.Int(3));
  entry.day = row.Text(4);
  entry.at = row.Text(5);
  return entry;
}

class SqliteStore : public Store {
 public:
  SqliteStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  ~SqliteStore() override { sqlite3_close_v2(db_); }

  void Migrate() {
    Exec(db_, "BEGIN IMMEDIATE");
    try {
      Exec(db_,
           "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY, applied TEXT "
           "NOT NULL)");
      int64_t have = 0;
      {
        Statement current(db_, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
        if (current.Step()) have = current.Int(0);
      }
      const int latest = Migrations().back().version;
      if (have > latest) {
        throw StoreError("the database has schema version " + std::to_string(have) +
                             "; this unibite-board knows versions up to " + std::to_string(latest),
                         false);
      }
      for (const Migration& migration : Migrations()) {
        if (migration.version <= have) continue;
        for (const std::string& sql : migration.statements) {
          Exec(db_, ForDialect(sql, "INTEGER PRIMARY KEY AUTOINCREMENT"));
        }
        Statement done(db_, "INSERT INTO schema_version (version, applied) VALUES (?, ?)");
        done.Bind(int64_t{migration.version}).Bind(Now()).Step();
      }
      Exec(db_, "COMMIT");
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  Entry Add(const NewRound& round, bool& existed) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement insert(db_,
                     "INSERT INTO rounds (round_key, name, mode, score, day, at, frames, "
                     "recording) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (round_key) DO "
                     "NOTHING RETURNING id");
    insert.Bind(round.roundKey)
        .Bind(round.name)
        .Bind(round.mode)
        .Bind(int64_t{round.score})
        .Bind(round.day)
        .Bind(round.at)
        .Bind(round.frames)
        .Bind(round.recording);
    if (insert.Step()) {
      existed = false;
      Entry entry{insert.Int(0), round.name, round.mode, round.day, round.at, round.score};
      while (insert.Step()) {
      }
      return entry;
    }
    existed = true;
    Statement find(db_, "SELECT id, name, mode, score, day, at FROM rounds WHERE round_key = ?");
    find.Bind(round.roundKey);
    if (!find.Step()) throw StoreError("a round that is stored cannot be found again", false);
    return ReadEntry(find);
  }

  std::vector<Entry> Top(const std::string& mode, const std::string& day, int n) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement top(db_,
                  std::string("SELECT id, name, mode, score, day, at FROM rounds WHERE mode = ?") +
                      (day.empty() ? "" : " AND day = ?") + " ORDER BY score DESC, at, id LIMIT ?");
    top.Bind(mode);
    if (!day.empty()) top.Bind(day);
    top.Bind(int64_t{n});
    std::vector<Entry> entries;
    while (top.Step()) entries.push_back(ReadEntry(top));
    return entries;
  }

  std::optional<std::string> Recording(int64_t id) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Statement find(db_, "SELECT recording FROM rounds WHERE id = ?");
    find.Bind(id);
    if (!find.Step()) return std::nullopt;
    return find.Text(0);
  }

  void Check() override {
    std::lock_guard<std::mutex> lock(mutex_);
    Exec(db_, "SELECT 1 FROM rounds LIMIT 1");
  }

  std::string Describe() const override { return "SQLite database \"" + path_ + "\""; }

 private:
  sqlite3* db_;
  std::string path_;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(
      path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    error = "cannot open the database \"" + path +
            "\": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return nullptr;
  }
  auto store = std::make_unique<SqliteStore>(db, path);
  try {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyMs);
    // Write-ahead logging: readers do not wait for the writer, and a crash
    // in the middle of a write leaves the last committed state.
    // Two boards starting on one new file both switch it: SQLite answers
    // the second "locked" without waiting, so that one tries again, for as
    // long as a busy database is waited for.
    for (int waited = 0;; waited += kRetryMs) {
      try {
        Statement wal(db, "PRAGMA journal_mode = WAL");
        if (!wal.Step() || wal.Text(0) != "wal") {
          throw StoreError("the database cannot use a write-ahead log", false);
        }
        break;
      } catch (const StoreError& e) {
        if (!e.unavailable() || waited >= kBusyMs) throw;
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
      }
    }
    // An entry answered as stored is on the disk.
    Exec(db, "PRAGMA synchronous = FULL");
    store->Migrate();
  } catch (const StoreError& e) {
    error = "the database \"" + path + "\": " + e.what();
    return nullptr;
  }
  return store;
}

std::unique_ptr<Store> OpenStore(const std::string& db, std::string& error) {
  if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0) {
    return OpenPostgresStore(db, error);
  }
  return OpenSqliteStore(db, error);
}

}  // namespace board
