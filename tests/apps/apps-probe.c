// The guest side of the apps harness.
//
//   apps-probe send TTY STEP...   asks the host, over the control serial line,
//                                 for wheel notches (STEP: down@MS or up@MS,
//                                 MS after the first) and prints the
//                                 CLOCK_MONOTONIC time, in ms, just before
//                                 each request is written
//   apps-probe move TTY DX DY     asks the host to move the pointer
//   apps-probe evdev              prints every wheel event of every wheel
//                                 device, without grabbing, with the kernel's
//                                 CLOCK_MONOTONIC stamp in ms; new devices
//                                 (the service's clones) are picked up
//   apps-probe now                prints CLOCK_MONOTONIC in ms
//   apps-probe wallclock          prints CLOCK_REALTIME in ms
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

// Uses the clock that scan() also sets on each device, so request times and wheel stamps can be
// subtracted from each other.
static double now_ms(void)
{
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

// Exits on failure, so callers get a usable descriptor. Raw mode keeps the terminal layer from
// turning the newline into CR LF or echoing input. A path that is no terminal fails tcgetattr and
// is used as it is.
static int open_tty(const char* path)
{
  int fd = open(path, O_RDWR | O_NOCTTY);
  if (fd < 0) {
    perror(path);
    exit(1);
  }
  struct termios tio;
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    cfsetspeed(&tio, B115200);
    tcsetattr(fd, TCSANOW, &tio);
  }
  return fd;
}

// A short write counts as a failure too, because half a line would be no valid request.
static void write_line(int fd, const char* line)
{
  size_t n = strlen(line);
  if (write(fd, line, n) != (ssize_t)n) {
    perror("write");
    exit(1);
  }
}

static int send_steps(const char* tty, int count, char** steps)
{
  int fd = open_tty(tty);
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (int i = 0; i < count; ++i) {
    char direction[8] = "";
    int offset_ms = 0;
    // The width 7 leaves room for the terminating zero in direction[8]. "down@250" gives "down"
    // and 250.
    if (sscanf(steps[i], "%7[a-z]@%d", direction, &offset_ms) != 2 ||
        (strcmp(direction, "down") != 0 && strcmp(direction, "up") != 0)) {
      fprintf(stderr, "apps-probe: bad step %s\n", steps[i]);
      return 2;
    }
    // Each offset counts from the common start, not from the previous step, so delays do not add
    // up. A start of 5 s 900000000 ns with offset 250 gives 6150000000 ns, split into 6 s and
    // 150000000 ns.
    long long at_ns = (long long)start.tv_sec * 1000000000LL + start.tv_nsec + (long long)offset_ms * 1000000LL;
    struct timespec at = {(time_t)(at_ns / 1000000000LL), (long)(at_ns % 1000000000LL)};
    // The deadline is absolute, so sleeping again after a signal does not lengthen the wait, and a
    // time already past returns at once.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, NULL) == EINTR) {
    }
    char line[32];
    snprintf(line, sizeof line, "wheel-%s\n", direction);
    // Taken before the write, so time spent in the write counts towards the measured delay.
    double t = now_ms();
    write_line(fd, line);
    printf("%.3f request %s\n", t, direction);
  }
  fflush(stdout);
  close(fd);
  return 0;
}

static int send_move(const char* tty, int dx, int dy)
{
  int fd = open_tty(tty);
  char line[48];
  snprintf(line, sizeof line, "move %d %d\n", dx, dy);
  write_line(fd, line);
  close(fd);
  return 0;
}

#define MAX_DEVICES 64

struct device {
  int fd;
  char node[32];
};

static int has_wheel(int fd)
{
  unsigned char bits[(REL_MAX + 8) / 8];
  memset(bits, 0, sizeof bits);
  // The kernel fills one bit per relative axis. REL_WHEEL is 8, so its bit is bit 0 of byte 1.
  if (ioctl(fd, EVIOCGBIT(EV_REL, sizeof bits), bits) < 0) return 0;
  return (bits[REL_WHEEL / 8] >> (REL_WHEEL % 8)) & 1;
}

static int known(struct device* devices, int count, const char* node)
{
  for (int i = 0; i < count; ++i)
    if (devices[i].fd >= 0 && strcmp(devices[i].node, node) == 0) return 1;
  return 0;
}

// Opens the wheel devices not yet open; the slots of closed ones are reused.
static void scan(struct device* devices, int* count)
{
  DIR* dir = opendir("/dev/input");
  if (!dir) return;
  struct dirent* entry;
  while ((entry = readdir(dir))) {
    if (strncmp(entry->d_name, "event", 5) != 0 || known(devices, *count, entry->d_name)) continue;
    char path[300];
    snprintf(path, sizeof path, "/dev/input/%s", entry->d_name);
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (!has_wheel(fd)) {
      close(fd);
      continue;
    }
    // Event stamps default to wall-clock time; this puts them on the clock of now_ms().
    int clock = CLOCK_MONOTONIC;
    ioctl(fd, EVIOCSCLOCKID, &clock);
    // Takes the first closed slot, or the one just past the end. Reaching MAX_DEVICES means that
    // all slots are open.
    int slot = 0;
    while (slot < *count && devices[slot].fd >= 0) ++slot;
    if (slot == MAX_DEVICES) {
      close(fd);
      continue;
    }
    // The count only grows: it marks the highest slot ever used, and closed slots below it stay in
    // place with fd -1.
    if (slot == *count) ++*count;
    devices[slot].fd = fd;
    snprintf(devices[slot].node, sizeof devices[slot].node, "%.31s", entry->d_name);
    // Asking for one byte less than the zeroed buffer keeps the last byte zero, so both strings
    // stay terminated.
    char name[128] = "", phys[128] = "";
    ioctl(fd, EVIOCGNAME(sizeof name - 1), name);
    ioctl(fd, EVIOCGPHYS(sizeof phys - 1), phys);
    printf("%.3f device %s phys=%s name=%s\n", now_ms(), entry->d_name, phys[0] ? phys : "-", name);
    fflush(stdout);
  }
  closedir(dir);
}

static int log_evdev(void)
{
  struct device devices[MAX_DEVICES];
  int count = 0;
  // Far enough in the past that the first pass scans at once.
  double last_scan = -1e9;
  for (;;) {
    if (now_ms() - last_scan > 100.0) {
      scan(devices, &count);
      last_scan = now_ms();
    }
    struct pollfd fds[MAX_DEVICES];
    // Closed slots go in with fd -1, which poll ignores, so fds[i] and devices[i] keep the same
    // index. The 100 ms timeout lets the next scan run even when no wheel turns.
    for (int i = 0; i < count; ++i) fds[i] = (struct pollfd){devices[i].fd, POLLIN, 0};
    if (poll(fds, (nfds_t)count, 100) < 0 && errno != EINTR) return 1;
    for (int i = 0; i < count; ++i) {
      if (devices[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLERR | POLLHUP))) continue;
      struct input_event events[64];
      ssize_t n = read(devices[i].fd, events, sizeof events);
      // EAGAIN and EINTR only mean nothing to read now. Other errors, such as ENODEV after
      // unplugging, free the slot, and a later scan may open the same node again.
      if (n < 0 && errno != EAGAIN && errno != EINTR) {
        printf("%.3f gone %s\n", now_ms(), devices[i].node);
        close(devices[i].fd);
        devices[i].fd = -1;
        continue;
      }
      // The cast keeps the division signed: n = -1 then gives 0 and the loop is skipped, whereas
      // an unsigned division would give a huge count.
      for (ssize_t k = 0; k < n / (ssize_t)sizeof events[0]; ++k) {
        const struct input_event* e = &events[k];
        if (e->type != EV_REL || (e->code != REL_WHEEL && e->code != REL_WHEEL_HI_RES)) continue;
        // The kernel's own stamp, so a late read does not shift the logged time.
        double t = (double)e->input_event_sec * 1e3 + (double)e->input_event_usec / 1e3;
        printf("%.3f wheel %s %s %d\n", t, devices[i].node, e->code == REL_WHEEL ? "notch" : "hires", e->value);
      }
      // Output to a pipe is block-buffered; without the flush a reader would see events late.
      fflush(stdout);
    }
  }
}

int main(int argc, char** argv)
{
  // At least one step is required: "send TTY down@0 up@500" has argc 5 and passes two steps.
  if (argc >= 4 && strcmp(argv[1], "send") == 0) return send_steps(argv[2], argc - 3, argv + 3);
  if (argc == 5 && strcmp(argv[1], "move") == 0) return send_move(argv[2], atoi(argv[3]), atoi(argv[4]));
  if (argc == 2 && strcmp(argv[1], "evdev") == 0) return log_evdev();
  if (argc == 2 && strcmp(argv[1], "now") == 0) {
    printf("%.3f\n", now_ms());
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "wallclock") == 0) {
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    printf("%.3f\n", (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6);
    return 0;
  }
  fprintf(stderr, "usage: apps-probe send TTY down@MS|up@MS... | move TTY DX DY | evdev | now | wallclock\n");
  return 2;
}
