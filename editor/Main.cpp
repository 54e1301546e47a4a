// The entry point: the whole run is the life of one IconEditor.
#include "IconEditor.h"
#include "Platform.h"

int main(int argc, char** argv) {
  platform::StartBackend(argc, argv);
  IconEditor editor;
  return 0;
}
