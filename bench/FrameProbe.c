/* Measures a window program the way a user sees it, through the X server:
   the first frame by X DAMAGE events on its window, each one followed by a
   grab of the window through XShm that is checked pixel by pixel against
   the frame the program must show, so a frame still being drawn does not
   count; key-to-frame latency with XTEST key presses, checked the same way;
   idle CPU and wake-ups, peak memory and threads from /proc.

     frame-probe [--idle SECONDS] [--keys N] [--resize WxH]
                 --expect A.png [--expect-key B.png] PROGRAM [ARG...]

   A.png is the 320 x 200 frame the window must show first, B.png the one
   after Right (Left brings back A), as the replay program writes them; the
   window shows them scaled by the largest whole number that fits, centred
   on black.

   starts PROGRAM in the current folder on $DISPLAY, which must have no
   other client windows and no window manager, measures, ends it with
   SIGTERM and prints one line of name=value pairs:

     first_ms     from the start to the DAMAGE event after which the window
                  shows all of A (-1: never)
     damage_ms    from the start to the first DAMAGE event of the window
     mapped_ms    from the start to the window's MapNotify
     settled_ms   to the last grab that changed the picture, within a
                  second of quiet after the first frame
     created, mapped, destroyed   top-level windows of the program
     threads, peak_kb, gl         after the first frame: thread count, VmHWM,
                                  whether a GL driver or libLLVM is mapped
     idle_cpu_pct, idle_wakeups   over --idle seconds (default 10)
     idle2_wakeups                over half of that, after the key presses
     key_ms=a,b,...               per key press, time to the DAMAGE event
                                  after which the window shows all of the
                                  frame expected (-1: not within a second)
     key2_ms=...                  the same after the window was resized
     status                       the exit status after SIGTERM

   Built by scripts/bench; needs libX11, libXdamage, libXext, libXtst and
   libpng. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "ExpectedFrame.h"

static Display* display;
static int damageEvent, damageError;

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* The next X event, or 0 if none comes within `ms` milliseconds. */
static int NextEvent(XEvent* event, double ms) {
  const double end = Now() + ms;
  while (!XPending(display)) {
    const double left = end - Now();
    if (left <= 0) return 0;
    struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, (int)(left + 1));
  }
  XNextEvent(display, event);
  return 1;
}

static int IgnoreErrors(Display* d, XErrorEvent* e) {
  (void)d;
  (void)e;
  return 0;
}

/* ---- The window's picture ------------------------------------------------ */

static XShmSegmentInfo shmInfo;
static XImage* grab;

static uint64_t Grab(Window window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return 0;
  if (grab == NULL || grab->width != attributes.width || grab->height != attributes.height) {
    if (grab != NULL) {
      XShmDetach(display, &shmInfo);
      XDestroyImage(grab);
      shmdt(shmInfo.shmaddr);
    }
    grab = XShmCreateImage(display, attributes.visual, attributes.depth, ZPixmap, NULL, &shmInfo, attributes.width,
                           attributes.height);
    shmInfo.shmid = shmget(IPC_PRIVATE, (size_t)grab->bytes_per_line * grab->height, IPC_CREAT | 0600);
    shmInfo.shmaddr = grab->data = shmat(shmInfo.shmid, NULL, 0);
    shmInfo.readOnly = False;
    XShmAttach(display, &shmInfo);
    shmctl(shmInfo.shmid, IPC_RMID, NULL);
  }
  if (!XShmGetImage(display, window, grab, 0, 0, AllPlanes)) {
    grab->width = 0;
    return 0;
  }
  /* FNV-1a over the picture: enough to tell one frame from the next. */
  uint64_t hash = 1469598103934665603ull;
  const unsigned char* bytes = (const unsigned char*)grab->data;
  const size_t size = (size_t)grab->bytes_per_line * grab->height;
  for (size_t i = 0; i < size; i += 4) hash = (hash ^ (bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16)) * 1099511628211ull;
  return hash;
}

/* Whether the last grab shows all of `frame`, and nothing else. */
static int GrabShows(const Frame* frame) {
  if (grab == NULL || grab->width == 0 || grab->bits_per_pixel != 32) return 0;
  const Placement at = Place(grab->width, grab->height);
  for (int y = 0; y < grab->height; ++y) {
    const uint32_t* row = (const uint32_t*)(grab->data + (size_t)y * grab->bytes_per_line);
    for (int x = 0; x < grab->width; ++x) {
      if ((row[x] & 0xFFFFFF) != ExpectedPixel(frame, at, x, y)) return 0;
    }
  }
  return 1;
}

/* ---- /proc ---------------------------------------------------------------- */

static long StatusField(pid_t pid, const char* task, const char* name) {
  char path[128], line[256];
  if (task) snprintf(path, sizeof path, "/proc/%d/task/%s/status", (int)pid, task);
  else snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* f = fopen(path, "r");
  long value = -1;
  if (!f) return -1;
  const size_t length = strlen(name);
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, name, length) == 0 && line[length] == ':') value = strtol(line + length + 1, NULL, 10);
  }
  fclose(f);
  return value;
}

/* Threads and the context switches of all of them. */
static void Tasks(pid_t pid, int* threads, long* switches) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
  DIR* dir = opendir(path);
  *threads = 0;
  *switches = 0;
  if (!dir) return;
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    if (entry->d_name[0] == '.') continue;
    ++*threads;
    *switches += StatusField(pid, entry->d_name, "voluntary_ctxt_switches") +
                 StatusField(pid, entry->d_name, "nonvoluntary_ctxt_switches");
  }
  closedir(dir);
}

static long CpuTicks(pid_t pid) {
  char path[64], text[1024];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  size_t got = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[got] = 0;
  const char* p = strrchr(text, ')');
  long utime = 0, stime = 0;
  if (p) sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime);
  return utime + stime;
}

static int MapsGl(pid_t pid) {
  char path[64], line[512];
  snprintf(path, sizeof path, "/proc/%d/maps", (int)pid);
  FILE* f = fopen(path, "r");
  int found = 0;
  if (!f) return -1;
  while (fgets(line, sizeof line, f)) {
    if (strstr(line, "libGL") || strstr(line, "libEGL") || strstr(line, "_dri.so") || strstr(line, "libLLVM") ||
        strstr(line, "libgallium")) {
      found = 1;
    }
  }
  fclose(f);
  return found;
}

/* ---- Keys ---------------------------------------------------------------- */

/* Presses and releases `key`, then waits for the DAMAGE event after which
   the window shows all of `expected`; returns the milliseconds, or -1 if
   that frame did not come within a second. */
static double KeyToFrame(Window window, Damage damage, KeySym key, const Frame* expected) {
  XEvent event;
  XDamageSubtract(display, damage, None, None);
  XSync(display, False);
  while (XPending(display)) XNextEvent(display, &event);
  const KeyCode code = XKeysymToKeycode(display, key);
  const double start = Now();
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XFlush(display);
  while (NextEvent(&event, 1000 - (Now() - start))) {
    if (event.type == damageEvent + XDamageNotify && ((XDamageNotifyEvent*)&event)->drawable == window) {
      const double at = Now() - start;
      XDamageSubtract(display, damage, None, None);
      Grab(window);
      if (GrabShows(expected)) return at;
    }
  }
  return -1;
}

static Frame expectedFirst, expectedAfterRight;

static void Keys(const char* label, Window window, Damage damage, int count) {
  printf(" %s=", label);
  for (int i = 0; i < count; ++i) {
    const double ms = KeyToFrame(window, damage, i % 2 == 0 ? XK_Right : XK_Left, i % 2 == 0 ? &expectedAfterRight : &expectedFirst);
    printf("%s%.3f", i ? "," : "", ms);
    usleep(30000);
  }
}

/* ---- The run ------------------------------------------------------------- */

int main(int argc, char** argv) {
  int idleSeconds = 10, keys = 0, resizeWidth = 0, resizeHeight = 0, first = 1;
  const char *expectPath = NULL, *expectKeyPath = NULL;
  while (first < argc && strncmp(argv[first], "--", 2) == 0) {
    if (strcmp(argv[first], "--idle") == 0 && first + 1 < argc) idleSeconds = atoi(argv[++first]);
    else if (strcmp(argv[first], "--keys") == 0 && first + 1 < argc) keys = atoi(argv[++first]);
    else if (strcmp(argv[first], "--expect") == 0 && first + 1 < argc) expectPath = argv[++first];
    else if (strcmp(argv[first], "--expect-key") == 0 && first + 1 < argc) expectKeyPath = argv[++first];
    else if (strcmp(argv[first], "--resize") == 0 && first + 1 < argc) {
      if (sscanf(argv[++first], "%dx%d", &resizeWidth, &resizeHeight) != 2) first = argc;
    } else break;
    ++first;
  }
  if (first >= argc || expectPath == NULL || (keys > 0 && expectKeyPath == NULL)) {
    fprintf(stderr, "usage: frame-probe [--idle SECONDS] [--keys N] [--resize WxH]\n"
                    "                   --expect A.png [--expect-key B.png] PROGRAM [ARG...]\n");
    return 2;
  }
  if (!ReadFrame(expectPath, &expectedFirst) ||
      (expectKeyPath != NULL && !ReadFrame(expectKeyPath, &expectedAfterRight))) {
    fprintf(stderr, "frame-probe: the expected frames must be 320 x 200 PNG images\n");
    return 2;
  }
  display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "frame-probe: no X display\n");
    return 1;
  }
  int major, minor, shmPixmaps;
  if (!XDamageQueryExtension(display, &damageEvent, &damageError) || !XShmQueryVersion(display, &major, &minor, &shmPixmaps) ||
      !XTestQueryExtension(display, &major, &minor, &major, &minor)) {
    fprintf(stderr, "frame-probe: the X server lacks DAMAGE, MIT-SHM or XTEST\n");
    return 1;
  }
  XSetErrorHandler(IgnoreErrors);
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const double start = Now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execvp(argv[first], argv + first);
    _exit(127);
  }

  /* Every top-level window gets a damage object when it is created, before
     anything can be drawn into it. */
  Window windows[64];
  Damage damages[64];
  int created = 0, mapped = 0, destroyed = 0;
  Window shown = None;
  Damage shownDamage = None;
  double firstFrame = -1, firstDamage = -1, settled = -1, mappedAt = -1;
  uint64_t picture = 0;
  XEvent event;
  while (NextEvent(&event, firstDamage < 0 ? 10000 : firstFrame < 0 ? 3000 : 1000)) {
    if (event.type == CreateNotify && event.xcreatewindow.parent == root && created < 64) {
      windows[created] = event.xcreatewindow.window;
      damages[created] = XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
      ++created;
    } else if (event.type == MapNotify && event.xmap.event == root) {
      ++mapped;
      shown = event.xmap.window;
      if (mappedAt < 0) mappedAt = Now() - start;
      for (int i = 0; i < created; ++i) {
        if (windows[i] == shown) shownDamage = damages[i];
      }
    } else if (event.type == DestroyNotify && event.xdestroywindow.event == root) {
      ++destroyed;
    } else if (event.type == damageEvent + XDamageNotify) {
      const XDamageNotifyEvent* notify = (XDamageNotifyEvent*)&event;
      if (shown == None || notify->drawable != shown) continue;
      const double at = Now() - start;
      XDamageSubtract(display, notify->damage, None, None);
      if (firstDamage < 0) firstDamage = at;
      const uint64_t now = Grab(shown);
      if (now != picture) {
        picture = now;
        settled = at;
      }
      if (firstFrame < 0 && GrabShows(&expectedFirst)) firstFrame = at;
    }
  }
  if (firstDamage < 0) {
    fprintf(stderr, "frame-probe: no frame from %s\n", argv[first]);
    kill(pid, SIGKILL);
    waitpid(pid, NULL, 0);
    return 1;
  }
  if (firstFrame < 0) fprintf(stderr, "frame-probe: %s never showed the expected frame\n", argv[first]);
  printf("first_ms=%.1f damage_ms=%.1f settled_ms=%.1f mapped_ms=%.1f created=%d mapped=%d destroyed=%d", firstFrame,
         firstDamage, settled, mappedAt, created, mapped, destroyed);
  int threads;
  long switches0, switches1;
  Tasks(pid, &threads, &switches0);
  printf(" threads=%d gl=%d", threads, MapsGl(pid));
  fflush(stdout);

  const long ticks0 = CpuTicks(pid);
  sleep((unsigned)idleSeconds);
  const long ticks1 = CpuTicks(pid);
  Tasks(pid, &threads, &switches1);
  printf(" idle_cpu_pct=%.2f idle_wakeups=%ld", (ticks1 - ticks0) * 100.0 / sysconf(_SC_CLK_TCK) / idleSeconds,
         switches1 - switches0);

  if (keys > 0 && shownDamage != None) {
    XSetInputFocus(display, shown, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    usleep(100000);
    Keys("key_ms", shown, shownDamage, keys);
    if (resizeWidth > 0) {
      XMoveResizeWindow(display, shown, 0, 0, (unsigned)resizeWidth, (unsigned)resizeHeight);
      XSync(display, False);
      /* The repaint at the new size, then quiet. */
      while (NextEvent(&event, 500)) {
        if (event.type == damageEvent + XDamageNotify) XDamageSubtract(display, shownDamage, None, None);
      }
      Keys("key2_ms", shown, shownDamage, keys);
    }
  }
  if (keys > 0 && shownDamage != None) {
    /* Idle again after the keys: whatever the keys left to do (the key
       journal made durable) is done within a moment, and then nothing
       wakes the editor. */
    usleep(300000);
    long after0, after1;
    Tasks(pid, &threads, &after0);
    sleep((unsigned)(idleSeconds > 1 ? idleSeconds / 2 : 1));
    Tasks(pid, &threads, &after1);
    printf(" idle2_wakeups=%ld", after1 - after0);
  }
  printf(" peak_kb=%ld", StatusField(pid, NULL, "VmHWM"));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  printf(" status=%d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
