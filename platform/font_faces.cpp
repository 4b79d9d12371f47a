// SPDX-License-Identifier: MIT
// The installed-face registry and the fontconfig search behind font slots:
// where faces are looked for and in what order. What a face must pass to be
// taken is font_vetting.cpp's.
#include "platform/font_faces.h"

#include <fontconfig/fontconfig.h>
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <new>
#include <system_error>
#include <utility>

#include "platform/asset_file.h"
#include "platform/font_vetting.h"
#include "platform/sjis.h"

namespace platform::fonts {

namespace {

// One face accepted by InstallFile.
struct Installed {
  FileBytes bytes;
  FT_Long index = 0;
  std::string file;
  std::string family;
  std::vector<std::u32string> names;  // folded for comparison
  bool bold = false;
  bool italic = false;
};

// Everything this module keeps for the process. Reached through a pointer
// that is never freed: faces of font slots may outlive any static object.
struct Registry {
  std::vector<Installed> installed;
  // Whether each face of the files fontconfig pointed at passed the check
  // (keyed by file and face index).
  std::map<std::pair<std::string, int>, bool> systemFaceUsable;
  bool fontconfigReady = false;
  bool fontconfigTried = false;
  // fontconfig's set-up started beside the pictures' decoding (StartSearch).
  std::future<bool> fontconfigStarting;
  bool endAtExit = false;  // EndFontconfig is registered with atexit
};

Registry& FontRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// FreeType's own error strings are compiled out of most builds.
std::string ErrorText(FT_Error error) {
  if (const char* s = FT_Error_String(error)) return s;
  switch (error) {
    case FT_Err_Unknown_File_Format: return "not a font file, or a damaged one";
    case FT_Err_Invalid_File_Format: return "not a valid font file";
    case FT_Err_Invalid_Stream_Operation:
    case FT_Err_Invalid_Stream_Seek:
    case FT_Err_Invalid_Stream_Skip:
    case FT_Err_Invalid_Stream_Read:
    case FT_Err_Invalid_Frame_Operation:
    case FT_Err_Invalid_Frame_Read: return "the file is cut short";
    case FT_Err_Table_Missing:
    case FT_Err_Invalid_Table:
    case FT_Err_Locations_Missing:
    case FT_Err_Name_Table_Missing:
    case FT_Err_CMap_Table_Missing:
    case FT_Err_Hmtx_Table_Missing:
    case FT_Err_Post_Table_Missing:
    case FT_Err_Horiz_Header_Missing: return "a font table is missing or broken";
    case FT_Err_Out_Of_Memory: return "out of memory";
    default: return "FreeType error " + std::to_string(error);
  }
}

std::u32string Fold(std::u32string s) {
  for (char32_t& c : s) {
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
  }
  return s;
}

std::u32string FromUtf16Be(const FT_Byte* p, FT_UInt len) {
  std::u32string out;
  for (FT_UInt i = 0; i + 1 < len; i += 2) {
    char32_t u = static_cast<char32_t>((p[i] << 8) | p[i + 1]);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < len) {
      const char32_t lo = static_cast<char32_t>((p[i + 2] << 8) | p[i + 3]);
      if (lo >= 0xDC00 && lo < 0xE000) {
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        i += 2;
      }
    }
    out.push_back(u);
  }
  return out;
}

std::u32string FromUtf8(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    char32_t u = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    ++i;
    for (; extra > 0 && i < s.size(); --extra, ++i) {
      u = (u << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    }
    out.push_back(u);
  }
  return out;
}

bool IsBold(FT_Face face) {
  if (face->style_flags & FT_STYLE_FLAG_BOLD) return true;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  return os2 != nullptr && os2->version != 0xFFFF && os2->usWeightClass >= 600;
}

bool IsItalic(FT_Face face) { return (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0; }

// Opens face `index` of the copy. nullptr (with `why`) when FreeType refuses.
std::unique_ptr<Face> OpenFace(const FileBytes& bytes, FT_Long index, std::string& why) {
  auto face = std::make_unique<Face>();
  face->bytes = bytes;
  const FT_Error error = FT_New_Memory_Face(Library(), bytes->data(),
                                            static_cast<FT_Long>(bytes->size()), index, &face->ft);
  if (error != 0) {
    face->ft = nullptr;
    why = ErrorText(error);
    return nullptr;
  }
  return face;
}

bool Matches(const std::vector<std::u32string>& names, const std::u32string& folded) {
  for (const auto& n : names) {
    if (n == folded) return true;
  }
  return false;
}

Choice Take(std::unique_ptr<Face> face, Origin origin, const std::string& file) {
  Choice c;
  c.origin = origin;
  c.file = file;
  c.family = face->ft->family_name != nullptr ? face->ft->family_name : "";
  c.boldStyle = IsBold(face->ft);
  c.italicStyle = IsItalic(face->ft);
  c.face = std::move(face);
  return c;
}

Choice FindInstalled(const std::u32string& folded, bool bold, bool italic) {
  const Installed* best = nullptr;
  int bestScore = 0;
  for (const Installed& f : FontRegistry().installed) {
    if (!Matches(f.names, folded)) continue;
    const int score = (f.bold != bold ? 2 : 0) + (f.italic != italic ? 1 : 0);
    if (best == nullptr || score < bestScore) {
      best = &f;
      bestScore = score;
    }
  }
  if (best == nullptr) return {};
  std::string why;
  auto face = OpenFace(best->bytes, best->index, why);
  if (face == nullptr) return {};
  FT_Select_Charmap(face->ft, FT_ENCODING_UNICODE);
  return Take(std::move(face), Origin::Installed, best->file);
}

// The largest fontconfig configuration file that FONTCONFIG_FILE may name.
constexpr off_t kMaxConfigBytes = 1 << 20;

// Why the configuration file at `path` cannot be handed to fontconfig, or
// empty when it can: it must be a regular file of sane size, since fontconfig
// reads whatever it is given to its end, and a device such as /dev/zero
// never ends.
std::string ConfigFileFault(const char* path) {
  struct stat st {};
  if (path == nullptr || stat(path, &st) != 0) return std::strerror(path ? errno : ENOENT);
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_size > kMaxConfigBytes) {
    return "file too large (" + std::to_string(st.st_size) + " bytes, at most " +
           std::to_string(kMaxConfigBytes) + ")";
  }
  return {};
}

// fontconfig's set-up. A FONTCONFIG_FILE that cannot be used is said once
// and passed over: the default configuration is loaded in its place.
bool InitFontconfig() {
  const char* named = std::getenv("FONTCONFIG_FILE");
  if (named == nullptr) return FcInit() == FcTrue;
  FcConfig* config = FcConfigCreate();
  if (config == nullptr) return false;
  std::string fault = "the name is empty";
  FcChar8* file = nullptr;
  if (*named != '\0') {
    // Resolved as fontconfig would (a relative name is looked for in its
    // configuration folders), but not read.
    file = FcConfigGetFilename(config, nullptr);
    fault = ConfigFileFault(reinterpret_cast<const char*>(file));
    FcStrFree(file);
  }
  if (fault.empty()) {
    FcConfigDestroy(config);
    return FcInit() == FcTrue;
  }
  std::fprintf(stderr,
               "unibite: cannot use FONTCONFIG_FILE \"%s\": %s; using the default font "
               "configuration\n",
               named, fault.c_str());
  file = FcConfigGetFilename(config, reinterpret_cast<const FcChar8*>("fonts.conf"));
  const bool ok = ConfigFileFault(reinterpret_cast<const char*>(file)).empty() &&
                  FcConfigParseAndLoad(config, file, FcTrue) == FcTrue &&
                  FcConfigBuildFonts(config) == FcTrue && FcConfigSetCurrent(config) == FcTrue;
  FcStrFree(file);
  FcConfigDestroy(config);  // the current configuration holds its own reference
  return ok;
}

// Hands fontconfig's caches back at exit, so leak checkers stay quiet. A
// set-up started early (StartSearch) that no search needed is finished
// here; one still running then (hung on a configuration file that never
// ends) is left to the exit instead of waited for.
void EndFontconfig() {
  Registry& r = FontRegistry();
  if (r.fontconfigStarting.valid()) {
    if (r.fontconfigStarting.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    r.fontconfigReady = r.fontconfigStarting.get();
  }
  if (r.fontconfigReady) FcFini();
}

void EndFontconfigAtExit() {
  Registry& r = FontRegistry();
  if (!r.endAtExit) r.endAtExit = std::atexit(EndFontconfig) == 0;
}

bool FontconfigReady() {
  Registry& r = FontRegistry();
  if (!r.fontconfigTried) {
    r.fontconfigTried = true;
    r.fontconfigReady =
        r.fontconfigStarting.valid() ? r.fontconfigStarting.get() : InitFontconfig();
    EndFontconfigAtExit();
    if (!r.fontconfigReady) std::fprintf(stderr, "unibite: fontconfig cannot be initialised\n");
  }
  return r.fontconfigReady;
}

// FreeType's reads of a system font file: pread at the offset asked for.
// A count of 0 is a seek, which answers 0 when it lands inside the file.
unsigned long ReadStream(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                         unsigned long count) {
  if (count == 0) return offset <= stream->size ? 0 : 1;
  const int fd = static_cast<int>(stream->descriptor.value);
  unsigned long done = 0;
  while (done < count) {
    const ssize_t r = pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // a file cut short since it was opened: FreeType refuses the rest
    done += static_cast<unsigned long>(r);
  }
  return done;
}

void CloseStream(FT_Stream stream) {
  if (stream->descriptor.value >= 0) close(static_cast<int>(stream->descriptor.value));
  stream->descriptor.value = -1;
}

// Opens face `index` of a file fontconfig named, read in parts through a
// descriptor of its own.
std::unique_ptr<Face> OpenSystemFace(const std::string& file, int index) {
  Registry& r = FontRegistry();
  const auto key = std::make_pair(file, index);
  const auto known = r.systemFaceUsable.find(key);
  if (known != r.systemFaceUsable.end() && !known->second) return nullptr;
  // Made before the file is opened: nothing that may run out of memory
  // comes between opening it and handing it to the face.
  auto face = std::make_unique<Face>();
  face->stream = std::make_unique<FT_StreamRec>();
  FT_Stream stream = face->stream.get();
  size_t size = 0;
  std::string why;
  const int fd = OpenAssetFile(file.c_str(), kMaxFontFileBytes, size, why);
  if (fd < 0) {
    r.systemFaceUsable[key] = false;
    return nullptr;
  }
  stream->size = static_cast<unsigned long>(size);
  stream->descriptor.value = fd;
  stream->read = ReadStream;
  stream->close = CloseStream;
  FT_Open_Args args{};
  args.flags = FT_OPEN_STREAM;
  args.stream = stream;
  if (FT_Open_Face(Library(), &args, index, &face->ft) != 0) {
    face->ft = nullptr;
    CloseStream(stream);  // FreeType closes it on most failures, not on all
    r.systemFaceUsable[key] = false;
    return nullptr;
  }
  if (known == r.systemFaceUsable.end()) {
    const bool usable = CheckFace(face->ft, why);
    r.systemFaceUsable[key] = usable;
    if (!usable) return nullptr;
  }
  FT_Select_Charmap(face->ft, FT_ENCODING_UNICODE);
  return face;
}

bool HasFamily(FcPattern* font, const std::string& utf8Folded) {
  FcChar8* s = nullptr;
  for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &s) == FcResultMatch; ++n) {
    if (Utf32ToUtf8(Fold(FromUtf8(reinterpret_cast<const char*>(s)))) == utf8Folded) return true;
  }
  for (int n = 0; FcPatternGetString(font, FC_FULLNAME, n, &s) == FcResultMatch; ++n) {
    if (Utf32ToUtf8(Fold(FromUtf8(reinterpret_cast<const char*>(s)))) == utf8Folded) return true;
  }
  return false;
}

// Whether fontconfig knows the font to have every character the game draws.
bool HasGameCharacters(FcPattern* font) {
  FcCharSet* set = nullptr;
  if (FcPatternGetCharSet(font, FC_CHARSET, 0, &set) != FcResultMatch) return false;
  for (char32_t c : kGameCharacters) {
    if (FcCharSetHasChar(set, c) != FcTrue) return false;
  }
  return true;
}

using FontSet = std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)>;

// fontconfig's fonts for Japanese text under the family `name` (UTF-8;
// empty: none) at that weight and slant, best first. Empty when it has none.
FontSet Sorted(const std::string& name, int32_t weight, bool italic) {
  // Held so that running out of memory on the way frees it too.
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> held(FcPatternCreate(), FcPatternDestroy);
  FcPattern* pattern = held.get();
  if (pattern == nullptr) return FontSet(nullptr, FcFontSetDestroy);
  if (!name.empty()) {
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  }
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  return FontSet(FcFontSort(nullptr, pattern, FcFalse, nullptr, &result), FcFontSetDestroy);
}

// The first font of `sorted` that `wanted` takes and that opens and passes
// the check, as a Choice of that origin; empty when none does.
template <typename Wanted>
Choice FirstUsable(const FontSet& sorted, Wanted wanted, Origin origin) {
  if (sorted == nullptr) return {};
  for (int i = 0; i < sorted->nfont; ++i) {
    FcPattern* font = sorted->fonts[i];
    if (!wanted(font)) continue;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    const std::string path = reinterpret_cast<const char*>(file);
    auto face = OpenSystemFace(path, index);
    if (face != nullptr) return Take(std::move(face), origin, path);
  }
  return {};
}

// The faces that stand in for one that is absent, in this order: the rounded
// face the game's pictures are lettered in, then a plain gothic.
constexpr const char* kStandIns[] = {"MotoyaLMaru", "IPAGothic"};

Choice FindSystem(const std::u32string& family, const std::u32string& folded, int32_t weight,
                  bool italic) {
  if (!FontconfigReady()) return {};
  const std::string name = Utf32ToUtf8(family);
  const std::string foldedName = Utf32ToUtf8(folded);
  const FontSet sorted = Sorted(name, weight, italic);
  // The named face itself.
  if (!foldedName.empty()) {
    Choice c = FirstUsable(
        sorted, [&](FcPattern* font) { return HasFamily(font, foldedName); }, Origin::System);
    if (c.face != nullptr) return c;
  }
  // In its place, a stand-in that has every character the game draws.
  for (const char* standIn : kStandIns) {
    const std::string foldedStandIn = Utf32ToUtf8(Fold(FromUtf8(standIn)));
    Choice c = FirstUsable(
        Sorted(standIn, weight, italic),
        [&](FcPattern* font) { return HasFamily(font, foldedStandIn) && HasGameCharacters(font); },
        Origin::Fallback);
    if (c.face != nullptr) return c;
  }
  // Else fontconfig's own choice for Japanese text with those characters,
  // and as a last resort any face that opens at all.
  Choice c = FirstUsable(sorted, HasGameCharacters, Origin::Fallback);
  if (c.face != nullptr) return c;
  return FirstUsable(
      sorted, [](FcPattern*) { return true; }, Origin::Fallback);
}

}  // namespace

Face::~Face() {
  if (ft != nullptr) FT_Done_Face(ft);
}

FT_Library Library() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) {
      std::fprintf(stderr, "unibite: FreeType cannot be initialised\n");
      return static_cast<FT_Library>(nullptr);
    }
    return lib;
  }();
  return library;
}

std::vector<std::u32string> FaceNames(FT_Face face) {
  std::vector<std::u32string> names;
  auto add = [&names](std::u32string n) {
    if (n.empty()) return;
    for (const auto& have : names) {
      if (have == n) return;
    }
    names.push_back(std::move(n));
  };
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  for (FT_UInt i = 0; i < count; ++i) {
    FT_SfntName name;
    if (FT_Get_Sfnt_Name(face, i, &name) != 0) continue;
    if (name.name_id != TT_NAME_ID_FONT_FAMILY && name.name_id != TT_NAME_ID_FULL_NAME &&
        name.name_id != TT_NAME_ID_TYPOGRAPHIC_FAMILY) {
      continue;
    }
    if (name.platform_id == TT_PLATFORM_APPLE_UNICODE ||
        (name.platform_id == TT_PLATFORM_MICROSOFT &&
         (name.encoding_id == TT_MS_ID_SYMBOL_CS || name.encoding_id == TT_MS_ID_UNICODE_CS ||
          name.encoding_id == TT_MS_ID_UCS_4))) {
      add(FromUtf16Be(name.string, name.string_len));
    } else if (name.platform_id == TT_PLATFORM_MACINTOSH &&
               (name.encoding_id == TT_MAC_ID_ROMAN || name.encoding_id == TT_MAC_ID_JAPANESE)) {
      // Mac Roman names are ASCII in practice; Mac Japanese is Shift_JIS.
      std::string bytes(reinterpret_cast<const char*>(name.string), name.string_len);
      if (name.encoding_id == TT_MAC_ID_JAPANESE) {
        add(SjisToUtf32(bytes.c_str()));
      } else {
        std::u32string ascii;
        bool plain = true;
        for (char byte : bytes) {
          const unsigned char c = static_cast<unsigned char>(byte);
          if (c >= 0x80 || c == 0) plain = false;
          ascii.push_back(c);
        }
        if (plain) add(ascii);
      }
    }
  }
  if (face->family_name != nullptr) add(FromUtf8(face->family_name));
  return names;
}

namespace {

int InstallFileUnguarded(const char* path, const char* shown) {
  auto data = std::make_shared<FontFile>();
  std::string why;
  bool missing = false;
  if (!ReadGameFile(path, kMaxFontFileBytes, data->copy, why, &missing)) {
    // No file at all is how the game normally runs: the player may add one.
    if (!missing) {
      std::fprintf(stderr, "unibite: cannot install font \"%s\": %s\n", shown, why.c_str());
    }
    return 0;
  }
  return InstallBytes(data, shown);
}

int InstallBytesUnguarded(const FileBytes& bytes, const char* shown) {
  if (Library() == nullptr || bytes == nullptr) return 0;
  if (bytes->empty()) {
    std::fprintf(stderr, "unibite: cannot install font \"%s\": the file is empty\n", shown);
    return 0;
  }
  std::string why;
  // Face -1 asks FreeType how many faces the file holds without opening one.
  FT_Face probe = nullptr;
  FT_Error error =
      FT_New_Memory_Face(Library(), bytes->data(), static_cast<FT_Long>(bytes->size()), -1, &probe);
  if (error != 0) {
    std::fprintf(stderr, "unibite: cannot install font \"%s\": %s\n", shown,
                 ErrorText(error).c_str());
    return 0;
  }
  // A collection names its face count in its header; keep a hostile one from
  // making us try millions of faces.
  const FT_Long faces = std::min<FT_Long>(probe->num_faces, 256);
  FT_Done_Face(probe);
  int accepted = 0;
  std::string firstWhy;
  for (FT_Long index = 0; index < faces; ++index) {
    auto face = OpenFace(bytes, index, why);
    if (face == nullptr || !CheckFace(face->ft, why) || !HasGameGlyphs(face->ft, why)) {
      if (firstWhy.empty()) firstWhy = why;
      continue;
    }
    Installed entry;
    entry.bytes = bytes;
    entry.index = index;
    entry.file = shown;
    entry.family = face->ft->family_name != nullptr ? face->ft->family_name : "";
    for (auto& n : FaceNames(face->ft)) entry.names.push_back(Fold(n));
    entry.bold = IsBold(face->ft);
    entry.italic = IsItalic(face->ft);
    FontRegistry().installed.push_back(std::move(entry));
    ++accepted;
  }
  if (accepted == 0) {
    std::fprintf(stderr, "unibite: cannot install font \"%s\": %s\n", shown,
                 firstWhy.empty() ? "it holds no faces" : firstWhy.c_str());
  }
  return accepted;
}

}  // namespace

// Running out of memory while installing gives the file's line and leaves
// the faces accepted before it.
int InstallFile(const char* path) {
  const char* shown = path != nullptr ? path : "(null)";
  try {
    return InstallFileUnguarded(path, shown);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "unibite: cannot install font \"%s\": out of memory\n", shown);
    return 0;
  }
}

int InstallBytes(const FileBytes& bytes, const char* name) {
  const char* shown = name != nullptr ? name : "(null)";
  try {
    return InstallBytesUnguarded(bytes, shown);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "unibite: cannot install font \"%s\": out of memory\n", shown);
    return 0;
  }
}

void StartSearch() {
  Registry& r = FontRegistry();
  if (r.fontconfigTried || r.fontconfigStarting.valid()) return;
  try {
    // InitFontconfig touches nothing of the registry: the thread and the
    // caller share only the future.
    r.fontconfigStarting = std::async(std::launch::async, InitFontconfig);
    EndFontconfigAtExit();
  } catch (const std::system_error&) {
    // No thread to be had: the first search sets fontconfig up itself.
  }
}

Choice Find(const std::u32string& family, int32_t weight, bool italic) {
  if (Library() == nullptr) return {};
  const std::u32string folded = Fold(family);
  const bool bold = weight >= 600;
  if (!folded.empty()) {
    Choice c = FindInstalled(folded, bold, italic);
    if (c.face != nullptr) return c;
  }
  return FindSystem(family, folded, weight, italic);
}

}  // namespace platform::fonts
