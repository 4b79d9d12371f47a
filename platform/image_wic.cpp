// SPDX-License-Identifier: MIT
// Reading and writing the game's PNG files on Windows (image_file.h).
//
// Reading: the file is read into memory once through ReadAssetFile (a
// regular file, its size capped), its header checked against the same
// limits as on Linux before anything large is allocated, then decoded by
// the Windows Imaging Component's PNG decoder into straight (not
// premultiplied) 8-bit RGBA. WIC leaves the pixels as the file has them: no
// gamma, no colour profile is applied unless asked for, and nothing here
// asks. 16-bit samples are taken in the decoder's own layout and scaled
// here as the Linux reader scales them, round(v * 255 / 65535). The
// critical chunks' check sums are held to, as libpng holds them.
//
// Writing: EncodePng writes the bytes libpng would (png_encode.h); the file
// is then written as the Linux writer writes it: what is there already is
// written in place, and only a file made here is removed again when
// writing fails.
#define INITGUID
#include <fcntl.h>
#include <io.h>
#include <wincodec.h>
#include <windows.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/asset_file.h"
#include "platform/file_write.h"
#include "platform/image_file.h"
#include "platform/png_encode.h"

namespace platform {

namespace {

// A COM interface pointer released when it goes out of scope.
template <typename T>
class Com {
 public:
  Com() = default;
  ~Com() {
    if (p_ != nullptr) p_->Release();
  }
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  T** Out() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

std::string Failure(const char* what, HRESULT result) {
  char text[96];
  std::snprintf(text, sizeof text, "%s (WIC error 0x%08lx)", what,
                static_cast<unsigned long>(result));
  return text;
}

// The imaging factory, made once. COM is started on the calling thread
// (the game's one thread) and stays up for the life of the process.
IWICImagingFactory* Factory(std::string& why) {
  static IWICImagingFactory* factory = nullptr;
  static HRESULT made = E_FAIL;
  if (factory == nullptr) {
    const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(started) && started != RPC_E_CHANGED_MODE) {
      why = Failure("cannot start COM for the image decoder", started);
      return nullptr;
    }
    made = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                            IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(made)) factory = nullptr;
  }
  if (factory == nullptr) why = Failure("cannot start the image decoder", made);
  return factory;
}

uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The checks that hold before WIC sees the file, in the Linux reader's
// words. Returns the bits per sample from the header (0 when unknown).
bool CheckHeader(const uint8_t* data, size_t size, uint64_t maxPixelBytes, int& bitDepth,
                 std::string& why) {
  static const uint8_t kSignature[] = {137, 80, 78, 71, 13, 10, 26, 10};
  bitDepth = 0;
  if (size < 8 || std::memcmp(data, kSignature, 8) != 0) {
    why = size == 0 ? "file is empty" : "not a PNG file";
    return false;
  }
  if (size < 33 || std::memcmp(data + 12, "IHDR", 4) != 0) {
    why = "file ends before the image data";
    return false;
  }
  const uint32_t width = Be32(data + 16), height = Be32(data + 20);
  if (width > kMaxImageSide || height > kMaxImageSide ||
      uint64_t{width} * height > kMaxImagePixels) {
    why = "image of " + std::to_string(width) + " x " + std::to_string(height) +
          " pixels is too large (at most " + std::to_string(kMaxImageSide) + " wide and high, " +
          std::to_string(kMaxImagePixels) + " pixels)";
    return false;
  }
  if (uint64_t{width} * height * 4 > maxPixelBytes) {
    const auto mib = [](uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; };
    why = "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels needs " +
          mib(uint64_t{width} * height * 4) + ", more than the " + mib(maxPixelBytes) +
          " left of the " + mib(kMaxHeldImageBytes) + " that all pictures may take together";
    return false;
  }
  if (width == 0 || height == 0) {
    why = "Invalid IHDR data";
    return false;
  }
  bitDepth = data[24];
  return true;
}

// The check sums of the critical chunks (the header, the palette, the image
// data and the end), which libpng holds a file to and WIC does not always:
// a damaged one is refused as on Linux. The walk stops at the end chunk, or
// where the file ends (the decoder then says what is missing).
bool CheckCriticalChunks(const uint8_t* data, size_t size, std::string& why) {
  size_t at = 8;
  while (size - at >= 12) {
    const uint32_t length = Be32(data + at);
    if (length > size - at - 12) return true;
    const uint8_t* type = data + at + 4;
    const bool critical = type[0] >= 'A' && type[0] <= 'Z';
    if (critical && crc32(0, type, length + 4) != Be32(data + at + 8 + length)) {
      why = std::string(reinterpret_cast<const char*>(type), 4) + ": CRC error";
      return false;
    }
    if (std::memcmp(type, "IEND", 4) == 0) return true;
    at += size_t{length} + 12;
  }
  return true;
}

// Straight 8-bit ARGB from 16-bit samples, scaled as the Linux reader
// scales them: round(v * 255 / 65535).
uint32_t Narrow(uint32_t v) { return (v * 255 + 32767) / 65535; }

// Reads a 16-bit frame in the decoder's own layout (WIC converts 16-bit
// samples only to some formats, and not everywhere) and narrows it here.
HRESULT CopyWide(IWICBitmapFrameDecode* frame, UINT width, UINT height,
                 std::vector<uint32_t>& pixels) {
  WICPixelFormatGUID format{};
  HRESULT hr = frame->GetPixelFormat(&format);
  if (FAILED(hr)) return hr;
  UINT channels = 0;
  if (IsEqualGUID(format, GUID_WICPixelFormat64bppRGBA)) channels = 4;
  if (IsEqualGUID(format, GUID_WICPixelFormat48bppRGB)) channels = 3;
  if (IsEqualGUID(format, GUID_WICPixelFormat16bppGray)) channels = 1;
  if (channels == 0) return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
  std::vector<uint16_t> samples(size_t{width} * height * channels);
  hr = frame->CopyPixels(nullptr, width * channels * 2, static_cast<UINT>(samples.size() * 2),
                         reinterpret_cast<BYTE*>(samples.data()));
  if (FAILED(hr)) return hr;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint16_t* p = &samples[i * channels];
    const uint32_t r = Narrow(p[0]);
    const uint32_t g = channels == 1 ? r : Narrow(p[1]);
    const uint32_t b = channels == 1 ? r : Narrow(p[2]);
    const uint32_t a = channels == 4 ? Narrow(p[3]) : 0xFF;
    pixels[i] = (a << 24) | (r << 16) | (g << 8) | b;
  }
  return S_OK;
}

bool DecodeWhole(const uint8_t* data, size_t size, canvas::Image& out, std::string& why,
                 uint64_t maxPixelBytes) {
  out = canvas::Image();
  int bitDepth = 0;
  if (!CheckHeader(data, size, maxPixelBytes, bitDepth, why)) return false;
  if (!CheckCriticalChunks(data, size, why)) return false;
  IWICImagingFactory* factory = Factory(why);
  if (factory == nullptr) return false;

  Com<IWICStream> stream;
  HRESULT hr = factory->CreateStream(stream.Out());
  if (SUCCEEDED(hr)) {
    hr = stream->InitializeFromMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size));
  }
  if (FAILED(hr)) {
    why = Failure("cannot hand the file to the image decoder", hr);
    return false;
  }
  // The PNG decoder and no other: a file that only claims to be a PNG is
  // never taken for a picture of another kind.
  Com<IWICBitmapDecoder> decoder;
  hr = factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, decoder.Out());
  if (SUCCEEDED(hr)) hr = decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand);
  Com<IWICBitmapFrameDecode> frame;
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, frame.Out());
  UINT width = 0, height = 0;
  if (SUCCEEDED(hr)) hr = frame->GetSize(&width, &height);
  if (FAILED(hr)) {
    why = Failure("corrupt PNG file", hr);
    return false;
  }
  if (uint64_t{width} * height > kMaxImagePixels || width == 0 || height == 0) {
    why = "image has too many pixels";
    return false;
  }

  std::vector<uint32_t> pixels(size_t{width} * height);
  if (bitDepth == 16) {
    hr = CopyWide(frame.get(), width, height, pixels);
  } else {
    Com<IWICFormatConverter> converter;
    hr = factory->CreateFormatConverter(converter.Out());
    if (SUCCEEDED(hr)) {
      hr = converter->Initialize(frame.get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                                 nullptr, 0.0, WICBitmapPaletteTypeCustom);
    }
    if (SUCCEEDED(hr)) {
      hr = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size() * 4),
                                 reinterpret_cast<BYTE*>(pixels.data()));
    }
    // R, G, B, A bytes become ARGB words.
    for (uint32_t& p : pixels) {
      p = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
    }
  }
  if (FAILED(hr)) {
    why = Failure("image data is incomplete or damaged", hr);
    return false;
  }
  out.width = static_cast<int32_t>(width);
  out.height = static_cast<int32_t>(height);
  out.pixels = std::move(pixels);
  return true;
}

}  // namespace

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
    if (!ReadAssetFile(ResolveAssetPath(path).c_str(), kMaxImageFileBytes, bytes, why)) {
      return false;
    }
    return DecodePng(bytes.data(), bytes.size(), out, why, maxPixelBytes);
  } catch (const std::bad_alloc&) {
    out = canvas::Image();
    why = "out of memory";
    return false;
  }
}

bool WritePng(const char* path, const uint32_t* argb, int32_t width, int32_t height,
              std::string& why) {
  if (path == nullptr || *path == '\0') {
    why = "no path";
    return false;
  }
  if (argb == nullptr || width <= 0 || height <= 0 || width > int32_t{kMaxImageSide} ||
      height > int32_t{kMaxImageSide}) {
    why = "no picture to write";
    return false;
  }
  // Encoded first, so that running out of memory leaves the file alone.
  std::vector<uint8_t> png;
  if (!EncodePng(argb, width, height, png, why)) return false;
  // Written whole under a temporary name and moved over what `path` names
  // only then (ReplacingFile): a failed write leaves the old picture.
  ReplacingFile file;
  const int opened = file.Open(path);
  if (opened != 0) {
    why = std::strerror(opened);  // no lock is asked for: an errno
    return false;
  }
  const int error = WriteAll(file.fd(), png.data(), png.size());
  if (error != 0) {
    why = std::strerror(error);
    file.Discard();
    return false;
  }
  const int committed = file.Commit();
  if (committed != 0) {
    why = std::strerror(committed);
    return false;
  }
  why.clear();
  return true;
}

}  // namespace platform
