// SPDX-License-Identifier: MIT
// The board's tables (schema.h).
#include "board/schema.h"

namespace board {

// Keeps the board's schema as a list of SQL statements, built on the first call and shared by
// reference, whose {id} mark ForDialect swaps for one database's key type.
const std::vector<Migration>& Migrations() {
  static const std::vector<Migration> migrations = {
      {1,
       {"CREATE TABLE rounds ("
        " id {id},"
        " round_key TEXT NOT NULL UNIQUE,"
        " name TEXT NOT NULL,"
        " mode TEXT NOT NULL CHECK (mode IN ('slow', 'quick', 'long')),"
        " score INTEGER NOT NULL CHECK (score >= 0),"
        " day TEXT NOT NULL,"
        " at TEXT NOT NULL,"
        " frames BIGINT NOT NULL,"
        " recording TEXT NOT NULL)",
        "CREATE INDEX rounds_best ON rounds (mode, score DESC, at, id)",
        "CREATE INDEX rounds_best_of_day ON rounds (mode, day, score DESC, at, id)"}},
  };
  return migrations;
}

std::string ForDialect(const std::string& statement, const std::string& idType) {
  std::string out = statement;
  const std::string mark = "{id}";
  // Each search starts again from the beginning, so idType must not contain {id} itself or the
  // loop would never end.
  for (size_t at; (at = out.find(mark)) != std::string::npos;) out.replace(at, mark.size(), idType);
  return out;
}

}  // namespace board
