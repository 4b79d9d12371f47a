// SPDX-License-Identifier: MIT
// The score board's readers on their own: player names, the plain form and
// identity of a submitted recording, and the rounds found in a state trace.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "board/names.h"
#include "board/submission.h"
#include "board/verifier.h"

namespace board {
namespace {

TEST(Names, KeptNormalisedOrRefusedWithAReason) {
  const struct {
    const char* given;
    const char* kept;  // null: refused, with `why` in the sentence
    const char* why;
  } cases[] = {
      {"Ann", "Ann", nullptr},
      {"  Ann Lee \xc2\xa0", "Ann Lee", nullptr},  // a no-break space trimmed too
      {"Ann\tLee", nullptr, "control"},
      {"Zoe\xcc\x88", "Zo\xc3\xab", nullptr},  // e + combining diaeresis: one ë
      {"\xe3\x81\x86\xe3\x81\xab", "\xe3\x81\x86\xe3\x81\xab", nullptr},  // うに
      {"\xef\xbc\xa1", "\xef\xbc\xa1", nullptr},  // a fullwidth A stays (NFC, not NFKC)
      {"", nullptr, "empty"},
      {" \xe3\x80\x80 ", nullptr, "empty"},  // an ideographic space alone
      {"Ann\x01", nullptr, "control"},
      {"Ann\x7f", nullptr, "control"},
      {"Ann\xc2\x85", nullptr, "control"},                    // NEL, U+0085
      {"Ann\xe2\x80\xa8", nullptr, "line break"},             // U+2028
      {"Ann\xe2\x80\xae", nullptr, "bidirectional"},          // RIGHT-TO-LEFT OVERRIDE
      {"\xe2\x81\xa6x", nullptr, "bidirectional"},            // LEFT-TO-RIGHT ISOLATE
      {"a\xe2\x80\x8f", nullptr, "bidirectional"},            // RIGHT-TO-LEFT MARK
      {"a\xef\xb7\x90", nullptr, "noncharacter"},             // U+FDD0
      {"a\xf3\xb0\x80\x80x", "a\xf3\xb0\x80\x80x", nullptr},  // private use is a character
      {"a\xcd\xb8", nullptr, "unassigned"},                   // U+0378
      {"\xff\xfe", nullptr, "UTF-8"},
      {"\xed\xa0\x80", nullptr, "UTF-8"},  // a surrogate written in UTF-8
      {"\xc0\xaf", nullptr, "UTF-8"},      // an overlong slash
      {"abcdefghijklmnopqrstuvwx", "abcdefghijklmnopqrstuvwx", nullptr},
      {"abcdefghijklmnopqrstuvwxy", nullptr, "longer than 24"},
  };
  for (const auto& c : cases) {
    std::string name, error;
    const bool kept = NormaliseName(c.given, name, error);
    if (c.kept != nullptr) {
      EXPECT_TRUE(kept) << c.given << ": " << error;
      EXPECT_EQ(name, c.kept) << c.given;
    } else {
      EXPECT_FALSE(kept) << c.given << " kept as " << name;
      EXPECT_NE(error.find(c.why), std::string::npos) << c.given << ": " << error;
    }
  }
}

constexpr const char* kRecording =
    "# a comment\n"
    "unibite-keys 1\n"
    "seed 0007\n"
    "29 z down\n"
    "0x1e Z up   # hex and a capital\n"
    "60 check 019CF834BB386401\n"
    "70\t0x2c\tdown\n"
    "71 z up\n"
    "90 check 0123456789abcdef\n"
    "90 end\n";

// The key lines `keys` (in frame order) as a recording with `seed` that
// ends at frame `end`, with a check line every 60 frames and at the end, in
// frame order as the recorder writes them (their values are not read here).
std::string Recording(uint32_t seed, const std::string& keys, int64_t end) {
  std::string text = "unibite-keys 1\nseed " + std::to_string(seed) + "\n";
  int64_t nextCheck = 60;
  auto checksUpTo = [&](int64_t frame) {
    for (; nextCheck < frame && nextCheck < end; nextCheck += 60) {
      text += std::to_string(nextCheck) + " check 0000000000000000\n";
    }
  };
  std::istringstream lines(keys);
  for (std::string line; std::getline(lines, line);) {
    checksUpTo(std::stoll(line));
    text += line + "\n";
  }
  checksUpTo(end);
  return text + std::to_string(end) + " check 0000000000000000\n" + std::to_string(end) + " end\n";
}

TEST(Submission, ThePlainFormIsTheRecordersSpelling) {
  Submission s;
  Fault fault{};
  std::string error;
  ASSERT_TRUE(ReadSubmission(kRecording, kDefaultMaxFrames, s, fault, error)) << error;
  EXPECT_EQ(s.plain,
            "unibite-keys 1\nseed 7\n29 z down\n30 z up\n60 check 019cf834bb386401\n70 z down\n"
            "71 z up\n90 check 0123456789abcdef\n90 end\n");
  EXPECT_EQ(s.seed, 7u);
  EXPECT_EQ(s.lastFrame, 90);

  // The round's identity: its seed and its keys up to its end, however
  // they are written, wherever the recording ends after it.
  Submission other;
  ASSERT_TRUE(ReadSubmission(Recording(7, "29 z down\n30 z up\n70 z down\n71 z up\n", 500),
                             kDefaultMaxFrames, other, fault, error))
      << error;
  EXPECT_EQ(RoundKey(s, 80), RoundKey(other, 80));
  EXPECT_NE(RoundKey(s, 80), RoundKey(other, 70));
  Submission reseeded;
  ASSERT_TRUE(ReadSubmission(Recording(8, "29 z down\n30 z up\n70 z down\n71 z up\n", 500),
                             kDefaultMaxFrames, reseeded, fault, error));
  EXPECT_NE(RoundKey(s, 80), RoundKey(reseeded, 80));
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Submission, RefusalsSayWhy) {
  std::string flood;
  for (int i = 0; i <= kMaxKeyLinesPerFrame; ++i) flood += i % 2 ? "5 z up\n" : "5 z down\n";
  const struct {
    std::string body;
    Fault fault;
    const char* why;
  } cases[] = {
      {"", Fault::kMalformed, "empty"},
      {std::string(kMaxRecordingBytes + 1, '#'), Fault::kTooLarge, "larger than 1 MiB"},
      {Recording(1, "5 z sideways\n", 5), Fault::kMalformed, "the recording, line 3"},
      {"unibite-keys 3\nseed 1\n5 check 0000000000000000\n5 end\n", Fault::kMalformed, "version 3"},
      {"unibite-keys 1\nseed 1\n5 z down\n", Fault::kMalformed, "cut short"},
      {Recording(1, "", 0), Fault::kMalformed, "frame \"0\" is not a number"},
      {Recording(1, "", 216001), Fault::kTooLong, "216001 frames long"},
      {Recording(1, flood, 5), Fault::kMalformed, "more than 238 key lines"},
  };
  for (const auto& c : cases) {
    Submission s;
    Fault fault{};
    std::string error;
    EXPECT_FALSE(ReadSubmission(c.body, kDefaultMaxFrames, s, fault, error)) << c.why;
    EXPECT_EQ(fault, c.fault) << c.why << ": " << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
  // One key line fewer is a frame a recorder can write.
  std::string full;
  for (int i = 0; i < kMaxKeyLinesPerFrame; ++i) full += i % 2 ? "5 z up\n" : "5 z down\n";
  Submission s;
  Fault fault{};
  std::string error;
  EXPECT_TRUE(ReadSubmission(Recording(1, full, 5), kDefaultMaxFrames, s, fault, error)) << error;
}

// A trace of rows "step,scene,score" after the header, as `rows` gives
// them: {scene, score} per step.
std::string Trace(std::initializer_list<std::pair<int, int>> rows) {
  std::string text = "step,result,score,scene,frame\n";
  int step = 0;
  for (const auto& [scene, score] : rows) {
    text += std::to_string(++step) + ",0," + std::to_string(score) + "," + std::to_string(scene) +
            ",0\n";
  }
  return text;
}

TEST(TraceReader, TheLastFinishedRoundCounts) {
  // Menu, a quick round lost with 2, the menu, a slow round cleared (its
  // clear screen starts with the round reset), the menu, a long round left
  // unfinished.
  const std::string trace = Trace({{1, 0},
                                   {3, 0},
                                   {3, 1},
                                   {3, 2},
                                   {5, 2},
                                   {1, 0},
                                   {2, 0},
                                   {2, 9},
                                   {2, 10},
                                   {6, 0},
                                   {1, 0},
                                   {4, 0},
                                   {4, 3}});
  // Fed in pieces that cut rows anywhere.
  TraceReader reader;
  for (size_t at = 0; at < trace.size(); at += 7) ASSERT_TRUE(reader.Feed(trace.substr(at, 7)));
  Round round;
  std::string error;
  ASSERT_TRUE(reader.LastRound(round, error)) << error;
  EXPECT_EQ(round.mode, "slow");
  EXPECT_EQ(round.score, 10);
  EXPECT_EQ(round.endFrame, 10);
  EXPECT_TRUE(round.cleared);
  EXPECT_EQ(reader.finishedRounds(), 2);

  TraceReader unfinished;
  ASSERT_TRUE(unfinished.Feed(Trace({{1, 0}, {3, 0}, {3, 1}})));
  EXPECT_FALSE(unfinished.LastRound(round, error));
  EXPECT_NE(error.find("ends during its round"), std::string::npos) << error;
  TraceReader none;
  ASSERT_TRUE(none.Feed(Trace({{0, 0}, {1, 0}})));
  EXPECT_FALSE(none.LastRound(round, error));
  EXPECT_NE(error.find("holds no round"), std::string::npos) << error;
}

TEST(TraceReader, WhatIsNoTraceIsRefused) {
  for (const std::string& bad :
       {std::string("step,result,frame\n1,0,0\n"), std::string("step,scene,score\n1,x,0\n"),
        std::string("step,scene,score\n1,2\n"),
        std::string("step,scene,score\n") + std::string(2000, '1')}) {
    TraceReader reader;
    EXPECT_FALSE(reader.Feed(bad)) << bad.substr(0, 40);
    EXPECT_FALSE(reader.error().empty());
  }
}

TEST(Modes, NamedAsTheInterfaceSpellsThem) {
  EXPECT_STREQ(ModeName(2), "slow");
  EXPECT_STREQ(ModeName(3), "quick");
  EXPECT_STREQ(ModeName(4), "long");
  EXPECT_EQ(ModeName(5), nullptr);
  EXPECT_TRUE(IsModeName("long"));
  EXPECT_FALSE(IsModeName("Long"));
}

}  // namespace
}  // namespace board
