// Runs a program on a pseudo-terminal, types a fixed list of keys one at a
// time, and counts the bytes the program writes in answer to each key.
//
//   ptyrun [--keys FILE] [--size 80x25] [--timeout SECONDS] [--log FILE] -- PROGRAM ARGS...
//
// FILE holds one key a line as hex bytes ("1b5b41"), optionally followed by
// "wait MS" for a key that the program answers only after a delay (a lone
// Esc). A key is sent only once the program has answered the one before:
// it is asleep reading the terminal and has read everything typed so far.
// That way no key arrives as type-ahead, which would let a terminal library
// skip work. Prints:
//   start SECONDS   from fork to the last byte of the first screen
//   first BYTES     written before the first key
//   key I BYTES     written in answer to key I (all keys but the last)
//   exit BYTES      written in answer to the last key, until the program ended
//   peak KIB        the program's peak resident memory, read just before the
//                   last key (the kernel's count after the program ends would
//                   also hold what ptyrun had before the exec)
//   status N        its exit status (128 + signal when killed)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

struct key {
    std::string bytes;
    int waitms;
};

static std::vector<key> readkeys(const char* path)
{
    std::vector<key> keys;
    FILE* f = fopen(path, "r");
    if (!f) {
        perror(path);
        exit(2);
    }
    char line[256];
    while (fgets(line, sizeof line, f)) {
        char hex[200];
        int ms = 0;
        if (sscanf(line, "%199s wait %d", hex, &ms) < 1)
            continue;
        key k = {"", ms};
        for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
            char b[3] = {hex[i], hex[i + 1], 0};
            k.bytes += (char)strtol(b, nullptr, 16);
        }
        keys.push_back(k);
    }
    fclose(f);
    return keys;
}

static pid_t child;
static int master, slave;
static std::string slavename;
static FILE* logfile;

// True while the program sleeps reading the terminal (or waiting for it in
// poll or select) and nothing typed is left unread.
static bool waiting()
{
    int unread = 0;
    if (ioctl(slave, FIONREAD, &unread) != 0 || unread > 0)
        return false;
    char path[64], buf[512];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)child);
    FILE* f = fopen(path, "r");
    if (!f)
        return false;
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    const char* p = strrchr(buf, ')');
    if (!p || p[1] != ' ' || p[2] != 'S')
        return false;
    snprintf(path, sizeof path, "/proc/%d/syscall", (int)child);
    f = fopen(path, "r");
    if (!f)
        return false;
    n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = 0;
    char* q;
    long nr = strtol(buf, &q, 10);
    if (q == buf)
        return false;  // "running"
    long fd = strtol(q, nullptr, 0);
    switch (nr) {
    case 0: {  // read: only from the terminal
        snprintf(path, sizeof path, "/proc/%d/fd/%ld", (int)child, fd);
        char target[256];
        ssize_t len = readlink(path, target, sizeof target - 1);
        if (len < 0)
            return false;
        target[len] = 0;
        return slavename == target;
    }
    case 7: case 23: case 232: case 270: case 271: case 281:  // poll, select, epoll, ppoll
        return true;
    }
    return false;
}

// The peak resident memory of the running program, in KiB, or -1.
static long peak()
{
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/status", (int)child);
    FILE* f = fopen(path, "r");
    long kib = -1;
    while (f && fgets(line, sizeof line, f))
        if (!strncmp(line, "VmHWM:", 6))
            kib = atol(line + 6);
    if (f)
        fclose(f);
    return kib;
}

static int status = -1;
static rusage usage;

// Reads what the program writes until it waits for a key (or, with toexit,
// until it has ended). Returns the bytes read; *last is when the last of
// them arrived. Returns -1 on timeout.
static long answer(bool toexit, double deadline, double* last)
{
    long total = 0;
    char buf[65536];
    for (;;) {
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 1) > 0 && (p.revents & POLLIN)) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                total += n;
                *last = now();
                if (logfile)
                    fwrite(buf, 1, n, logfile);
                continue;
            }
        }
        if (status < 0) {
            int st;
            if (wait4(child, &st, WNOHANG, &usage) == child)
                status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        bool done = status >= 0 || (!toexit && waiting());
        if (done) {
            // Everything was written before the program went to sleep.
            ssize_t n;
            while ((n = read(master, buf, sizeof buf)) > 0) {
                total += n;
                *last = now();
                if (logfile)
                    fwrite(buf, 1, n, logfile);
            }
            return total;
        }
        if (now() > deadline)
            return -1;
    }
}

int main(int argc, char** argv)
{
    std::vector<key> keys;
    int cols = 80, rows = 25;
    double timeout = 60;
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--"); i++) {
        if (!strcmp(argv[i], "--keys") && i + 1 < argc)
            keys = readkeys(argv[++i]);
        else if (!strcmp(argv[i], "--size") && i + 1 < argc)
            sscanf(argv[++i], "%dx%d", &cols, &rows);
        else if (!strcmp(argv[i], "--timeout") && i + 1 < argc)
            timeout = atof(argv[++i]);
        else if (!strcmp(argv[i], "--log") && i + 1 < argc)
            logfile = fopen(argv[++i], "wb");
        else {
            fprintf(stderr, "ptyrun: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    if (i + 1 >= argc) {
        fprintf(stderr, "usage: ptyrun [--keys FILE] [--size CxR] [--timeout S] [--log FILE] -- PROGRAM ARGS...\n");
        return 2;
    }
    char** prog = argv + i + 1;

    winsize ws = {};
    ws.ws_col = (unsigned short)cols;
    ws.ws_row = (unsigned short)rows;
    char name[256];
    if (openpty(&master, &slave, name, nullptr, &ws) != 0) {
        perror("openpty");
        return 2;
    }
    slavename = name;
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    double t0 = now();
    child = fork();
    if (child == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        close(master);
        close(slave);
        execvp(prog[0], prog);
        perror(prog[0]);
        _exit(127);
    }
    if (child < 0) {
        perror("fork");
        return 2;
    }

    double deadline = t0 + timeout, last = t0;
    long peakkib = -1;
    long first = answer(keys.empty(), deadline, &last);
    bool failed = first < 0;
    if (!failed) {
        printf("start %.6f\n", last - t0);
        printf("first %ld\n", first);
    }
    for (size_t k = 0; k < keys.size() && !failed && status < 0; k++) {
        if (k + 1 == keys.size())
            peakkib = peak();
        if (write(master, keys[k].bytes.data(), keys[k].bytes.size()) != (ssize_t)keys[k].bytes.size()) {
            failed = true;
            break;
        }
        if (keys[k].waitms)
            usleep(keys[k].waitms * 1000);
        bool lastkey = k + 1 == keys.size();
        long n = answer(lastkey, deadline, &last);
        if (n < 0) {
            failed = true;
            break;
        }
        if (lastkey)
            printf("exit %ld\n", n);
        else
            printf("key %zu %ld\n", k, n);
        if (status >= 0 && !lastkey) {
            fprintf(stderr, "ptyrun: the program ended after key %zu of %zu\n", k + 1, keys.size());
            failed = true;
        }
    }
    if (failed || status < 0) {
        if (status < 0) {
            fprintf(stderr, "ptyrun: %s; stopping the program\n", failed ? "no answer in time" : "keys left over");
            kill(child, SIGKILL);
            int st;
            wait4(child, &st, 0, &usage);
        }
        return 1;
    }
    printf("peak %ld\n", peakkib);
    printf("status %d\n", status);
    if (logfile)
        fclose(logfile);
    return 0;
}
