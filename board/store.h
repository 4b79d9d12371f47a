// SPDX-License-Identifier: MIT
// Where the board keeps its verified rounds: SQLite (one file, the default)
// or PostgreSQL (for several board processes on one database). Both hold
// the one schema of schema.h, brought up to date by its numbered migrations
// when a store is opened. Every value reaches the database as a bound
// parameter, never inside the text of a statement.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace board {

// A verified round on its way into the store.
struct NewRound {
  std::string roundKey;  // its identity (submission.h): one entry per round
  std::string name;      // normalised (names.h)
  std::string mode;      // "slow", "quick" or "long"
  int32_t score = 0;
  std::string day;        // the table it belongs to, YYYY-MM-DD (UTC)
  std::string at;         // when it was taken, YYYY-MM-DDTHH:MM:SSZ (UTC)
  int64_t frames = 0;     // the recording's length
  std::string recording;  // in the board's plain form
};

// An entry as the store holds it.
struct Entry {
  int64_t id = 0;
  std::string name, mode, day, at;
  int32_t score = 0;
};

// A store's failure. `unavailable` says the database cannot be reached or
// is restarting (the request may be tried again later: 503); otherwise the
// failure is the board's (500).
class StoreError : public std::runtime_error {
 public:
  StoreError(const std::string& what, bool unavailable)
      : std::runtime_error(what), unavailable_(unavailable) {}
  bool unavailable() const { return unavailable_; }

 private:
  bool unavailable_;
};

// Every method may be called from several threads at once; each throws
// StoreError when the database fails it.
class Store {
 public:
  virtual ~Store() = default;

  // Stores `round` and returns its entry; when a round of the same key is
  // stored already, stores nothing and returns that one, with `existed`
  // set. Either the whole entry is stored, durably, or nothing is.
  virtual Entry Add(const NewRound& round, bool& existed) = 0;

  // The best `n` entries of `mode`, of day `day` (empty: of all days):
  // highest score first, then the earlier, then the lower id.
  virtual std::vector<Entry> Top(const std::string& mode, const std::string& day, int n) = 0;

  // The stored recording of entry `id`, or none.
  virtual std::optional<std::string> Recording(int64_t id) = 0;

  // Throws unless the database answers.
  virtual void Check() = 0;

  // What the log may say of the database (never a password).
  virtual std::string Describe() const = 0;
};

// Opens the store that `db` names: a postgresql:// or postgres:// URI (a
// libpq connection URI; a password is best kept out of it, in ~/.pgpass or
// PGPASSFILE) or else the path of an SQLite file, made when missing. The
// schema is brought up to date. On failure returns null with a sentence in
// `error`.
std::unique_ptr<Store> OpenStore(const std::string& db, std::string& error);

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, std::string& error);
std::unique_ptr<Store> OpenPostgresStore(const std::string& uri, std::string& error);

}  // namespace board
