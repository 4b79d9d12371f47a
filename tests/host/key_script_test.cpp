// SPDX-License-Identifier: MIT
// Key scripts and recordings as text: what is read, what is refused (one
// line naming the line and the fault), and the recorder's file read back.
#include "host/key_script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "game/state.h"
#include "host/recording.h"

namespace {

using host::KeyScript;
using platform::KeySample;

// The held keys of every frame 1..frames, "-" where unreadable.
std::vector<std::string> Samples(KeyScript& script, int64_t frames) {
  std::vector<std::string> out;
  for (int64_t f = 1; f <= frames; ++f) {
    // A fresh sample for every frame, so keys from the frame before cannot show through.
    KeySample s;
    const bool readable = script.Sample(f, s);
    std::string keys = readable ? "" : "-";
    for (int32_t code = 0; code < kKeyCodeCount; ++code) {
      // The codes come out in rising order with commas between them but none after the "-": an
      // unreadable frame with key 44 held is "-44".
      if (s.down[code]) keys += (keys.empty() || keys == "-" ? "" : ",") + std::to_string(code);
    }
    out.push_back(keys);
  }
  return out;
}

const std::string kHead = "unibite-keys 1\nseed 5\n";

TEST(KeyScript, ReadsPlainScriptsAndRecordings) {
  KeyScript plain;
  std::string error;
  // One text mixes what the format allows: tabs and leading spaces, hex or decimal codes, key
  // names, comments and a last line without a line feed.
  ASSERT_TRUE(
      plain.Parse("# keys\n3 0x2c up\t# late\n1\tZ\tdown\n2 unreadable\n 4 1 down", "p", error))
      << error;
  EXPECT_FALSE(plain.isRecording());
  // Lines of a plain script may come in any order.
  EXPECT_EQ(Samples(plain, 4), (std::vector<std::string>{"44", "-44", "", "1"}));

  KeyScript rec;
  // In "1 up down" the second word is the key named up, code 200, and the third is what happens to
  // it; "2 up up" releases it. The last argument asks for a recording and nothing else.
  ASSERT_TRUE(rec.Parse(
      "# made by hand\n" + kHead +
          "1 up down\n1 check 00000000000000FF\n2 up up\n2 check 0000000000000001\n2 end\n",
      "r", error, true))
      << error;
  EXPECT_TRUE(rec.isRecording());
  EXPECT_EQ(rec.seed(), 5u);
  EXPECT_EQ(rec.lastFrame(), 2);
  ASSERT_EQ(rec.checks().size(), 2u);
  EXPECT_EQ(rec.checks()[0].frame, 1);
  EXPECT_EQ(rec.checks()[0].checksum, 0xFFu);
  EXPECT_EQ(Samples(rec, 2), (std::vector<std::string>{"200", ""}));

  KeyScript empty;
  // A recording of no frames is complete: its end at frame 0 needs no check line.
  ASSERT_TRUE(empty.Parse(kHead + "0 end\n", "e", error, true)) << error;
  EXPECT_EQ(empty.lastFrame(), 0);
}

// Every case is refused with one line that names the source and says why.
TEST(KeyScript, RefusesBadTextWithOneLine) {
  // 10 MiB of one letter, to show that a message quotes only the start of a bad word.
  const std::string longKey(10 << 20, 'k');
  // The texts with a NUL in them give their length, since a plain literal would end at that byte.
  // Columns count from 1. One CR before the line feed belongs to the line end, so of two the
  // first, at column 9, is refused. The limit of 60 frames runs from the last check, or from frame
  // 0 before there is one: 30 passes and 61 does not.
  const struct {
    const char* what;
    std::string text;
    bool recordingOnly;
    std::string expected;  // a part of the message
  } cases[] = {
      // Every byte of a line belongs to its fields.
      {"NUL inside a line", std::string("1\0junk z down\n", 14), false,
       "s:1: byte 0x00 (NUL) at column 2"},
      {"NUL in a comment", std::string("1 z down # a\0b\n", 15), false,
       "byte 0x00 (NUL) at column 13"},
      {"carriage return inside a line", "1 z\r down\n", false, "byte 0x0d at column 4"},
      {"two carriage returns", "1 z down\r\r\n", false, "byte 0x0d at column 9"},
      {"delete", "1 z down\x7f\n", false, "byte 0x7f"},
      {"wide letter", "1 \xef\xbd\x9a down\n", false, "byte 0xef at column 3"},
      {"doubled prefix", "1 0x0x2c down\n", false, "unknown key \"0x0x2c\""},
      {"prefix alone", "0x z down\n", false, "frame \"0x\" is not a number"},
      {"plus sign", "+5 z down\n", false, "frame \"+5\""},
      {"minus sign", "1 -1 down\n", false, "unknown key \"-1\""},
      {"frame 0", "0 z down\n", false, "frame \"0\" is not a number from 1"},
      {"huge frame", "99999999999999999999 z down\n", false, "frame \"9999999999"},
      {"key past the table", "1 238 down\n", false, "unknown key \"238\""},
      {"long key cut", "1 " + longKey + " down\n", false,
       "unknown key \"" + std::string(40, 'k') + "\"... ("},
      {"bad word", "2\n1 z sideways\n", false, "s:1: expected"},
      {"a word too many", "1 z down now\n", false, "expected"},
      {"recording lines in a plain script", "seed 4\n", false, "belongs to a recording"},
      {"check in a plain script", "1 check 0000000000000000\n", false, "expected"},
      // Recordings.
      {"cut short before its seed", "unibite-keys 1\nseed 12", false,
       "s is cut short at line 2, before its seed line"},
      {"wrong version", "# from later\nunibite-keys 2\nseed 5\n0 end\n", true,
       "s is a recording of version 2; this program reads version 1"},
      {"bad version line", "unibite-keys one\n", false, "s:1: expected the version line"},
      {"version not first", "1 z down\nunibite-keys 1\n", false, "s:2: the version line"},
      {"garbage", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", true,
       "s is not a unibite recording (its first line is not \"unibite-keys 1\")"},
      {"a plain script", "1 z down\n", true, "s is not a unibite recording"},
      {"empty", "", true, "s is not a unibite recording"},
      {"backwards", kHead + "30 z down\n12 z up\n40 end\n", false,
       "s:4: frame 12 comes after frame 30: frames must not go backwards"},
      {"end before a frame", kHead + "30 z down\n29 end\n", false, "frame 29 comes after frame 30"},
      {"no seed", "unibite-keys 1\n1 z down\n1 end\n", false, "seed line must come before"},
      {"two seeds", kHead + "seed 6\n0 end\n", false, "s:3: one seed line"},
      {"seed out of range", "unibite-keys 1\nseed 4294967296\n0 end\n", false,
       "expected \"seed S\""},
      {"line after the end", kHead + "5 check 0000000000000000\n5 end\n6 z down\n", false,
       "s:5: a line after"},
      // What the recorder would never write: a frame further than 60 past
      // the last check, an end without its check.
      {"no checks", kHead + "30 z down\n61 z up\n61 check 0000000000000000\n61 end\n", false,
       "s:4: frame 61 lies more than 60 frames past the last check (frame 0)"},
      {"an end days away", kHead + "60 check 0000000000000000\n1099511627776 end\n", false,
       "s:4: frame 1099511627776 lies more than 60 frames past the last check (frame 60)"},
      {"no last check", kHead + "60 check 0000000000000000\n70 end\n", false,
       "s:4: the recording ends at frame 70 without a check line for that frame"},
      {"two checks of a frame",
       kHead + "5 check 0000000000000000\n5 check 0000000000000000\n5 end\n", false,
       "a second check line for frame 5"},
      {"short checksum", kHead + "5 check 0x00000000000000\n5 end\n", false, "not 16 hex digits"},
  };
  for (const auto& c : cases) {
    KeyScript script;
    std::string error;
    // recordingOnly decides how foreign text is refused: with it, "1 z down" is no recording;
    // without it, the same line is a good script.
    EXPECT_FALSE(script.Parse(c.text, "s", error, c.recordingOnly)) << c.what;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.what << ": " << error;
    // Holds for the 10 MiB key as well, so the message stays readable whatever the input's length.
    EXPECT_LT(error.size(), 200u) << c.what;
  }
}

// A recording cut short is read up to its last whole line, whatever the
// half-written one after it holds; it says where it was cut.
TEST(KeyScript, ReadsARecordingCutShortUpToItsLastWholeLine) {
  const std::string body = kHead + "1 z down\n3 z up\n60 check 0123456789abcdef\n";
  // A line without its line feed is dropped even where it would make sense so far, as "12" might
  // be the start of 120. That goes for the block of zeros too, although a NUL in a whole line is
  // refused. The frame named is that of the last whole line, be it a check (60) or a key (1).
  const struct {
    const char* what;
    std::string text;
    std::string cut;
  } cases[] = {
      {"at a line's end", body, "s is cut short at line 6, after frame 60"},
      {"inside a checksum", body + "120 check 01234", "s is cut short at line 6, after frame 60"},
      {"inside a frame number", body + "12", "s is cut short at line 6, after frame 60"},
      {"inside a key", body + "61 z do", "s is cut short at line 6, after frame 60"},
      {"an end line's frame", body + "6", "s is cut short at line 6, after frame 60"},
      {"zeros where the disk kept no data", body + std::string(4096, '\0'),
       "s is cut short at line 6, after frame 60"},
      {"before any frame", kHead, "s is cut short at line 3, after frame 0"},
      {"with line ends of another system", "unibite-keys 1\r\nseed 5\r\n1 z down\r\n",
       "s is cut short at line 4, after frame 1"},
  };
  for (const auto& c : cases) {
    KeyScript script;
    std::string error;
    // A cut is no error: Parse succeeds, and a caller who cares has to ask cut().
    ASSERT_TRUE(script.Parse(c.text, "s", error, true)) << c.what << ": " << error;
    EXPECT_EQ(script.cut(), c.cut) << c.what;
    EXPECT_EQ(script.seed(), 5u) << c.what;
  }
  KeyScript script;
  std::string error;
  ASSERT_TRUE(script.Parse(body + "61 z do", "s", error, true)) << error;
  // The half line for frame 61 adds nothing, so the length stays at the last check, frame 60.
  EXPECT_EQ(script.lastFrame(), 60);
  EXPECT_EQ(script.checks().size(), 1u);
  EXPECT_EQ(Samples(script, 4), (std::vector<std::string>{"44", "44", "", ""}));

  // Complete: the end line, also without its line feed, or with CR LF.
  for (const std::string& end : {std::string("60 end"), std::string("60 end\r\n")}) {
    // The same script object is parsed again after a cut text, so an empty cut() also shows that
    // Parse clears what the earlier text left. "60 end" is whole without its line feed because
    // nothing has to follow it.
    ASSERT_TRUE(script.Parse(body + end, "s", error, true)) << error;
    EXPECT_EQ(script.cut(), "");
    EXPECT_EQ(script.lastFrame(), 60);
  }
}

TEST(KeyScript, QuoteCutsAndShowsOddBytes) {
  EXPECT_EQ(host::Quote("z"), "\"z\"");
  // A quote mark inside the text is written as \x22, so the closing mark cannot be mistaken. The
  // length is given because of the NUL.
  EXPECT_EQ(host::Quote(std::string("a\0\"\xff", 4)), "\"a\\x00\\x22\\xff\"");
  // 40 characters is the limit; the dots stand outside the quotes, so they cannot be taken for
  // part of the text.
  EXPECT_EQ(host::Quote(std::string(41, 'x')), "\"" + std::string(40, 'x') + "\"...");
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process id keeps test runs going on at the same time from writing to each other's file.
std::string TempPath(const char* name) {
  return ::testing::TempDir() + "/unibite-" + std::to_string(getpid()) + "-" + name;
}

// What the recorder writes is a recording that gives back the same samples.
TEST(Recorder, WritesChangesUnreadableFramesChecksAndTheEnd) {
  const std::string path = TempPath("recorder.txt");
  // The check lines carry the checksum of the global gameState. It is set here and not stepped
  // afterwards, so the three checks in the file have the same value.
  SetStartValues();
  host::Recorder recorder("test");
  // A seed above 2147483647 shows that it is written and read as an unsigned 32-bit number.
  ASSERT_TRUE(recorder.Open(path, 4000000000u));
  KeySample a, b;
  a.down[kKeyZ] = true;
  b.down[kKeyUp] = true;
  b.down[0x1D] = true;
  // 130 frames cover two checks at the regular distance of 60 and an end that falls between two of
  // them. A null pointer stands for a frame whose keyboard could not be read.
  std::vector<const KeySample*> frames(130, &a);
  frames[1] = nullptr;  // frame 2 unreadable
  frames[2] = &b;
  frames[3] = nullptr;  // and frame 4
  // Frames count from 1, the index from 0, so frames[2] is frame 3.
  for (size_t i = 0; i < frames.size(); ++i) recorder.Frame(static_cast<int64_t>(i + 1), frames[i]);
  // Finish adds the check for the last frame, 130, and the end line; without them the file would
  // read as a recording cut short.
  recorder.Finish();
  EXPECT_TRUE(recorder.ok());
  const std::string sum = [] {
    // Sixteen hex digits and the closing zero.
    char s[17];
    std::snprintf(s, sizeof s, "%016llx",
                  static_cast<unsigned long long>(StateChecksum(gameState)));
    return std::string(s);
  }();
  const std::string text = ReadAll(path);
  // The first line is a comment; the test asks only that it is one and compares everything after
  // it exactly.
  const std::string body = text.substr(text.find('\n') + 1);
  EXPECT_EQ(text.rfind("# ", 0), 0u);
  // Changes are measured against the last readable frame, so frame 3 is compared with frame 1, and
  // frame 5 with frame 3. Within a frame they go by key code: 0x1d (29), z (44), up (200). Frames
  // 6 to 130 hold the same key and leave only checks.
  EXPECT_EQ(body,
            "unibite-keys 1\nseed 4000000000\n1 z down\n2 unreadable\n3 0x1d down\n"
            "3 z up\n3 up down\n4 unreadable\n5 0x1d up\n5 z down\n5 up up\n60 check " +
                sum + "\n120 check " + sum + "\n130 check " + sum + "\n130 end\n");

  KeyScript script;
  std::string error;
  ASSERT_TRUE(script.Parse(text, path, error, true)) << error;
  EXPECT_EQ(script.lastFrame(), 130);
  EXPECT_EQ(script.checks().size(), 3u);
  const std::vector<std::string> samples = Samples(script, 6);
  // Reading back keeps the held keys through the unreadable frames 2 and 4, marked by "-", which
  // is what the recorder's way of skipping them relies on.
  EXPECT_EQ(samples, (std::vector<std::string>{"44", "-44", "29,200", "-29,200", "44", "44"}));
  std::remove(path.c_str());
}

// A recording that cannot be written is said once; the run goes on.
TEST(Recorder, AFailedWriteIsSaidOnce) {
  // The first path opens but refuses what is written to it; the second cannot be opened at all.
  // Both must end in the same single message.
  for (const char* path : {"/dev/full", "/nonexistent-dir/x"}) {
    host::Recorder recorder("test");
    ::testing::internal::CaptureStderr();
    // The result is not looked at, since the two paths may differ here; what counts is ok() after
    // Finish.
    recorder.Open(path, 1);
    KeySample a;
    a.down[kKeyZ] = true;
    // 100 frames pass the check at frame 60, so the recorder has several occasions to repeat its
    // complaint.
    for (int64_t f = 1; f <= 100; ++f) recorder.Frame(f, &a);
    recorder.Finish();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(recorder.ok()) << path;
    // Counting line feeds over Open, the frames and Finish together shows that exactly one line
    // was said in the whole run.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(std::string("test: cannot write the recording \"") + path + "\": "),
              std::string::npos)
        << err;
  }
}

// A backend whose keyboard holds the given keys and that counts passes.
class FakeBackend : public host::Backend {
 public:
  bool Open() override { return true; }
  void PumpEvents(host::HostFlags&) override {}
  bool RestoreSurface() override { return true; }
  // Hands out whatever the test has put in keys, which may change from one step to the next.
  bool SampleKeyboard(KeySample& sample) override {
    sample = keys;
    return true;
  }
  bool Present(const platform::ComposedFrame&) override { return true; }
  // The clock stands still and sleeping returns at once, so playback here depends on steps alone.
  int64_t NowMs() override { return 0; }
  void SleepUntilMs(int64_t) override {}
  KeySample keys;
};

TEST(Playback, PlaysTheRecordingsKeysTakesOnlyEscapeAndEndsWithIt) {
  KeyScript script;
  std::string error;
  ASSERT_TRUE(script.Parse(kHead + "2 z down\n3 unreadable\n4 check 0000000000000000\n4 end\n", "r",
                           error, true))
      << error;
  FakeBackend real;
  // Held on the real keyboard throughout; it would show as "down" in seen if playback let it
  // through.
  real.keys.down[kKeyDown] = true;
  host::PlaybackBackend play(real, script);
  std::vector<std::string> seen;
  host::HostFlags flags;
  // The calls follow the order of a frame: events first, then BeforeStep, which tells playback the
  // frame, then the keyboard sample for that frame.
  for (int64_t step = 1; step <= 4; ++step) {
    play.PumpEvents(flags);
    ASSERT_TRUE(flags.running) << step;
    // Pressed at the last step only, to show that it joins the recording's own keys instead of
    // replacing them.
    if (step == 4) real.keys.down[kKeyEscape] = true;
    play.BeforeStep(step);
    KeySample s;
    const bool readable = play.SampleKeyboard(s);
    seen.push_back(std::string(readable ? "" : "-") + (s.down[kKeyZ] ? "z" : "") +
                   (s.down[kKeyEscape] ? "escape" : "") + (s.down[kKeyDown] ? "down" : ""));
  }
  // Nothing at frame 1, z from frame 2 on, z still held in the unreadable frame 3, and at frame 4
  // the recorded z with the real escape.
  EXPECT_EQ(seen, (std::vector<std::string>{"", "z", "-z", "zescape"}));
  // Frame 4 was the last, so the next call for events is where playback asks the run to stop;
  // during the frames themselves running stayed true.
  play.PumpEvents(flags);
  EXPECT_FALSE(flags.running);
}

}  // namespace
