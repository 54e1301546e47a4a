#include "PngFiles.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Files.h"

namespace png {

bool WriteIndexedPng(const std::string& path, int width, int height, const uint8_t* pixels,
                     const uint8_t* palette768, std::string* error, const PngText& text,
                     bool transparentZero) {
  std::vector<uint8_t> bytes = EncodeIndexedPng(width, height, pixels, palette768, text, transparentZero);
  platform::FileReplacement out;
  // An empty encoding counts as a failure and short-circuits before Begin, so the target is not
  // touched.
  if (bytes.empty() || !out.Begin(path) || !out.Write(bytes.data(), bytes.size()) ||
      !out.Commit()) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

bool ReadPng(const std::string& path, PngImage* image, std::string* error, size_t maxPixels) {
  const char* problem = nullptr;
  FILE* file = platform::OpenRegularFile(path, &problem);
  if (file == nullptr) {
    if (error) *error = path + ": " + problem;
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t got;
  // No PNG of an image within the pixel limit needs more than a few times
  // its raw size; a larger file is refused before it fills memory.
  const size_t maxFile = 4 * maxPixels * 4 + (size_t{16} << 20);
  // The signature is checked before anything past it is read, and a file
  // whose size is already too large is not read at all.
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  struct stat info;
  bool tooLong = fstat(fileno(file), &info) == 0 && static_cast<uint64_t>(info.st_size) > maxFile;
  uint8_t head[sizeof kSignature];
  const size_t headBytes = tooLong ? 0 : std::fread(head, 1, sizeof head, file);
  if (!tooLong && std::ferror(file) == 0 &&
      (headBytes < sizeof head || std::memcmp(head, kSignature, sizeof head) != 0)) {
    std::fclose(file);
    if (error) *error = path + ": not a PNG image";
    return false;
  }
  bytes.insert(bytes.end(), head, head + headBytes);
  while (!tooLong && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
    tooLong = bytes.size() > maxFile;
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || tooLong) {
    if (error) *error = path + (failed ? ": cannot be read" : ": too large for a PNG image dorvex reads");
    return false;
  }
  return DecodePng(bytes.data(), bytes.size(), path, image, error, maxPixels);
}

}  // namespace png
