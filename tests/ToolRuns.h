// Helpers of the tool tests: dvxtool run in a folder, and PNG files as other
// programs write them.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "PngFiles.h"
#include "Replay.h"

namespace tool_runs {

using testing_support::BuildFolder;
using testing_support::Bytes;
using testing_support::DefaultRecord;
using testing_support::Folder;
using testing_support::IconSet;
using testing_support::SameBytes;

struct Result {
  int status;
  std::string output;
};

// Runs a program in `folder`, standard output and error together.
inline Result RunIn(const Folder& folder, std::vector<std::string> arguments) {
  testing_support::Program program;
  program.arguments = std::move(arguments);
  program.folder = folder.Path().string();
  program.errorsWithOutput = true;
  const testing_support::ProgramResult run = RunProgram(program);
  return {run.status, run.output};
}

// Runs dvxtool in `folder` with `words` (split at spaces) as its arguments,
// then `more`.
inline Result Tool(const Folder& folder, const std::string& words, const std::vector<std::string>& more = {}) {
  std::vector<std::string> arguments = {BuildFolder() + "/dvxtool"};
  std::istringstream split(words);
  for (std::string word; split >> word;) arguments.push_back(word);
  arguments.insert(arguments.end(), more.begin(), more.end());
  return RunIn(folder, arguments);
}

// Debian's Python 3 with Pillow, which reads the images other programs get
// from dvxtool; false (and one line saying so) when it is not installed.
inline const char* kPillowPython = "/usr/bin/python3";
inline bool HasPillow() {
  testing_support::Program probe;
  probe.arguments = {kPillowPython, "-c", "import PIL.Image"};
  probe.errorsWithOutput = true;
  const bool has = RunProgram(probe).status == 0;
  if (!has) std::printf("Pillow (python3-pil) is not installed: what it reads is not compared\n");
  return has;
}

// ---- PNG files as other programs write them ------------------------------------

inline std::vector<uint8_t> Chunk(const char* type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(12 + data.size());
  auto put32 = [&out](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  put32(0, static_cast<uint32_t>(data.size()));
  std::memcpy(&out[4], type, 4);
  if (!data.empty()) std::memcpy(&out[8], data.data(), data.size());
  put32(8 + data.size(), static_cast<uint32_t>(crc32(0, &out[4], static_cast<uInt>(4 + data.size()))));
  return out;
}

// A PNG built chunk by chunk. `rows` are the raw scanlines (without the
// filter byte); colour type and depth as in the IHDR.
struct PngFile {
  uint32_t width = 0, height = 0;
  int depth = 8, colourType = 2;
  std::vector<std::vector<uint8_t>> rows;
  std::vector<uint8_t> plte, trns;
  std::vector<std::pair<std::string, std::string>> text;

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    for (uint32_t v : {width, height}) {
      for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<uint8_t>(v >> shift));
    }
    ihdr.insert(ihdr.end(), {static_cast<uint8_t>(depth), static_cast<uint8_t>(colourType), 0, 0, 0});
    auto append = [&](const std::vector<uint8_t>& chunk) { out.insert(out.end(), chunk.begin(), chunk.end()); };
    append(Chunk("IHDR", ihdr));
    if (!plte.empty()) append(Chunk("PLTE", plte));
    if (!trns.empty()) append(Chunk("tRNS", trns));
    for (const auto& [key, value] : text) {
      std::vector<uint8_t> data(key.begin(), key.end());
      data.push_back(0);
      data.insert(data.end(), value.begin(), value.end());
      append(Chunk("tEXt", data));
    }
    std::vector<uint8_t> raw;
    for (const auto& row : rows) {
      raw.push_back(0);
      raw.insert(raw.end(), row.begin(), row.end());
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    append(Chunk("IDAT", packed));
    append(Chunk("IEND", {}));
    return out;
  }
};

struct RgbPixel {
  int x, y;
  uint32_t rgb;
};

// A white 8-bit RGB image with one pixel of another colour, as a paint
// program saves true-colour art.
inline void WriteRgbSheet(const std::filesystem::path& file, int width, int height, RgbPixel mark) {
  PngFile png;
  png.width = static_cast<uint32_t>(width);
  png.height = static_cast<uint32_t>(height);
  png.rows.assign(height, std::vector<uint8_t>(static_cast<size_t>(width) * 3, 255));
  uint8_t* pixel = &png.rows[mark.y][static_cast<size_t>(mark.x) * 3];
  pixel[0] = static_cast<uint8_t>(mark.rgb >> 16);
  pixel[1] = static_cast<uint8_t>(mark.rgb >> 8);
  pixel[2] = static_cast<uint8_t>(mark.rgb);
  const std::vector<uint8_t> bytes = png.Bytes();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

// 256 different colours, so that every index has a colour of its own, and
// the editor's grid (254, yellow) and cursor (255, dark red) stand out from
// each other and from colour 0 (blue).
inline std::vector<uint8_t> DistinctPalette() {
  std::vector<uint8_t> palette(768);
  for (int i = 0; i < 256; ++i) {
    palette[3 * i] = static_cast<uint8_t>(i % 64);
    palette[3 * i + 1] = static_cast<uint8_t>(i / 64 * 21);
    palette[3 * i + 2] = static_cast<uint8_t>(63 - i % 64);
  }
  palette[3 * 255] = 32, palette[3 * 255 + 1] = palette[3 * 255 + 2] = 0;
  return palette;
}

// A palette whose entries 3 and 7 are one colour, as are 0 and 200: what
// keeps every entry in its place gives every index back.
inline std::vector<uint8_t> RepeatingPalette() {
  std::vector<uint8_t> palette = DistinctPalette();
  for (int c = 0; c < 3; ++c) {
    palette[3 * 7 + c] = palette[3 * 3 + c];
    palette[3 * 200 + c] = palette[c];
  }
  return palette;
}

// A set whose pixels vary from pixel to pixel, so that no scale but its own
// makes blocks of one colour.
inline std::vector<uint8_t> BusySet(int count, int width, int height) {
  std::vector<uint8_t> set = IconSet(count, width, height);
  for (size_t i = 3; i < set.size(); ++i) set[i] = static_cast<uint8_t>((i * 37 + i / 7) % 251 + 1);
  return set;
}

// An edit in another program: pixel (x, y) set to palette entry `index`.
struct Edit {
  int x, y, index;
};

// A sheet exported by dvxtool as a paint program saves it again: the same
// pixels but for `edits`, the dorvex text chunks dropped unless `text` (or
// replaced by it when it is not empty), as RGB when `rgb`.
inline void Resave(const Folder& folder, const std::string& from, const std::string& to, bool rgb,
            const std::vector<Edit>& edits = {}, std::optional<png::PngText> text = std::nullopt) {
  png::PngImage sheet;
  std::string error;
  ASSERT_TRUE(png::ReadPng((folder / from).string(), &sheet, &error)) << error;
  for (const Edit& edit : edits) sheet.pixels[static_cast<size_t>(edit.y) * sheet.width + edit.x] = static_cast<uint8_t>(edit.index);
  PngFile file;
  file.width = static_cast<uint32_t>(sheet.width);
  file.height = static_cast<uint32_t>(sheet.height);
  file.colourType = rgb ? 2 : 3;
  if (!rgb) file.plte = sheet.palette;
  if (text) file.text = text->empty() ? sheet.text : *text;
  for (int y = 0; y < sheet.height; ++y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < sheet.width; ++x) {
      const uint8_t index = sheet.pixels[static_cast<size_t>(y) * sheet.width + x];
      if (rgb) {
        row.insert(row.end(), &sheet.palette[3 * index], &sheet.palette[3 * index] + 3);
      } else {
        row.push_back(index);
      }
    }
    file.rows.push_back(row);
  }
  folder.Write(to, file.Bytes());
}

// Colour 0 black, the grid (254) a mid grey and the cursor (255) white, the
// rest of every value.
inline std::vector<uint8_t> TestPalette() {
  std::vector<uint8_t> palette(768);
  for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i % 64);
  palette[0] = palette[1] = palette[2] = 0;
  palette[762] = palette[763] = palette[764] = 32;
  palette[765] = palette[766] = palette[767] = 63;
  return palette;
}

}  // namespace tool_runs
