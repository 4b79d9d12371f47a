// SPDX-License-Identifier: MIT
// The board's schema, the one definition of its tables, as numbered
// migrations that both stores apply in order. The database records in
// schema_version each migration it has had; a store opening a database
// newer than this program refuses it rather than guess.
//
//   rounds          one row per verified round
//     id            the entry's number, never reused
//     round_key     the round's identity (unique: one entry per round)
//     name          the player's name, normalised
//     mode          slow, quick or long
//     score         the replay's score
//     day           the table of the day it belongs to, YYYY-MM-DD, UTC
//     at            when it was taken, YYYY-MM-DDTHH:MM:SSZ, UTC
//     frames        the recording's length
//     recording     the recording in the board's plain form
#pragma once

#include <string>
#include <vector>

namespace board {

struct Migration {
  int version;
  // Statements, one per element. "{id}" stands for the dialect's
  // self-numbering key column type.
  std::vector<std::string> statements;
};

// The migrations in order, versions 1, 2, ...
const std::vector<Migration>& Migrations();

// `statement` with {id} replaced by `idType`.
std::string ForDialect(const std::string& statement, const std::string& idType);

}  // namespace board
