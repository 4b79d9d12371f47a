// SPDX-License-Identifier: MIT
// PNG reading and writing with libpng.
//
// Reading never trusts the file: it is read into memory once through
// ReadAssetFile (no blocking open, regular files only, size capped), then
// decoded from that copy with libpng's full API and its limits set before
// anything large is allocated. The decoder converts, but never colour-
// corrects: no gamma, no colour profile, so the pixels are the file's own.
#include "platform/image_file.h"

#include <fcntl.h>
#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/asset_file.h"
#include "platform/file_write.h"

namespace platform {

namespace {

static_assert(std::endian::native == std::endian::little,
              "rows are decoded as B,G,R,A bytes straight into ARGB words");

// The decoder's state, shared with libpng's callbacks. Plain data only: a
// libpng error longjmps out of the decoding function, skipping destructors
// of anything that function constructed.
struct Source {
  std::vector<uint32_t>* pixels;  // owned by the caller
  png_uint_32 width;
  png_uint_32 height;
  bool interlaced;
  char error[256];
  char warning[160];  // the first warning, which says what IHDR got wrong
};

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  Source* source = static_cast<Source*>(png_get_error_ptr(png));
  std::snprintf(source->error, sizeof source->error, "%s", message);
  png_longjmp(png, 1);
}

// Warnings (a damaged ancillary chunk, say) never stop the decoding. The
// first is kept: libpng names a bad header's fault only in a warning.
void OnWarning(png_structp png, png_const_charp message) {
  Source* source = static_cast<Source*>(png_get_error_ptr(png));
  if (source->warning[0] == '\0') {
    std::snprintf(source->warning, sizeof source->warning, "%s", message);
  }
}

// Asks the kernel to map the whole of a large allocation in one call. A
// picture's pixels are memory the process has never touched; touched page
// by page, each page is a fault of its own, which at start-up, with some
// 28 MiB of pictures, costs nearly twice as much as mapping them all at
// once (docs/performance.md). Nothing is written: the pixels stay as they
// are, and a kernel without the call just says no.
void MapAtOnce(void* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  constexpr size_t kPage = 4096, kWorthIt = size_t{1} << 20;
  if (bytes < kWorthIt) return;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kPage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

// The header is in: choose the conversions and make room for the pixels.
void OnInfo(png_structp png, png_infop info) {
  Source* source = static_cast<Source*>(png_get_progressive_ptr(png));
  int bitDepth = 0, colourType = 0, interlace = 0;
  png_uint_32 width = 0, height = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
  if (static_cast<uint64_t>(width) * height > kMaxImagePixels) {
    png_error(png, "image has too many pixels");
  }

  // Everything becomes 8-bit R, G, B, A (stored B, G, R, A) without any
  // colour correction: libpng applies gamma only when asked to, and we
  // never ask. 16-bit samples are scaled by round(v * 255 / 65535), which
  // is never an exact half, i.e. (v * 255 + 32767) / 65535.
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (hasTrns) png_set_tRNS_to_alpha(png);
  if (bitDepth == 16) png_set_scale_16(png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTrns) {
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) {
    png_error(png, "unexpected row layout");
  }
  source->width = width;
  source->height = height;
  source->interlaced = interlace != PNG_INTERLACE_NONE;
  try {
    const size_t count = static_cast<size_t>(width) * height;
    source->pixels->reserve(count);
    MapAtOnce(source->pixels->data(), count * sizeof(uint32_t));
    source->pixels->assign(count, 0);
  } catch (const std::bad_alloc&) {
    png_error(png, "out of memory");  // no exception may cross libpng
  }
}

// One row of one pass is decoded: merge it into the picture.
void OnRow(png_structp png, png_bytep row, png_uint_32 y, int /*pass*/) {
  Source* source = static_cast<Source*>(png_get_progressive_ptr(png));
  if (row == nullptr || y >= source->height) return;
  png_progressive_combine_row(
      png,
      reinterpret_cast<png_bytep>(source->pixels->data() + static_cast<size_t>(y) * source->width),
      row);
}

// Every row of the last pass is in. Whatever follows (more stream, text,
// the end chunk) is not needed and is not read.
bool Complete(png_structp png, const Source& source) {
  if (source.pixels->empty()) return false;
  if (source.interlaced) return png_get_current_pass_number(png) >= 7;
  return png_get_current_row_number(png) >= source.height;
}

// Decodes the PNG in `data` into source.pixels. Returns true on success; on
// failure source.error holds the reason. The caller owns the pixels, so a
// longjmp out of here loses nothing.
//
// libpng's push (progressive) reader is used rather than its pull reader:
// after the last row, the pull reader inflates whatever stream is left,
// which for a hostile file can be gigabytes of zeros. The push reader
// stops at the first byte past the image, and we stop feeding it there.
bool Decode(png_structp png, png_infop info, Source& source, const uint8_t* data, size_t size) {
  if (setjmp(png_jmpbuf(png))) return false;

  png_set_progressive_read_fn(png, &source, OnInfo, OnRow, nullptr);
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  // Ancillary chunks are bounded in number and size: a chunk that declares
  // gigabytes is refused before libpng allocates for it.
  png_set_chunk_cache_max(png, 128);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  // Chunks whose content we never use are skipped unread (only their CRC
  // is checked), so a hostile text or profile chunk costs nothing.
  static const png_byte kIgnored[] = {
      'i', 'C', 'C', 'P', '\0', 'i', 'T', 'X', 't', '\0', 's', 'P', 'L', 'T', '\0',
      't', 'E', 'X', 't', '\0', 'z', 'T', 'X', 't', '\0', 'e', 'X', 'I', 'f', '\0',
      't', 'I', 'M', 'E', '\0', 'h', 'I', 'S', 'T', '\0', 'p', 'C', 'A', 'L', '\0',
      's', 'C', 'A', 'L', '\0', 'o', 'F', 'F', 's', '\0', 'p', 'H', 'Y', 's', '\0'};
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnored,
                              static_cast<int>(sizeof kIgnored / 5));

  // Fed in slices, so that nothing past the image is even looked at.
  constexpr size_t kSlice = 64 * 1024;
  for (size_t offset = 0; offset < size && !Complete(png, source); offset += kSlice) {
    const size_t n = size - offset < kSlice ? size - offset : kSlice;
    png_process_data(png, info, const_cast<png_bytep>(data + offset), n);
  }
  if (!Complete(png, source)) {
    // libpng may have said more in a warning (a damaged stream, say).
    std::snprintf(source.error, sizeof source.error, "%s%s%s%s",
                  source.pixels->empty() ? "file ends before the image data"
                                         : "image data is incomplete or damaged",
                  source.warning[0] != '\0' ? " (" : "", source.warning,
                  source.warning[0] != '\0' ? ")" : "");
    return false;
  }
  return true;
}

}  // namespace

namespace {

// DecodePng without its guard against running out of memory.
bool DecodeWhole(const uint8_t* data, size_t size, canvas::Image& out, std::string& why,
                 uint64_t maxPixelBytes) {
  out = canvas::Image();
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) {
    why = size == 0 ? "file is empty" : "not a PNG file";
    return false;
  }
  // The size is checked here, straight from the header, so that the reason
  // a player reads is plain; libpng's own limits stay set as a second guard.
  if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
    const auto be32 = [](const uint8_t* p) {
      return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    };
    const uint32_t width = be32(data + 16), height = be32(data + 20);
    if (width > kMaxImageSide || height > kMaxImageSide ||
        uint64_t{width} * height > kMaxImagePixels) {
      why = "image of " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels is too large (at most " + std::to_string(kMaxImageSide) + " wide and high, " +
            std::to_string(kMaxImagePixels) + " pixels)";
      return false;
    }
    if (uint64_t{width} * height * 4 > maxPixelBytes) {
      const auto mib = [](uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; };
      why = "image of " + std::to_string(width) + " x " + std::to_string(height) +
            " pixels needs " + mib(uint64_t{width} * height * 4) + ", more than the " +
            mib(maxPixelBytes) + " left of the " + mib(kMaxHeldImageBytes) +
            " that all pictures may take together";
      return false;
    }
  }
  std::vector<uint32_t> pixels;
  Source source{&pixels, 0, 0, false, {}, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, OnError, OnWarning);
  if (png == nullptr) {
    why = "cannot start the PNG decoder";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    why = "cannot start the PNG decoder";
    return false;
  }
  const bool ok = Decode(png, info, source, data, size);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    why = source.error[0] != '\0' ? source.error : "corrupt PNG file";
    if (why == "Invalid IHDR data" && source.warning[0] != '\0') {
      why += std::string(" (") + source.warning + ")";
    }
    return false;
  }
  out.width = static_cast<int32_t>(source.width);
  out.height = static_cast<int32_t>(source.height);
  out.pixels = std::move(pixels);
  return true;
}

}  // namespace

// Running out of memory anywhere in here (the copy of the file, the pixels,
// a reason's text) refuses the picture rather than ending the program.
bool DecodePng(const uint8_t* data, size_t size, canvas::Image& out, std::string& why,
               uint64_t maxPixelBytes) {
  try {
    return DecodeWhole(data, size, out, why, maxPixelBytes);
  } catch (const std::bad_alloc&) {
    out = canvas::Image();
    why = "out of memory";
    return false;
  }
}

bool LoadImageFile(const char* path, canvas::Image& out, std::string& why, uint64_t maxPixelBytes) {
  out = canvas::Image();
  try {
    std::vector<uint8_t> bytes;
    if (!ReadGameFile(path, kMaxImageFileBytes, bytes, why)) {
      return false;
    }
    return DecodePng(bytes.data(), bytes.size(), out, why, maxPixelBytes);
  } catch (const std::bad_alloc&) {
    out = canvas::Image();
    why = "out of memory";
    return false;
  }
}

namespace {

// Where the encoder's bytes go: a descriptor of ours, filled through a
// buffer of our own so that every write and its error are seen here. Plain
// data, as in decoding: an error longjmps out of the encoding function.
struct Sink {
  int fd;
  int error;  // errno of the first failed write, 0 while all is well
  size_t used;
  unsigned char buffer[64 * 1024];
  char message[256];  // libpng's own reason, when it fails
};

bool Flush(Sink& sink) {
  if (sink.error == 0) sink.error = WriteAll(sink.fd, sink.buffer, sink.used);
  sink.used = 0;
  return sink.error == 0;
}

void OnWrite(png_structp png, png_bytep data, size_t length) {
  Sink* sink = static_cast<Sink*>(png_get_io_ptr(png));
  while (length > 0) {
    if (sink->used == sizeof sink->buffer && !Flush(*sink)) png_error(png, "write failed");
    const size_t n = std::min(length, sizeof sink->buffer - sink->used);
    std::memcpy(sink->buffer + sink->used, data, n);
    sink->used += n;
    data += n;
    length -= n;
  }
}

void OnFlush(png_structp /*png*/) {}  // the end of Encode flushes

[[noreturn]] void OnWriteError(png_structp png, png_const_charp message) {
  Sink* sink = static_cast<Sink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", message);
  png_longjmp(png, 1);
}

void OnWriteWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// Encodes the frame as 8-bit RGBA with an sRGB chunk, as libpng's simplified
// writer does, so that shots keep their bytes.
bool Encode(png_structp png, png_infop info, Sink& sink, const uint32_t* argb, int32_t width,
            int32_t height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &sink, OnWrite, OnFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  png_set_bgr(png);  // the words are B, G, R, A in memory
  const size_t stride = static_cast<size_t>(width);
  for (int32_t y = 0; y < height; ++y) {
    png_write_row(png, reinterpret_cast<png_const_bytep>(argb + static_cast<size_t>(y) * stride));
  }
  png_write_end(png, info);
  return Flush(sink);
}

}  // namespace

bool WritePng(const char* path, const uint32_t* argb, int32_t width, int32_t height,
              std::string& why) {
  // Everything that may run out of memory is had before the file is touched:
  // the encoder's buffer, and room for any reason.
  std::unique_ptr<Sink> sink;
  try {
    why.reserve(sizeof sink->message);
    sink.reset(new Sink());
  } catch (const std::bad_alloc&) {
    why = "out of memory";
    return false;
  }
  if (path == nullptr || *path == '\0') {
    why = "no path";
    return false;
  }
  if (argb == nullptr || width <= 0 || height <= 0 || width > int32_t{kMaxImageSide} ||
      height > int32_t{kMaxImageSide}) {
    why = "no picture to write";
    return false;
  }
  // Written whole under a temporary name and renamed over what `path`
  // names only then (ReplacingFile): a failed write leaves the old picture.
  // A device or a pipe is written in place; one nobody reads is an error.
  ReplacingFile file;
  try {
    const int opened = file.Open(path);
    if (opened != 0) {
      why = std::strerror(opened);  // no lock is asked for: an errno
      return false;
    }
  } catch (const std::bad_alloc&) {
    why = "out of memory";  // the file's names; nothing is left behind
    return false;
  }
  sink->fd = file.fd();
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, sink.get(), OnWriteError, OnWriteWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool ok = info != nullptr && Encode(png, info, *sink, argb, width, height);
  png_destroy_write_struct(&png, &info);
  if (ok) {
    why.clear();
  } else if (sink->error != 0) {
    why = std::strerror(sink->error);
  } else {
    why = sink->message[0] != '\0' ? sink->message : "cannot start the PNG encoder";
  }
  if (!ok) {
    file.Discard();
    return false;
  }
  const int committed = file.Commit();
  if (committed != 0) {
    why = std::strerror(committed);  // into the room reserved above
    ok = false;
  }
  return ok;
}

}  // namespace platform
