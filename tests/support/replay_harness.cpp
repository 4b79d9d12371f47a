// SPDX-License-Identifier: MIT
#include "replay_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/image_file.h"
#include "platform/ops.h"
#include "platform/services.h"

namespace gametest {

namespace fs = std::filesystem;

// ---- The fixture images ----------------------------------------------------

uint32_t PoseColour(int pose) { return 0xFF008040u | uint32_t(0x10 + 0x20 * pose) << 16; }

// The cell number changes only the green byte: cell 2 gives 0x50 there, so 0xFF3050E0. Cells above
// 7 would spill over into the red byte.
uint32_t SparkleCellColour(int cell) { return 0xFF3000E0u | uint32_t(0x10 + 0x20 * cell) << 8; }

// WriteImage paints the fixture files from this table and PlayPicture builds its expectation from
// it, so the two agree by construction. A slot not listed gives 0, which is fully transparent and
// leaves the picture below unchanged in Mix.
uint32_t SlotColour(int32_t slot) {
  if (slot >= 0 && slot <= 6) return PoseColour(slot);
  switch (slot) {
    case 7: return 0xFFF01010;    // bomb, never drawn
    case 9: return 0xFF10F010;    // sad face, never drawn
    case 10: return 0xFFE04000;   // salmon roe, wrong
    case 11: return 0xFF4000E0;   // urchin 2, good
    case 12: return 0xFFA020A0;   // urchin 1, good
    case 13: return 0xFF20C020;   // green onion, wrong
    case 20: return 0x80505050;   // cloche, half transparent
    case 21: return 0xFFD0D030;   // clear
    case 22: return 0xFF777777;   // title, never drawn
    case 23: return 0xFF305070;   // mode menu
    case 24: return 0xFF903030;   // game over
    case 25: return 0x80209090;   // game over prompt, half transparent
    case 100: return 0xFFC0A060;  // chart
    case 101: return 0xFF6060C0;  // rules
    default: return 0;
  }
}

namespace {

void WriteImage(const std::string& path, const PictureInfo& image) {
  std::vector<uint32_t> pixels(static_cast<size_t>(image.width) *
                               static_cast<size_t>(image.height));
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      // Each cell of the sparkle sheet is 512 pixels wide, so column 1300 belongs to cell 2. Other
      // images are one flat colour.
      pixels[static_cast<size_t>(y * image.width + x)] =
          image.slot == kSlotSparkle ? SparkleCellColour(x / 512) : SlotColour(image.slot);
    }
  }
  std::string why;
  if (!platform::WritePng(path.c_str(), pixels.data(), image.width, image.height, why)) {
    ADD_FAILURE() << "cannot write fixture " << path << ": " << why;
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The fixture images are written once per build into a directory of their
// own and copied from there; tests run in parallel processes, so the
// directory is made under another name and renamed into place.
std::string PristineImages() {
  const std::string dir = std::string(GAMETEST_WORK_DIR) + "/images";
  // The marker is written after all images and before the rename, so a folder found with it is
  // whole. It also means that a change to the colours or to kPictures takes effect only once this
  // folder has been deleted.
  if (fs::exists(dir + "/.complete")) return dir;
  const std::string tmp = dir + ".tmp." + std::to_string(getpid());
  std::error_code ec;
  fs::remove_all(tmp, ec);
  fs::create_directories(tmp + "/r");
  for (const PictureInfo& image : kPictures) WriteImage(tmp + "/" + image.path, image);
  std::ofstream(tmp + "/.complete") << "";
  // Renaming onto a folder that already has files in it fails, so the first process wins and the
  // others drop their copies and use its images.
  fs::rename(tmp, dir, ec);
  if (ec) fs::remove_all(tmp, ec);  // another process was first
  return dir;
}

// Names in `missing` and `corrupt` are compared with the paths in kPictures; one that matches none
// has no effect, and one in both sets counts as missing. The folder is emptied first, so two
// fixtures of the same name must not be in use at the same time.
Fixture::Fixture(const std::string& name, const std::set<std::string>& missing,
                 const std::set<std::string>& corrupt) {
  const std::string images = PristineImages();
  dir_ = std::string(GAMETEST_WORK_DIR) + "/" + name;
  // A run ended half-way (interrupted) may have left a small disk mounted
  // in the folder (SmallDisk); it is let go, so that the folder can be made
  // afresh.
  std::ifstream mounts("/proc/mounts");
  std::string device, point, rest;
  // Takes the first two fields of each line and then its remainder, so that the next round starts
  // at the next device.
  while (mounts >> device >> point && std::getline(mounts, rest)) {
    // The slash at the end keeps a fixture "a" from letting go of a disk that belongs to a fixture
    // "ab".
    if (point.rfind(dir_ + "/", 0) == 0) umount2(point.c_str(), MNT_DETACH);
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
  fs::create_directories(dir_ + "/r");
  for (const PictureInfo& image : kPictures) {
    const std::string path = Path(image.path);
    if (missing.count(image.path)) continue;
    if (corrupt.count(image.path)) {
      // The PNG signature is right but no valid chunk follows, so a check of the signature alone
      // does not find the damage.
      std::ofstream(path, std::ios::binary) << "\x89PNG\r\n\x1a\n but nothing an image needs";
      continue;
    }
    fs::copy_file(images + "/" + image.path, path, ec);
    if (ec) ADD_FAILURE() << "cannot copy fixture " << image.path << ": " << ec.message();
  }
}

// ---- Key scripts -----------------------------------------------------------

Keys& Keys::Press(const std::string& key, int64_t frame, int64_t hold) {
  // Press("z", 29, 2) writes "29 z down" and "31 z up". Lines stay in the order of the calls and
  // are not sorted by frame, so overlapping presses leave frame numbers that go back.
  Down(key, frame);
  return Up(key, frame + hold);
}

Keys& Keys::Down(const std::string& key, int64_t frame) {
  text_ += std::to_string(frame) + " " + key + " down\n";
  return *this;
}

Keys& Keys::Up(const std::string& key, int64_t frame) {
  text_ += std::to_string(frame) + " " + key + " up\n";
  return *this;
}

Keys& QuickOpening(Keys& keys) {
  // Z is first heeded on frame 29 (chart fully shown), then 60 frames later
  // on the rules picture; the menu follows 31 frames after that.
  return keys.Press("z", 29).Press("z", 89);
}

int64_t QuickStartRound(Keys& keys, int mode) {
  QuickOpening(keys);
  // Down on every other frame, so that each is let go for a sample before
  // the next; Z on the frame after the last.
  for (int row = 0; row < mode; ++row) keys.Press("down", kMenuFirstFrame + 2 * row);
  // With M for kMenuFirstFrame, mode 2 presses Down on M and M + 2 and Z on M + 3, and returns M +
  // 4. Mode 0 has no Down to follow, and the general formula would put its Z on M - 1, before the
  // menu is there.
  const int64_t frame = mode == 0 ? kMenuFirstFrame : kMenuFirstFrame + 2 * mode - 1;
  keys.Press("z", frame);
  return frame + 1;
}

// ---- A run of the replay tool ----------------------------------------------

int Trace::Column(const std::string& field) const {
  // An unknown field gives -1 without a test failure; At turns that into a failure, while
  // FirstStep passes it on as "not found".
  for (size_t i = 0; i < header.size(); ++i) {
    if (header[i] == field) return static_cast<int>(i);
  }
  return -1;
}

// Steps count from 1, so step 1 is rows[0]. ADD_FAILURE does not stop the test, so a bad field or
// step also returns INT64_MIN, a value unlikely to meet any expectation by chance.
int64_t Trace::At(int64_t step, const std::string& field) const {
  const int column = Column(field);
  if (column < 0) {
    ADD_FAILURE() << "the state trace has no field \"" << field << "\"";
    return INT64_MIN;
  }
  if (step < 1 || step > Steps()) {
    ADD_FAILURE() << "the state trace has no step " << step << " (it has " << Steps()
                  << "), asked for " << field;
    return INT64_MIN;
  }
  return rows[static_cast<size_t>(step - 1)][static_cast<size_t>(column)];
}

// Replay notes the path of each shot before the tool runs, so a shot that the tool never wrote is
// noticed only here, when loading it fails.
canvas::Image ReplayRun::Shot(int64_t step) const {
  canvas::Image image;
  auto it = shots.find(step);
  if (it == shots.end()) {
    ADD_FAILURE() << "no shot was asked for step " << step;
    return image;
  }
  std::string why;
  if (!platform::LoadImageFile(it->second.c_str(), image, why)) {
    ADD_FAILURE() << "cannot read the shot of step " << step << " (" << it->second << "): " << why;
  }
  return image;
}

std::vector<Sound> ReplayRun::SoundsIn(int64_t from, int64_t to) const {
  std::vector<Sound> in;
  for (const Sound& sound : sounds) {
    // Both ends count: from 5 to 5 gives the sounds of step 5.
    if (sound.step >= from && sound.step <= to) in.push_back(sound);
  }
  return in;
}

// The tool runs inside the fixture's folder and gets bare file names, while this side reads the
// same files through fixture.Path. All names start with `tag`, so several runs in one fixture keep
// apart only if their tags differ.
ReplayRun Replay(const Fixture& fixture, const ReplayOptions& options, const std::string& tag) {
  ReplayRun run;
  run.dir = fixture.Dir();
  const std::string statePath = tag + ".state.csv";
  const std::string soundsPath = tag + ".sounds.txt";
  const std::string errPath = fixture.Path(tag + ".stderr.txt");
  // The tool runs from a link in the fixture itself: it takes a file missing
  // from its working directory from beside the program, and here that is the
  // same folder, so what a fixture leaves out stays missing.
  const std::string program = fixture.Path("unibite-replay");
  std::error_code linkError;
  // A link cannot be made over an existing name, and an earlier run in this fixture has left one.
  // Where linking is impossible, as between two file systems, the program is copied.
  fs::remove(program, linkError);
  fs::create_hard_link(GAMETEST_REPLAY_TOOL, program, linkError);
  if (linkError) fs::copy_file(GAMETEST_REPLAY_TOOL, program, linkError);
  std::vector<std::string> args = {program, "--state", statePath, "--frames",
                                   std::to_string(options.frames)};
  args.insert(args.end(), {"--sounds", soundsPath});
  std::error_code stale;
  // Without this, a tool that ended early would have the sounds of an earlier run with the same
  // tag read back as its own. The shots are removed below for the same reason.
  fs::remove(fixture.Path(soundsPath), stale);
  if (!options.keys.empty()) {
    const std::string keysPath = tag + ".keys.txt";
    std::ofstream(fixture.Path(keysPath)) << options.keys;
    args.insert(args.end(), {"--keys", keysPath});
  }
  // A negative seed leaves the option out, so the tool starts with its own default.
  if (options.seed >= 0) args.insert(args.end(), {"--seed", std::to_string(options.seed)});
  for (int64_t step : options.shots) {
    const std::string shot = tag + ".shot-" + std::to_string(step) + ".png";
    args.insert(args.end(), {"--shot", std::to_string(step) + ":" + shot});
    run.shots[step] = fixture.Path(shot);
    std::error_code ec;
    fs::remove(run.shots[step], ec);
  }
  args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());

  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(fixture.Dir().c_str()) != 0) _exit(126);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) {
      // Both outputs share one open file and so one write position: neither overwrites the other,
      // and stderrText holds standard output too.
      dup2(err, 2);
      dup2(err, 1);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int wstatus = 0;
  if (pid < 0 || waitpid(pid, &wstatus, 0) != pid) {
    ADD_FAILURE() << "cannot run " << GAMETEST_REPLAY_TOOL;
    return run;
  }
  // An end by signal 11 is reported as 139, so it cannot be taken for success.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.stderrText = ReadFile(errPath);

  std::istringstream csv(ReadFile(fixture.Path(statePath)));
  std::string line;
  // A state file that cannot be read counts as empty: the trace then has no header and no rows,
  // and no failure is raised here.
  if (std::getline(csv, line)) {
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) run.trace.header.push_back(cell);
  }
  while (std::getline(csv, line)) {
    std::vector<int64_t> row;
    std::stringstream cells(line);
    // Every cell must start with a whole number, as stoll throws on anything else.
    for (std::string cell; std::getline(cells, cell, ',');) row.push_back(std::stoll(cell));
    if (row.size() != run.trace.header.size()) {
      ADD_FAILURE() << "state trace row " << run.trace.rows.size() + 1 << " has " << row.size()
                    << " values for " << run.trace.header.size() << " columns";
    }
    // A row of the wrong length is reported but still kept, because a row's place in the list is
    // its step number and dropping one would shift all later steps.
    run.trace.rows.push_back(row);
  }

  std::istringstream sounds(ReadFile(fixture.Path(soundsPath)));
  while (std::getline(sounds, line)) {
    std::istringstream fields(line);
    Sound sound{-1, ""};
    // The end of the line must come right after the effect: "12 bite" passes, while a further word
    // or even a trailing space is reported.
    if (!(fields >> sound.step >> sound.effect) || !fields.eof()) {
      ADD_FAILURE() << "sound trace line \"" << line << "\" is not \"FRAME EFFECT\"";
    }
    run.sounds.push_back(sound);
  }
  return run;
}

// The search includes `from` itself, and a start below 1 is raised to 1. A result of -1 means that
// the value never occurs or that the field does not exist.
int64_t FirstStep(const Trace& trace, const std::string& field, int64_t value, int64_t from) {
  const int column = trace.Column(field);
  if (column < 0) return -1;
  for (int64_t step = std::max<int64_t>(from, 1); step <= trace.Steps(); ++step) {
    if (trace.rows[static_cast<size_t>(step - 1)][static_cast<size_t>(column)] == value) {
      return step;
    }
  }
  return -1;
}

// ---- Expected pictures -----------------------------------------------------

uint32_t Mix(uint32_t src, uint32_t dst) {
  const uint32_t a = src >> 24;
  uint32_t out = 0;
  // The alpha byte is mixed like a colour, so alpha 0x80 over an opaque pixel gives 0xBF and not
  // 0xFF. ComparePicture compares whole words, so this has to match what the shots contain.
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
    // s * a + d * (255 - a) over 255, rounded to nearest (never an exact half).
    const uint32_t scaled = s * a + d * (255 - a);
    // For s = 101, a = 128 and d = 0 the sum is 12928, which is 50 * 255 + 178; twice 178 is more
    // than 255, so the result is 51.
    uint32_t q = scaled / 255;
    if ((scaled % 255) * 2 > 255) ++q;
    out |= q << shift;
  }
  return out;
}

Picture::Picture(uint32_t argb) : pixels_(640 * 480, argb), ignore_(640 * 480, false) {}

// Parts outside the 640 x 480 picture are cut off, so x = -20 with w = 128 paints columns 0 to
// 107. The colour is mixed over what is already there, so with half transparent colours the order
// of the calls matters.
Picture& Picture::Rect(int64_t x, int64_t y, int64_t w, int64_t h, uint32_t argb) {
  for (int64_t row = std::max<int64_t>(y, 0); row < std::min<int64_t>(y + h, 480); ++row) {
    for (int64_t col = std::max<int64_t>(x, 0); col < std::min<int64_t>(x + w, 640); ++col) {
      uint32_t& p = pixels_[static_cast<size_t>(row * 640 + col)];
      p = Mix(argb, p);
    }
  }
  return *this;
}

// Only marks pixels to be left out of the comparison; their colours stay, and a later Rect over
// them does not bring them back.
Picture& Picture::Ignore(int64_t x, int64_t y, int64_t w, int64_t h) {
  for (int64_t row = std::max<int64_t>(y, 0); row < std::min<int64_t>(y + h, 480); ++row) {
    for (int64_t col = std::max<int64_t>(x, 0); col < std::min<int64_t>(x + w, 640); ++col) {
      ignore_[static_cast<size_t>(row * 640 + col)] = true;
    }
  }
  return *this;
}

namespace {

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

}  // namespace

// An empty result means a match, and otherwise the text is the failure message. Shots of another
// size are refused first, because the loop indexes both pictures as 640 x 480.
std::string ComparePicture(const canvas::Image& actual, const Picture& expected,
                           const std::string& dir, const std::string& name) {
  if (actual.width != 640 || actual.height != 480) {
    return name + ": the shot is " + std::to_string(actual.width) + " x " +
           std::to_string(actual.height) + ", not 640 x 480";
  }
  int64_t differing = 0;
  int firstX = -1, firstY = -1;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (expected.Ignored(x, y)) continue;
      if (actual.pixels[static_cast<size_t>(y * 640 + x)] != expected.At(x, y)) {
        // Only the first difference, in rows from the top, sets the position; the count runs on to
        // the end.
        if (differing++ == 0) firstX = x, firstY = y;
      }
    }
  }
  if (differing == 0) return "";
  const std::string actualPath = dir + "/" + name + ".actual.png";
  const std::string expectedPath = dir + "/" + name + ".expected.png";
  std::string why;
  // The two images are an aid for whoever reads the message: failing to write them does not change
  // the verdict.
  platform::WritePng(actualPath.c_str(), actual.pixels.data(), 640, 480, why);
  platform::WritePng(expectedPath.c_str(), expected.Pixels().data(), 640, 480, why);
  return name + ": " + std::to_string(differing) + " pixels differ; first at (" +
         std::to_string(firstX) + ", " + std::to_string(firstY) + "): actual " +
         Hex(actual.pixels[static_cast<size_t>(firstY * 640 + firstX)]) + ", expected " +
         Hex(expected.At(firstX, firstY)) + "; images " + actualPath + " and " + expectedPath;
}

// Paints from back to front: pose, sparkle, item, cover. The cover is half transparent, so the
// item beneath it changes the expected colour and must be there first. A negative `sparkleCell`
// means no sparkle.
Picture PlayPicture(int pose, int sparkleCell, int64_t itemKind, int64_t itemX, int64_t itemY,
                    int64_t coverX, int64_t coverY) {
  Picture p;
  p.Full(0xFFFFFFFF).Full(PoseColour(pose));
  if (sparkleCell >= 0) p.Rect(190, 100, 256, 256, SparkleCellColour(sparkleCell));
  // Kind 0 (no item yet) draws from slot 0, the idle pose's image.
  p.Rect(itemX, itemY, 128, 128, SlotColour(static_cast<int32_t>(itemKind)));
  // The cover's image begins 50 pixels above `coverY`: a value of 100 puts its top edge at 50.
  p.Rect(coverX, coverY - 50, 358, 358, SlotColour(20));
  p.Ignore(kPlayTextBox[0], kPlayTextBox[1], kPlayTextBox[2], kPlayTextBox[3]);
  return p;
}

// Any single pixel that differs from `background` counts, also in areas marked with Ignore. Unlike
// Rect this does not clip, so the box must lie within 640 x 480. A shot of another size gives
// false, so a test that expects no ink should check the size separately.
bool HasInk(const canvas::Image& shot, const Picture& background, int x, int y, int w, int h) {
  if (shot.width != 640 || shot.height != 480) return false;
  for (int row = y; row < y + h; ++row) {
    for (int col = x; col < x + w; ++col) {
      if (shot.pixels[static_cast<size_t>(row * 640 + col)] != background.At(col, row)) return true;
    }
  }
  return false;
}

}  // namespace gametest
