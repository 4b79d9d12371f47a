// SPDX-License-Identifier: MIT
// Text drawing: cell-height sizing, placement, the colour and mixing of glyph
// pixels, line feeds, the fallback face, installed font files and what a bad
// font file does.
#include <fcntl.h>
#include <ft2build.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_TABLES_H

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/image_file.h"
#include "platform/text.h"

namespace {

using platform::text::DescribeSlot;
using platform::text::Draw;
using platform::text::MakeFont;
using platform::text::SlotInfo;

constexpr const char* kAzukiSjis = "\x82\xa0\x82\xb8\x82\xab\x83\x74\x83\x48\x83\x93\x83\x67";
constexpr const char* kKanSjis = "\x8a\xd1";  // the counter word
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kDarkBlue = 0xFF000040;

std::unique_ptr<canvas::Frame> WhiteFrame() {
  auto f = std::make_unique<canvas::Frame>();
  canvas::Clear(*f, kWhite);
  return f;
}

// The smallest rectangle holding every pixel that differs from `background`.
struct Ink {
  int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;  // inclusive
  bool any() const { return right >= 0; }
};
Ink InkOf(const canvas::Frame& f, uint32_t background = kWhite) {
  Ink ink;
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      if (f.pixels[y * kFrameWidth + x] == background) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::string Utf8ToSjis(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size(), outLeft = out.size();
  char* dst = out.data();
  const size_t r = iconv(cd, &in, &inLeft, &dst, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return {};
  out.resize(out.size() - outLeft);
  return out;
}

std::string ToUtf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A FreeType face of the test's own on a font file, to read its metrics.
struct TestFace {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  std::vector<uint8_t> bytes;
  explicit TestFace(const std::string& path) : bytes(ReadAll(path)) {
    FT_Init_FreeType(&lib);
    FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face);
  }
  ~TestFace() {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
};

// The fallback face's file, as the slot reports it.
std::string FallbackFile() {
  EXPECT_EQ(MakeFont(200, kAzukiSjis, 50, kDarkBlue, 50, 0), 0);
  SlotInfo info;
  if (!DescribeSlot(200, info)) return {};
  return info.file;
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/unibite-text-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::string cmd = "rm -rf '" + path_ + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", path_.c_str());
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

// Where the table `tag` lies in a TrueType file: [begin, end), or {0, 0}.
std::pair<size_t, size_t> TableSpan(const std::vector<uint8_t>& font, const char* tag) {
  const size_t tables = static_cast<size_t>((font[4] << 8) | font[5]);
  for (size_t t = 0; t < tables; ++t) {
    const size_t rec = 12 + 16 * t;
    if (std::memcmp(&font[rec], tag, 4) == 0) {
      const size_t begin = Be32(font, rec + 8);
      return {begin, begin + Be32(font, rec + 12)};
    }
  }
  return {0, 0};
}

// A copy of a TrueType file whose family name (in its name table, ASCII and
// UTF-16) is renamed to a name of the same length that no installed font
// has, so that only the installed copy can answer to it.
std::vector<uint8_t> RenamedCopy(std::vector<uint8_t> font, const std::string& from,
                                 const std::string& to) {
  auto u16 = [](const std::string& s) {
    std::string out;
    for (char c : s) {
      out += '\0';
      out += c;
    }
    return out;
  };
  const auto [begin, end] = TableSpan(font, "name");
  for (const auto& [a, b] : {std::pair{from, to}, std::pair{u16(from), u16(to)}}) {
    for (size_t i = begin; i + a.size() <= end; ++i) {
      if (std::memcmp(&font[i], a.data(), a.size()) == 0) std::memcpy(&font[i], b.data(), b.size());
    }
  }
  return font;
}

// Names the first differing pixel and writes both frames for a look.
::testing::AssertionResult SameRegion(const canvas::Frame& a, int ax, int ay,
                                      const canvas::Frame& b, int bx, int by, int w, int h,
                                      const char* name) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t pa = a.pixels[(ay + y) * kFrameWidth + ax + x];
      const uint32_t pb = b.pixels[(by + y) * kFrameWidth + bx + x];
      if (pa == pb) continue;
      std::string why;
      const std::string fa = std::string("/tmp/") + name + "-a.png";
      const std::string fb = std::string("/tmp/") + name + "-b.png";
      platform::WritePng(fa.c_str(), a.pixels, kFrameWidth, kFrameHeight, why);
      platform::WritePng(fb.c_str(), b.pixels, kFrameWidth, kFrameHeight, why);
      char msg[256];
      std::snprintf(msg, sizeof msg, "(%d,%d) is %08X but (%d,%d) is %08X; frames in %s, %s",
                    ax + x, ay + y, pa, bx + x, by + y, pb, fa.c_str(), fb.c_str());
      return ::testing::AssertionFailure() << msg;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(Text, ScoreDigitSitsInItsEightyPixelCell) {
  ASSERT_EQ(MakeFont(11, kAzukiSjis, 80, kDarkBlue, 50, 0), 0);
  auto f = WhiteFrame();
  Draw(*f, 11, 16, 16, "0");
  const Ink ink = InkOf(*f);
  ASSERT_TRUE(ink.any());
  EXPECT_GE(ink.top, 16);
  EXPECT_LE(ink.bottom, 95);
  EXPECT_GE(ink.left, 16);
  EXPECT_LE(ink.left, 16 + 16);  // a digit's left bearing is small
  SlotInfo info;
  ASSERT_TRUE(DescribeSlot(11, info));
  EXPECT_FALSE(info.syntheticBold) << "weight 50 must never embolden";
  EXPECT_FALSE(info.syntheticItalic);
}

TEST(Text, CellHeightIsTheCellAscentPlusDescent) {
  const std::string file = FallbackFile();
  ASSERT_FALSE(file.empty());
  TestFace face(file);
  ASSERT_NE(face.face, nullptr);
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face.face, FT_SFNT_OS2));
  ASSERT_NE(os2, nullptr);
  const double winAscent = os2->usWinAscent, winDescent = os2->usWinDescent;
  ASSERT_GT(winAscent + winDescent, face.face->units_per_EM * 0.5);
  // Where the digit's outline ends below (in font units above the baseline).
  ASSERT_EQ(FT_Load_Char(face.face, '0', FT_LOAD_NO_SCALE), 0);
  FT_BBox box;
  FT_Outline_Get_CBox(&face.face->glyph->outline, &box);
  for (int32_t size : {17, 50, 80, 200}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(MakeFont(30, kAzukiSjis, size, kDarkBlue, 400, 0), 0);
    SlotInfo info;
    ASSERT_TRUE(DescribeSlot(30, info));
    EXPECT_NEAR(info.ascent + info.descent, size, 1);
    EXPECT_NEAR(info.ascent, size * winAscent / (winAscent + winDescent), 1);
    // The outline is scaled by cell / (ascent + descent), not by the em, and
    // hangs from the baseline at `ascent` rows below the top of the cell.
    auto f = WhiteFrame();
    Draw(*f, 30, 0, 0, "0");
    const Ink ink = InkOf(*f);
    ASSERT_TRUE(ink.any());
    const double scale = size / (winAscent + winDescent);
    // A partly covered row at the top and at the bottom each add up to one.
    EXPECT_NEAR(ink.bottom + 1, info.ascent - static_cast<double>(box.yMin) * scale, 1.5);
    EXPECT_NEAR(ink.bottom + 1 - ink.top, static_cast<double>(box.yMax - box.yMin) * scale, 2);
  }
}

TEST(Text, GlyphPixelsMixTheFontColourByCoverage) {
  ASSERT_EQ(MakeFont(11, kAzukiSjis, 80, kDarkBlue, 50, 0), 0);
  ASSERT_EQ(MakeFont(40, kAzukiSjis, 80, 0x80000040, 50, 0), 0);
  auto opaque = WhiteFrame();
  auto half = WhiteFrame();
  Draw(*opaque, 11, 16, 16, "0");
  Draw(*half, 40, 16, 16, "0");
  int solid = 0, partial = 0;
  for (int i = 0; i < kFrameWidth * kFrameHeight; ++i) {
    const uint32_t p = opaque->pixels[i];
    // Dark blue over white: red = 255 - coverage exactly, so the coverage
    // of every pixel can be read back from the opaque drawing.
    const uint32_t coverage = 255 - ((p >> 16) & 0xFF);
    ASSERT_EQ(p, canvas::MixPixel((coverage << 24) | 0x000040, kWhite)) << "pixel " << i;
    if (coverage == 255) ++solid;
    if (coverage > 0 && coverage < 255) ++partial;
    const uint32_t alpha = (0x80 * coverage + 127) / 255;
    ASSERT_EQ(half->pixels[i], canvas::MixPixel((alpha << 24) | 0x000040, kWhite))
        << "pixel " << i << " (coverage " << coverage << ")";
  }
  EXPECT_GT(solid, 100) << "fully covered pixels are exactly the font colour";
  EXPECT_GT(partial, 20) << "edges are anti-aliased";
}

TEST(Text, LineFeedStartsTheNextLineAtXOneCellLower) {
  ASSERT_EQ(MakeFont(11, kAzukiSjis, 80, kDarkBlue, 50, 0), 0);
  SlotInfo info;
  ASSERT_TRUE(DescribeSlot(11, info));
  const int line = info.lineHeight;
  EXPECT_EQ(line, 80);
  auto one = WhiteFrame();
  auto two = WhiteFrame();
  Draw(*one, 11, 16, 16, "12");
  Draw(*two, 11, 16, 16, "12\n12");
  // Each line stays within its cell: the first line's rows are those of the
  // one line alone, and the next cell holds the same line again.
  EXPECT_TRUE(SameRegion(*one, 0, 0, *two, 0, 0, kFrameWidth, 16 + line, "text-line1"));
  EXPECT_TRUE(SameRegion(*one, 0, 16, *two, 0, 16 + line, kFrameWidth, line, "text-line2"));
}

TEST(Text, AbsentFaceFallsBackToTheRoundedFaceOfThePicturesWithTheGamesGlyphs) {
  ASSERT_EQ(MakeFont(12, kAzukiSjis, 50, kDarkBlue, 50, 0), 0);
  SlotInfo info;
  ASSERT_TRUE(DescribeSlot(12, info));
  EXPECT_TRUE(info.fallback);
  EXPECT_FALSE(info.installed);
  EXPECT_EQ(info.family, "MotoyaLMaru") << info.file;
  TestFace face(info.file);
  ASSERT_NE(face.face, nullptr);
  for (char32_t c : std::u32string(U"0123456789\u8CAB\u3042")) {
    EXPECT_NE(FT_Get_Char_Index(face.face, c), 0u) << "U+" << std::hex << uint32_t(c);
  }
  auto f = WhiteFrame();
  Draw(*f, 12, 90, 16, kKanSjis);
  const Ink ink = InkOf(*f);
  ASSERT_TRUE(ink.any());
  EXPECT_GE(ink.left, 90);
  EXPECT_GE(ink.top, 16);
  EXPECT_LE(ink.bottom, 16 + 49);
}

TEST(Text, InstalledFontWorksAfterItsFileIsTruncatedAndDeleted) {
  const std::string system = FallbackFile();
  ASSERT_FALSE(system.empty());
  TestFace original(system);
  ASSERT_NE(original.face, nullptr);
  const std::string family = original.face->family_name;
  const std::string renamed = std::string("Unibitetestfacename").substr(0, family.size());
  ASSERT_EQ(renamed.size(), family.size());

  TempDir dir;
  const std::string path = dir / "mine.ttf";
  WriteAll(path, RenamedCopy(ReadAll(system), family, renamed));
  testing::internal::CaptureStderr();
  platform::text::InstallFontFile(path.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  ASSERT_EQ(MakeFont(50, renamed.c_str(), 80, kDarkBlue, 50, 0), 0);
  SlotInfo info;
  ASSERT_TRUE(DescribeSlot(50, info));
  EXPECT_TRUE(info.installed);
  EXPECT_EQ(info.family, renamed);
  auto before = WhiteFrame();
  Draw(*before, 50, 16, 16, "0");

  // The face answers to its names in other languages too (the game's own
  // face is known by its Japanese name).
  TestFace copy(path);
  std::string localName;
  for (FT_UInt i = 0; i < FT_Get_Sfnt_Name_Count(copy.face); ++i) {
    FT_SfntName n;
    if (FT_Get_Sfnt_Name(copy.face, i, &n) != 0 || n.name_id != 1 || n.platform_id != 3) continue;
    std::u32string s;
    for (FT_UInt k = 0; k + 1 < n.string_len; k += 2)
      s += char32_t((n.string[k] << 8) | n.string[k + 1]);
    for (char32_t c : s) {
      if (c >= 0x3040 && c < 0x3100) localName = ToUtf8(s);  // has kana
    }
  }

  // Truncate, then delete: the face was read into memory and stays usable.
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  ASSERT_EQ(MakeFont(51, renamed.c_str(), 80, kDarkBlue, 50, 0), 0);
  ASSERT_TRUE(DescribeSlot(51, info));
  EXPECT_TRUE(info.installed);
  ASSERT_EQ(unlink(path.c_str()), 0);
  auto after = WhiteFrame();
  Draw(*after, 50, 16, 16, "0");
  EXPECT_TRUE(SameRegion(*before, 0, 0, *after, 0, 0, kFrameWidth, kFrameHeight, "text-installed"));
  after = WhiteFrame();
  Draw(*after, 51, 16, 16, "0");
  EXPECT_TRUE(
      SameRegion(*before, 0, 0, *after, 0, 0, kFrameWidth, kFrameHeight, "text-installed2"));

  if (localName.empty()) GTEST_SKIP() << "the face has no Japanese family name";
  const std::string sjis = Utf8ToSjis(localName);
  ASSERT_FALSE(sjis.empty());
  ASSERT_EQ(MakeFont(52, sjis.c_str(), 50, kDarkBlue, 50, 0), 0);
  ASSERT_TRUE(DescribeSlot(52, info));
  EXPECT_TRUE(info.installed) << "installed faces are looked up before the system's";
}

TEST(Text, BadFontFileGivesOneWarningLineAMissingOneNoneAndTheFallback) {
  TempDir dir;
  const std::string system = FallbackFile();
  ASSERT_FALSE(system.empty());
  std::vector<uint8_t> font = ReadAll(system);
  font.resize(std::min<size_t>(font.size(), 2000));
  WriteAll(dir / "cut.ttf", font);
  // A face whose cell is 2 units high: sized to any cell, its glyphs
  // would be hundreds of cells tall.
  std::vector<uint8_t> huge = ReadAll(system);
  const size_t os2 = TableSpan(huge, "OS/2").first;
  ASSERT_NE(os2, 0u);
  for (size_t at : {os2 + 74, os2 + 76}) {  // usWinAscent, usWinDescent
    huge[at] = 0;
    huge[at + 1] = 1;
  }
  WriteAll(dir / "huge.ttf", huge);
  WriteAll(dir / "garbage.ttf", std::vector<uint8_t>(5000, 0x5A));
  WriteAll(dir / "empty.ttf", {});
  // A 1 x 1 PNG under a font's name.
  WriteAll(dir / "picture.ttf",
           {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
            0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
            0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
            0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
            0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82});
  ASSERT_EQ(mkdir((dir / "folder.ttf").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "pipe.ttf").c_str(), 0644), 0);

  ASSERT_EQ(symlink("nowhere.ttf", (dir / "broken-link.ttf").c_str()), 0);
  for (const char* name : {"garbage.ttf", "empty.ttf", "cut.ttf", "picture.ttf", "folder.ttf",
                           "pipe.ttf", "broken-link.ttf"}) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    testing::internal::CaptureStderr();
    platform::text::InstallFontFile(path.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(path), std::string::npos) << err;
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  }
  // No file at all is how the game normally runs: nothing is said.
  testing::internal::CaptureStderr();
  platform::text::InstallFontFile((dir / "missing.ttf").c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The game goes on with the stand-in face.
  ASSERT_EQ(MakeFont(11, kAzukiSjis, 80, kDarkBlue, 50, 0), 0);
  SlotInfo info;
  ASSERT_TRUE(DescribeSlot(11, info));
  EXPECT_TRUE(info.fallback);
  auto f = WhiteFrame();
  Draw(*f, 11, 16, 16, "0");
  EXPECT_TRUE(InkOf(*f).any());
}

TEST(Text, SlotsOutOfRangeEmptySlotsAndFarPositionsDrawNothing) {
  EXPECT_EQ(MakeFont(-1, kAzukiSjis, 80, kDarkBlue, 50, 0), 1);
  EXPECT_EQ(MakeFont(256, kAzukiSjis, 80, kDarkBlue, 50, 0), 1);
  EXPECT_EQ(MakeFont(255, kAzukiSjis, 80, kDarkBlue, 50, 0), 0);
  auto f = WhiteFrame();
  Draw(*f, 254, 16, 16, "0");  // never made
  Draw(*f, -1, 16, 16, "0");
  Draw(*f, 256, 16, 16, "0");
  Draw(*f, 255, 1000, 16, "0");
  Draw(*f, 255, INT_MAX - 5, INT_MAX - 5, "00\n00");
  Draw(*f, 255, INT_MIN, INT_MIN, "00\n00");
  Draw(*f, 255, -100000, 16, std::string(1023, '8').c_str());
  Draw(*f, 255, 16, 16, "");
  EXPECT_FALSE(InkOf(*f).any());
  // Invalid Shift_JIS draws what it can and does not crash.
  Draw(*f, 255, 16, 16, "\x81");
  Draw(*f, 255, 16, 100,
       "\xff\xfe"
       "0");
  EXPECT_TRUE(InkOf(*f).any());
}

TEST(Text, WeightAndItalicAreHonoured) {
  ASSERT_EQ(MakeFont(60, kAzukiSjis, 80, kDarkBlue, 400, 0), 0);
  ASSERT_EQ(MakeFont(61, kAzukiSjis, 80, kDarkBlue, 700, 0), 0);
  ASSERT_EQ(MakeFont(62, kAzukiSjis, 80, kDarkBlue, 400, 1), 0);
  SlotInfo regular, bold, italic;
  ASSERT_TRUE(DescribeSlot(60, regular));
  ASSERT_TRUE(DescribeSlot(61, bold));
  ASSERT_TRUE(DescribeSlot(62, italic));
  EXPECT_FALSE(regular.syntheticBold);
  EXPECT_TRUE(bold.syntheticBold || bold.family != regular.family);
  EXPECT_TRUE(italic.syntheticItalic || italic.family != regular.family);
  auto darkness = [](int slot) {
    auto f = WhiteFrame();
    Draw(*f, slot, 16, 16, "0");
    long sum = 0;
    for (uint32_t p : f->pixels) sum += 255 - ((p >> 16) & 0xFF);
    return std::make_pair(sum, InkOf(*f));
  };
  const auto [r, rInk] = darkness(60);
  const auto [b, bInk] = darkness(61);
  const auto [i, iInk] = darkness(62);
  EXPECT_GT(b, r * 11 / 10) << "bold has more ink";
  EXPECT_GT(iInk.right, rInk.right) << "italic leans right at the top";
}

}  // namespace
