// A PCX file of arbitrary bytes: the reader either refuses it with a message
// or gives an image whose parts agree; a decoded image goes on through the
// sheet import, which may refuse it but never crashes.
#include "PcxFiles.h"
#include "DecodedPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dvxtool::SetNotesShown(false);
  png::PngImage image;
  std::string error;
  if (!dvxtool::DecodePcx(data, size, "in.pcx", &image, &error, fuzzing::kMaxPicturePixels)) {
    fuzzing::Require(error.rfind("in.pcx: ", 0) == 0, "a refusal does not name the file");
    return 0;
  }
  fuzzing::CheckDecodedPicture(image, size, "in.pcx");
  return 0;
}
