// Starts a program and watches it from outside through the X server: when its first top-level
// window is mapped and when the page is first seen in it: its ground colour in two corners and,
// towards the middle, the glow that the page draws over that ground. A window whose own ground
// is already the page's colour shows no glow, so it does not count as the page. Writes, to file
// descriptor FD (kept from the program, whose own output may go anywhere),
//   start <CLOCK_MONOTONIC ns just before exec>
//   pid <pid>
//   map <ns since exec>
//   paint <ns since exec>      (or "paint-timeout")
// then waits for the program and exits with its status, so that it stays the program's parent.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long long now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// A window that is not viewable yet answers XGetImage with BadMatch; that only means "not yet".
int ignore_errors(Display*, XErrorEvent*) { return 0; }

bool near(unsigned long pixel, const Visual* visual, int r, int g, int b) {
  auto channel = [](unsigned long p, unsigned long mask) {
    if (!mask) return 0;
    while (!(mask & 1)) {
      mask >>= 1;
      p >>= 1;
    }
    return static_cast<int>(p & mask);
  };
  const int pr = channel(pixel, visual->red_mask), pg = channel(pixel, visual->green_mask),
            pb = channel(pixel, visual->blue_mask);
  return std::abs(pr - r) <= 2 && std::abs(pg - g) <= 2 && std::abs(pb - b) <= 2;
}

bool shows_ground(Display* display, Window window, int r, int g, int b) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
      attributes.width < 16 || attributes.height < 16)
    return false;
  // Two corners away from the pattern's dots and the glow in the middle show the ground; a
  // point left of the middle column (logo, spinner, label), inside the glow and between the
  // dots, shows something else.
  const int points[3][2] = {{3, 3},
                            {attributes.width - 4, attributes.height - 4},
                            {attributes.width / 2 - 80, attributes.height * 45 / 100}};
  for (int i = 0; i < 3; ++i) {
    XImage* image =
        XGetImage(display, window, points[i][0], points[i][1], 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const bool ground = near(XGetPixel(image, 0, 0), attributes.visual, r, g, b);
    XDestroyImage(image);
    if (ground != (i < 2)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || std::strlen(argv[1]) != 7 || argv[1][0] != '#' || std::strcmp(argv[3], "--")) {
    std::fprintf(stderr, "usage: xprobe '#rrggbb' FD -- PROGRAM [ARGS...]\n");
    return 2;
  }
  const int fd = std::atoi(argv[2]);
  FILE* out = fd > 2 ? fdopen(fd, "w") : nullptr;
  if (!out || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
    std::fprintf(stderr, "xprobe: %s is no descriptor to write to\n", argv[2]);
    return 2;
  }
  const long colour = std::strtol(argv[1] + 1, nullptr, 16);
  const int r = (colour >> 16) & 255, g = (colour >> 8) & 255, b = colour & 255;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "xprobe: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const long long start = now_ns();
  std::fprintf(out, "start %lld\n", start);
  std::fflush(out);
  const pid_t pid = fork();
  if (pid == 0) {
    close(ConnectionNumber(display));
    execvp(argv[4], argv + 4);
    std::perror("xprobe: exec");
    _exit(127);
  }
  std::fprintf(out, "pid %d\n", pid);
  std::fflush(out);

  const long long limit = start + 60LL * 1000000000LL;
  Window mapped = 0;
  while (!mapped && now_ns() < limit) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && !event.xmap.override_redirect && !mapped) {
        mapped = event.xmap.window;
        std::fprintf(out, "map %lld\n", now_ns() - start);
        std::fflush(out);
      }
    }
    if (!mapped) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return 1;
      usleep(1000);
    }
  }
  bool painted = false;
  while (mapped && now_ns() < limit) {
    if (shows_ground(display, mapped, r, g, b)) {
      std::fprintf(out, "paint %lld\n", now_ns() - start);
      painted = true;
      break;
    }
    usleep(2000);
  }
  if (!painted) std::fprintf(out, "paint-timeout\n");
  std::fflush(out);
  XCloseDisplay(display);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
