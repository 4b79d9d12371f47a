// SPDX-License-Identifier: MIT
// Reading submitted recordings (submission.h).
#include "board/submission.h"

#include <openssl/evp.h>

#include <cctype>
#include <cstdio>
#include <vector>

#include "host/key_script.h"

namespace board {

namespace {

constexpr const char* kSource = "the recording";

// The fields of one line of a recording that the reader has accepted:
// split at spaces, tabs and a carriage return, the comment dropped.
void Fields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  const size_t hash = line.find('#');
  if (hash != std::string_view::npos) line = line.substr(0, hash);
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
}

// A frame number as the reader takes it: decimal, or hex after 0x. The
// reader has checked it, so only the value is wanted here.
int64_t FrameNumber(std::string_view word) {
  int base = 10;
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    base = 16;
    word.remove_prefix(2);
  }
  int64_t value = 0;
  for (char c : word) {
    const int digit = std::isdigit(static_cast<unsigned char>(c))
                          ? c - '0'
                          : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    value = value * base + digit;
  }
  return value;
}

// A key line ("F KEY down", "F KEY up") or an unreadable frame ("F
// unreadable"), as opposed to the version, seed, check and end lines.
bool IsKeyLine(const std::vector<std::string_view>& fields) {
  if (fields.size() == 2) return fields[1] == "unreadable";
  return fields.size() == 3 && fields[1] != "check";
}

// A scan code as the reader takes it: a key's name in any case, or a
// number in decimal or hex.
int32_t KeyCode(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int32_t code = 0; code < kKeyCodeCount; ++code) {
    const char* name = host::KeyName(code);
    if (name != nullptr && lower == name) return code;
  }
  return static_cast<int32_t>(FrameNumber(word));
}

// One accepted line in the one spelling the recorder writes: numbers in
// decimal, keys by their names or as 0x and two hex digits, checksums in
// lower case.
std::string PlainLine(const std::vector<std::string_view>& fields, uint32_t seed) {
  if (fields[0] == host::kRecordingMagic) {
    return std::string(host::kRecordingMagic) + " " + std::to_string(host::kRecordingVersion) +
           "\n";
  }
  if (fields[0] == "seed") return "seed " + std::to_string(seed) + "\n";
  std::string line = std::to_string(FrameNumber(fields[0]));
  if (fields.size() == 3 && fields[1] == "check") {
    line += " check ";
    for (char c : fields[2]) line += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  } else if (fields.size() == 3) {
    const int32_t code = KeyCode(fields[1]);
    const char* name = host::KeyName(code);
    char hex[8];
    if (name == nullptr) {
      std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned>(code));
      name = hex;
    }
    line += std::string(" ") + name + " " + std::string(fields[2]);
  } else {
    line += " " + std::string(fields[1]);
  }
  return line + "\n";
}

// The reader names its lines "SOURCE:N: ..."; a sentence reads better.
std::string Sentence(const std::string& error) {
  const std::string prefix = std::string(kSource) + ":";
  if (error.rfind(prefix, 0) != 0) return error;
  size_t i = prefix.size();
  while (i < error.size() && std::isdigit(static_cast<unsigned char>(error[i]))) ++i;
  if (i == prefix.size() || error.compare(i, 2, ": ") != 0) return error;
  return std::string(kSource) + ", line " + error.substr(prefix.size(), i - prefix.size()) + ": " +
         error.substr(i + 2);
}

}  // namespace

bool ReadSubmission(std::string_view body, int64_t maxFrames, Submission& submission, Fault& fault,
                    std::string& error) {
  fault = Fault::kMalformed;
  if (body.empty()) {
    error = "the recording is empty";
    return false;
  }
  if (body.size() > kMaxRecordingBytes) {
    fault = Fault::kTooLarge;
    error = "the recording is larger than " + std::to_string(kMaxRecordingBytes >> 20) + " MiB";
    return false;
  }
  host::KeyScript script;
  if (!script.Parse(std::string(body), kSource, error, true)) {
    error = Sentence(error);
    return false;
  }
  // The replay tool plays a recording cut short up to its cut; the board
  // takes only whole recordings, as the recorder finishes them.
  if (!script.cut().empty()) {
    error = Sentence(script.cut() + "; the board takes only complete recordings");
    return false;
  }
  if (script.lastFrame() < 1) {
    error = "the recording holds no frame";
    return false;
  }
  if (script.lastFrame() > maxFrames) {
    fault = Fault::kTooLong;
    error = "the recording is " + std::to_string(script.lastFrame()) +
            " frames long; the board takes up to " + std::to_string(maxFrames) + " frames";
    return false;
  }

  std::string plain;
  plain.reserve(body.size());
  std::vector<std::string_view> fields;
  int64_t frame = -1, keyLines = 0;
  size_t pos = 0;
  for (int lineNumber = 1; pos < body.size(); ++lineNumber) {
    size_t eol = body.find('\n', pos);
    if (eol == std::string_view::npos) eol = body.size();
    Fields(body.substr(pos, eol - pos), fields);
    pos = eol + 1;
    if (fields.empty()) continue;
    plain += PlainLine(fields, script.seed());
    if (!IsKeyLine(fields)) continue;
    const int64_t at = FrameNumber(fields[0]);
    keyLines = at == frame ? keyLines + 1 : 1;
    frame = at;
    if (keyLines > kMaxKeyLinesPerFrame) {
      error = std::string(kSource) + ", line " + std::to_string(lineNumber) + ": frame " +
              std::to_string(frame) + " has more than " + std::to_string(kMaxKeyLinesPerFrame) +
              " key lines (a frame sees each key change at most once)";
      return false;
    }
  }
  submission.plain = std::move(plain);
  submission.seed = script.seed();
  submission.lastFrame = script.lastFrame();
  return true;
}

std::string RoundKey(const Submission& submission, int64_t endFrame) {
  std::string round = "seed " + std::to_string(submission.seed) + "\n";
  std::vector<std::string_view> fields;
  const std::string_view plain = submission.plain;
  size_t pos = 0;
  while (pos < plain.size()) {
    size_t eol = plain.find('\n', pos);
    if (eol == std::string_view::npos) eol = plain.size();
    const std::string_view line = plain.substr(pos, eol - pos);
    pos = eol + 1;
    Fields(line, fields);
    if (IsKeyLine(fields) && FrameNumber(fields[0]) <= endFrame) {
      round += line;
      round += '\n';
    }
  }
  round += std::to_string(endFrame) + " end\n";
  return Sha256Hex(round);
}

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  std::string hex;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    return hex;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  for (unsigned int i = 0; i < size; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

}  // namespace board
