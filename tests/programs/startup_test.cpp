// SPDX-License-Identifier: MIT
// The real start-up over every case of the bad-input corpus: the replay tool
// runs in the case's own working directory (the good images with one entry
// replaced) and must finish quickly, stay small, warn once naming the file,
// and then draw exactly what the game draws with that slot empty, or with
// exactly the pixels the file holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/image_file.h"
#include "tests/support/corpus.h"
#include "unibite/pictures.h"

namespace {

namespace fs = std::filesystem;

// Generous: the sanitizer build is several times slower than the plain one.
constexpr int kTimeoutSeconds = 30;
// A case may cost what its own pixels need (the 4096 x 4096 image at the
// limit takes 64 MiB) on top of the start-up with that slot empty.
constexpr long kExtraMemoryKiB = 160 * 1024;

struct ReplayRun {
  bool finished = false;
  int status = -1;
  long maxRssKiB = 0;
  std::vector<std::string> stderrLines;
  canvas::Image shot;
};

std::string OutDir(const std::string& name) {
  const std::string dir = std::string(UNIBITE_TEST_OUT_DIR) + "/" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

using Environment = std::vector<std::pair<std::string, std::string>>;

// The replay tool, linked into `dir` (where nothing else lies beside it), so
// that it finds the game's files in its working directory only; or the
// build's own one when `dir` is empty.
std::string ReplayIn(const std::string& dir) {
  if (dir.empty()) return UNIBITE_REPLAY;
  const std::string program = dir + "/unibite-replay";
  std::error_code error;
  fs::create_hard_link(UNIBITE_REPLAY, program, error);
  if (error) fs::copy_file(UNIBITE_REPLAY, program, fs::copy_options::overwrite_existing);
  return program;
}

// Runs unibite-replay with `args` in `workDir`, its output in `outDir`, with
// `env` added to the environment. The program is linked into `outDir`,
// unless `besideTheBuild` runs the build's own (which finds the build's r/
// when the working directory has none).
ReplayRun RunReplay(const std::string& workDir, const std::string& outDir,
                    const std::vector<std::string>& args, int64_t shotFrame,
                    const Environment& env = {}, bool besideTheBuild = false) {
  ReplayRun run;
  const std::string shot = outDir + "/shot.png";
  std::vector<std::string> argv = {ReplayIn(besideTheBuild ? "" : outDir)};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("--shot");
  argv.push_back(std::to_string(shotFrame) + ":" + shot);
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const std::string errPath = outDir + "/stderr.txt", outPath = outDir + "/stdout.txt";

  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (err < 0 || out < 0 || in < 0 || chdir(workDir.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(cargv[0], cargv.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
  int status = 0;
  struct rusage usage {};
  while (true) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) {
      run.finished = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.maxRssKiB = usage.ru_maxrss;
  std::ifstream err(errPath);
  for (std::string line; std::getline(err, line);) run.stderrLines.push_back(line);
  std::string why;
  platform::LoadImageFile(shot.c_str(), run.shot, why);
  return run;
}

int CountLinesNaming(const ReplayRun& run, const std::string& text) {
  int n = 0;
  for (const std::string& line : run.stderrLines) n += line.find(text) != std::string::npos;
  return n;
}

std::string Joined(const ReplayRun& run) {
  std::string all;
  for (const std::string& line : run.stderrLines) all += "  " + line + "\n";
  return all;
}

// Names the first pixel where the two frames differ; writes the wanted one.
void ExpectSameFrame(const canvas::Image& want, const canvas::Image& got,
                     const std::string& outDir) {
  ASSERT_EQ(got.width, kFrameWidth);
  ASSERT_EQ(got.height, kFrameHeight);
  ASSERT_EQ(want.pixels.size(), got.pixels.size());
  for (size_t i = 0; i < want.pixels.size(); ++i) {
    if (want.pixels[i] != got.pixels[i]) {
      std::string why;
      platform::WritePng((outDir + "/want.png").c_str(), want.pixels.data(), want.width,
                         want.height, why);
      char message[160];
      std::snprintf(message, sizeof message, "first difference at (%zu, %zu): want %08X, got %08X",
                    i % kFrameWidth, i / kFrameWidth, want.pixels[i], got.pixels[i]);
      FAIL() << message << " (want.png and shot.png in " << outDir << ")";
    }
  }
}

// The opening's second frame, where "r/uni.png" is drawn at (80, 120) over
// the veil, 128 x 128 pixels of it, repeating when the image is smaller.
constexpr int64_t kImageShotFrame = 2;

// Keys that lead through both opening pictures and the menu into the first
// mode, where the score and its counter word are drawn.
constexpr int64_t kTextShotFrame = 260;
const char* const kToPlay = "40 z down\n41 z up\n120 z down\n121 z up\n200 z down\n201 z up\n";

// The run with "r/uni.png" missing (or with the font missing), shared by
// every case of one test process.
const ReplayRun& Baseline(bool font) {
  static std::map<bool, ReplayRun> runs;
  auto it = runs.find(font);
  if (it == runs.end()) {
    // Each test runs in a process of its own, in parallel with the others.
    const std::string name =
        std::string(font ? "baseline-font-" : "baseline-image-") + std::to_string(getpid());
    const std::string out = OutDir(name);
    std::vector<std::string> args = {"--frames",
                                     std::to_string(font ? kTextShotFrame : kImageShotFrame)};
    if (font) {
      std::ofstream(out + "/keys.txt") << kToPlay;
      args.insert(args.end(), {"--keys", out + "/keys.txt"});
    }
    const std::string work = corpus::Dir() + "/work/" + (font ? "font-missing" : "missing");
    it = runs.emplace(font, RunReplay(work, out, args, font ? kTextShotFrame : kImageShotFrame))
             .first;
  }
  return it->second;
}

class Startup : public ::testing::TestWithParam<corpus::Case> {};

TEST_P(Startup, FinishesSmallAndAsPromised) {
  const corpus::Case& c = GetParam();
  const bool font = c.replaced == "azuki.ttf";
  const ReplayRun& base = Baseline(font);
  ASSERT_TRUE(base.finished && base.status == 0) << "baseline run failed:\n" << Joined(base);

  const std::string out = OutDir(c.name);
  std::vector<std::string> args = {"--frames",
                                   std::to_string(font ? kTextShotFrame : kImageShotFrame)};
  if (font) {
    std::ofstream(out + "/keys.txt") << kToPlay;
    args.insert(args.end(), {"--keys", out + "/keys.txt"});
  }
  const ReplayRun run = RunReplay(corpus::Dir() + "/work/" + c.name, out, args,
                                  font ? kTextShotFrame : kImageShotFrame);

  ASSERT_TRUE(run.finished) << c.name << ": still running after " << kTimeoutSeconds << " s";
  ASSERT_EQ(run.status, 0) << c.name << ":\n" << Joined(run);
  EXPECT_LE(run.maxRssKiB, base.maxRssKiB + kExtraMemoryKiB)
      << c.name << ": peak memory " << run.maxRssKiB << " KiB, baseline " << base.maxRssKiB;
  ASSERT_FALSE(run.shot.empty()) << c.name << ": no shot written";

  if (c.replaced == "r/") {
    // Nothing there at all: one line for each of the pictures, and the
    // frame is the veil alone.
    EXPECT_EQ(CountLinesNaming(run, "cannot load image \"r/"), int(kPictureCount)) << Joined(run);
    return;
  }
  // No other file is complained about.
  EXPECT_EQ(CountLinesNaming(run, "\"r/"), font ? 0 : (c.expect == "empty" ? 1 : 0))
      << c.name << ":\n"
      << Joined(run);

  if (font) {
    // Whatever is wrong with the font file, the text appears in the face
    // that stands in for a missing one.
    EXPECT_EQ(CountLinesNaming(run, "\"azuki.ttf\": "), c.expect == "font-bad" ? 1 : 0)
        << c.name << ":\n"
        << Joined(run);
    if (c.expect == "font-own") {
      // The game's own face draws the score and its counter word: only the
      // text's rows change.
      canvas::Image want = base.shot;
      bool changed = false;
      for (size_t i = 0; i < want.pixels.size(); ++i) {
        const bool text = i / kFrameWidth >= 16 && i / kFrameWidth < 16 + 80;
        if (text) {
          changed = changed || want.pixels[i] != run.shot.pixels[i];
          want.pixels[i] = run.shot.pixels[i];
        }
      }
      EXPECT_TRUE(changed) << c.name << ": the text is drawn as without the font";
      ExpectSameFrame(want, run.shot, out);
    } else if (c.name != "font-good") {
      ExpectSameFrame(base.shot, run.shot, out);
    }
    return;
  }

  if (c.expect == "empty") {
    EXPECT_EQ(CountLinesNaming(run, "cannot load image \"r/uni.png\": "), 1) << Joined(run);
    ExpectSameFrame(base.shot, run.shot, out);
    return;
  }
  canvas::Image image;
  ASSERT_TRUE(corpus::ReadExpected(c.name, image));
  canvas::Image want = base.shot;
  for (int32_t j = 0; j < 128; ++j) {
    for (int32_t i = 0; i < 128; ++i) {
      const uint32_t src =
          image.pixels[static_cast<size_t>((j % image.height) * image.width + i % image.width)];
      uint32_t& dst = want.pixels[static_cast<size_t>((120 + j) * kFrameWidth + 80 + i)];
      dst = canvas::MixPixel(src, dst);
    }
  }
  ExpectSameFrame(want, run.shot, out);
}

INSTANTIATE_TEST_SUITE_P(Cases, Startup, ::testing::ValuesIn(corpus::Cases()),
                         [](const auto& test) { return corpus::TestName(test.param.name); });

// A FONTCONFIG_FILE that fontconfig could not read to an end (a device, a
// pipe, a folder, a huge file) or that is not there is said in one line and
// passed over: the text is drawn as with the default configuration.
TEST(StartupEnvironment, AnUnusableFontconfigFileGivesOneLineAndTheDefaultFaces) {
  const std::string work = corpus::Dir() + "/work/font-good";
  const std::string ref = OutDir("fontconfig-reference");
  std::ofstream(ref + "/keys.txt") << kToPlay;
  const std::vector<std::string> args = {"--frames", std::to_string(kTextShotFrame), "--keys",
                                         ref + "/keys.txt"};
  const ReplayRun want = RunReplay(work, ref, args, kTextShotFrame);
  ASSERT_TRUE(want.finished && want.status == 0 && want.stderrLines.empty()) << Joined(want);

  const std::string files = OutDir("fontconfig-files");
  ASSERT_EQ(mkfifo((files + "/pipe.conf").c_str(), 0600), 0);
  {
    std::ofstream big(files + "/big.conf");
    big << "<?xml version=\"1.0\"?>\n<fontconfig>\n";
    for (int i = 0; i < 40000; ++i) big << "<!-- a comment to make this file large -->\n";
    big << "</fontconfig>\n";
  }
  for (const char* file : {"/dev/zero", "pipe.conf", "big.conf", "missing.conf", "/tmp", ""}) {
    const std::string path = *file == '/' || *file == '\0' ? file : files + "/" + file;
    SCOPED_TRACE(path);
    const std::string out = OutDir("fontconfig-" + corpus::TestName(file));
    const ReplayRun run = RunReplay(work, out, args, kTextShotFrame, {{"FONTCONFIG_FILE", path}});
    ASSERT_TRUE(run.finished) << "still running after " << kTimeoutSeconds << " s";
    EXPECT_EQ(run.status, 0) << Joined(run);
    ASSERT_EQ(run.stderrLines.size(), 1u) << Joined(run);
    EXPECT_EQ(CountLinesNaming(run, "cannot use FONTCONFIG_FILE \"" + path + "\": "), 1)
        << Joined(run);
    ExpectSameFrame(want.shot, run.shot, out);
  }
}

// A shot that cannot be written ends the run with status 1 and the system's
// reason, and the device it was aimed at is still there.
TEST(StartupEnvironment, AShotThatCannotBeWrittenSaysWhyAndKeepsItsTarget) {
  const std::string out = OutDir("shot-to-full-device");
  const ReplayRun run = RunReplay(corpus::Dir() + "/work/font-good", out,
                                  {"--frames", "3", "--shot", "2:/dev/full"}, 3);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(CountLinesNaming(run, "cannot write shot \"/dev/full\": No space left on device"), 1)
      << Joined(run);
  struct stat st {};
  EXPECT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_FALSE(run.shot.empty()) << "the other shot is still taken";
}

// Each picture may be as large as the limit allows, but all of them together
// may not take more than kMaxHeldImageBytes: the pictures past it are
// refused with their line, and the run stays within that much memory.
TEST(StartupEnvironment, PicturesPastWhatAllMayTakeTogetherAreRefused) {
  const ReplayRun& base = Baseline(false);
  const std::string out = OutDir("too-many-pictures");
  const ReplayRun run =
      RunReplay(corpus::Dir() + "/work/too-many-pictures", out, {"--frames", "2"}, 2);
  ASSERT_TRUE(run.finished) << "still running after " << kTimeoutSeconds << " s";
  EXPECT_EQ(run.status, 0) << Joined(run);
  const uint64_t each = uint64_t{4096} * 4096 * 4;
  const int kept = static_cast<int>(platform::kMaxHeldImageBytes / each);
  EXPECT_EQ(CountLinesNaming(run, "that all pictures may take together"), 22 - kept) << Joined(run);
  EXPECT_EQ(CountLinesNaming(run, "cannot load image"), 22 - kept) << Joined(run);
  EXPECT_LE(run.maxRssKiB, base.maxRssKiB + static_cast<long>(platform::kMaxHeldImageBytes >> 10) +
                               kExtraMemoryKiB);
}

// Started from a directory that holds none of the game's files, the program
// takes them from beside itself (the build folder's r/), and draws exactly
// what it draws started there; the working directory's own files come first.
TEST(StartupEnvironment, TheGamesFilesAreFoundBesideTheProgram) {
  const std::string build = fs::path(UNIBITE_REPLAY).parent_path().string();
  const std::string empty = OutDir("beside-empty-work");
  std::ofstream(empty + "/../beside-keys.txt") << kToPlay;
  const std::vector<std::string> args = {"--frames", std::to_string(kTextShotFrame), "--keys",
                                         empty + "/../beside-keys.txt"};
  const ReplayRun there = RunReplay(build, OutDir("beside-build"), args, kTextShotFrame, {}, true);
  const ReplayRun elsewhere =
      RunReplay(empty, OutDir("beside-elsewhere"), args, kTextShotFrame, {}, true);
  ASSERT_TRUE(there.finished && there.status == 0) << Joined(there);
  ASSERT_TRUE(elsewhere.finished && elsewhere.status == 0) << Joined(elsewhere);
  EXPECT_EQ(elsewhere.stderrLines, there.stderrLines) << Joined(elsewhere);
  ExpectSameFrame(there.shot, elsewhere.shot, OutDir("beside-elsewhere-diff"));
  // The working directory's pictures (the corpus's own) come first.
  const ReplayRun own = RunReplay(corpus::Dir() + "/fixture", OutDir("beside-fixture"), args,
                                  kTextShotFrame, {}, true);
  ASSERT_TRUE(own.finished && own.status == 0) << Joined(own);
  EXPECT_NE(own.shot.pixels, there.shot.pixels);
}

}  // namespace
