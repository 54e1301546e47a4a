/* The same floor as bare-window, in plain Xlib with a MIT-SHM image and no
   toolkit: the least a program can do to show the editor's frame on X. It
   opens a WIDTH x HEIGHT window, shows frame A scaled by whole pixels and
   centred on black once the window is exposed, and waits for events; each
   key press shows the other frame, A or B, by drawing and sending only the
   box where they differ. SIGTERM ends it with status 0.

     bare-x-window WIDTH HEIGHT A.png B.png */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include "ExpectedFrame.h"

static Frame frames[2];
static uint32_t pixels[2][kFrameWidth * kFrameHeight];
static Display* display;
static Window window;
static GC gc;
static XShmSegmentInfo shm;
static XImage* image;

static void Stop(int signal) {
  (void)signal;
  _exit(0);
}

/* A shared-memory picture of the window's size, black, with frame `shown`. */
static void NewPicture(int width, int height, int shown) {
  if (image != NULL) {
    XShmDetach(display, &shm);
    XDestroyImage(image);
    shmdt(shm.shmaddr);
  }
  const int screen = DefaultScreen(display);
  image = XShmCreateImage(display, DefaultVisual(display, screen), (unsigned)DefaultDepth(display, screen), ZPixmap,
                          NULL, &shm, (unsigned)width, (unsigned)height);
  shm.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * image->height, IPC_CREAT | 0600);
  shm.shmaddr = image->data = shmat(shm.shmid, NULL, 0);
  shm.readOnly = False;
  XShmAttach(display, &shm);
  shmctl(shm.shmid, IPC_RMID, NULL);
  memset(image->data, 0, (size_t)image->bytes_per_line * image->height);
  const FrameBox all = {0, 0, kFrameWidth, kFrameHeight};
  ScaleInto((uint32_t*)image->data, image->bytes_per_line / 4, width, height, pixels[shown], all);
}

int main(int argc, char** argv) {
  if (argc != 5 || !ReadFrame(argv[3], &frames[0]) || !ReadFrame(argv[4], &frames[1])) return 2;
  int width = atoi(argv[1]), height = atoi(argv[2]);
  signal(SIGTERM, Stop);
  display = XOpenDisplay(NULL);
  if (display == NULL || !XShmQueryExtension(display) || DefaultDepth(display, DefaultScreen(display)) != 24) return 1;
  /* A 24-bit TrueColor visual: each pixel is 0xRRGGBB. */
  for (int f = 0; f < 2; ++f) {
    for (int i = 0; i < kFrameWidth * kFrameHeight; ++i) {
      const uint8_t* p = frames[f].rgb + 3 * i;
      pixels[f][i] = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
  }
  const FrameBox changed = Difference(&frames[0], &frames[1]);
  window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, (unsigned)width, (unsigned)height, 0, 0, 0);
  XSelectInput(display, window, ExposureMask | KeyPressMask | StructureNotifyMask);
  gc = XCreateGC(display, window, 0, NULL);
  int shown = 0;
  NewPicture(width, height, shown);
  XMapWindow(display, window);
  XEvent event;
  for (;;) {
    XNextEvent(display, &event);
    if (event.type == ConfigureNotify &&
        (event.xconfigure.width != width || event.xconfigure.height != height)) {
      width = event.xconfigure.width;
      height = event.xconfigure.height;
      NewPicture(width, height, shown);
      XShmPutImage(display, window, gc, image, 0, 0, 0, 0, (unsigned)width, (unsigned)height, False);
    } else if (event.type == Expose && event.xexpose.count == 0) {
      XShmPutImage(display, window, gc, image, 0, 0, 0, 0, (unsigned)width, (unsigned)height, False);
    } else if (event.type == KeyPress && changed.x1 > changed.x0) {
      shown = !shown;
      ScaleInto((uint32_t*)image->data, image->bytes_per_line / 4, width, height, pixels[shown], changed);
      const Placement at = Place(width, height);
      XShmPutImage(display, window, gc, image, at.left + changed.x0 * at.scale, at.top + changed.y0 * at.scale,
                   at.left + changed.x0 * at.scale, at.top + changed.y0 * at.scale,
                   (unsigned)((changed.x1 - changed.x0) * at.scale), (unsigned)((changed.y1 - changed.y0) * at.scale),
                   False);
    }
    XFlush(display);
  }
}
