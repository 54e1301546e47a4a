// A BMP file of arbitrary bytes: the reader either refuses it with a message
// or gives an image whose parts agree; a decoded image goes on through the
// sheet import, which may refuse it but never crashes.
#include "BmpFiles.h"
#include "DecodedPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dvxtool::SetNotesShown(false);
  png::PngImage image;
  std::string error;
  if (!dvxtool::DecodeBmp(data, size, "in.bmp", &image, &error, fuzzing::kMaxPicturePixels)) {
    fuzzing::Require(error.rfind("in.bmp: ", 0) == 0, "a refusal does not name the file");
    return 0;
  }
  fuzzing::CheckDecodedPicture(image, size, "in.bmp");
  return 0;
}
