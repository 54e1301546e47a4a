// An icon or cursor file of arbitrary bytes: the directory and each page
// either are refused with a message or give an image whose parts agree and
// whose size the directory lists; a decoded page goes on through the sheet
// import, which may refuse it but never crashes.
#include "DecodedPicture.h"
#include "WindowsIcons.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dvxtool::SetNotesShown(false);
  std::vector<dvxtool::IconPageEntry> pages;
  std::string error;
  if (!dvxtool::ReadIconDirectory(data, size, "in.ico", &pages, &error)) {
    fuzzing::Require(error.rfind("in.ico: ", 0) == 0, "a refusal does not name the file");
    return 0;
  }
  fuzzing::Require(!pages.empty(), "a directory of no pages");
  // The first few pages, so that a directory of thousands stays fast.
  for (size_t p = 0; p < pages.size() && p < 4; ++p) {
    fuzzing::Require(pages[p].offset <= size && pages[p].bytes <= size - pages[p].offset, "a page past the file");
    png::PngImage image;
    if (!dvxtool::DecodeIconPage(data, pages, static_cast<int>(p), "in.ico", &image, &error,
                                 fuzzing::kMaxPicturePixels)) {
      fuzzing::Require(error.rfind("in.ico page ", 0) == 0, "a refusal does not name the file and page");
      continue;
    }
    fuzzing::Require(image.width == pages[p].width && image.height == pages[p].height, "a page of another size");
    fuzzing::CheckDecodedPicture(image, size, "in.ico");
  }
  return 0;
}
