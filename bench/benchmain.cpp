// Google Benchmark programs: reading and saving configuration files, and
// key presses on the scripted console, each beside the baseline that the
// driver script divides it by; and numbers as text (cnumtext) beside the
// C++ library's to_chars, which writes the same text, run by hand with
// --benchmark_filter=^numtext/. Sizes come from the command line so that the
// same program runs the full set and CI's quick one:
//   kestrum_bench --data=DIR --read=16,64,256 --save=0,16,64 [benchmark flags]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "bench/data.h"
#include "screen/console.h"
#include "screen/screen.h"
#include "table/table.h"
#include "util/cnum.h"

static std::vector<char> buf(1 << 16);

// The reading baseline: one pass of read and memchr for "*" over the file.
// Returns the number of "*" so that the pass cannot be skipped.
static size_t scanfile(const char* path)
{
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return 0;
    size_t stars = 0;
    ssize_t n;
    while ((n = read(fd, buf.data(), buf.size())) > 0) {
        const char* p = buf.data();
        const char* end = p + n;
        while ((p = (const char*)memchr(p, '*', end - p))) {
            stars++;
            p++;
        }
    }
    close(fd);
    return stars;
}

static void readbase(benchmark::State& state, std::string path, size_t size)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(scanfile(path.c_str()));
    state.SetBytesProcessed((int64_t)(state.iterations() * size));
}

// A command line naming path, as chooseconfig takes it. Kept for the whole
// run: loadconfig leaves configname pointing into it.
static char** argvfor(const std::string& path)
{
    static char prog[] = "kestrum";
    static std::deque<std::string> paths;
    static std::deque<std::array<char*, 3>> argvs;
    paths.push_back(path);
    argvs.push_back({prog, paths.back().data(), nullptr});
    return argvs.back().data();
}

static void readkestrum(benchmark::State& state, std::string path, size_t size)
{
    static base table[MAXBASE];
    char** argv = argvfor(path);
    for (auto _ : state) {
        // The file chosen and read, as at the program's start.
        cfgstate cf;
        chooseconfig(2, argv, &cf);
        FILE* f = loadconfig(table, &cf);
        if (!f) {
            state.SkipWithError("the reader did not open the file");
            break;
        }
        fclose(f);
        close(cf.at.dir);  // the folder a save would write through, opened at the start
        benchmark::DoNotOptimize(table[0].count);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * size));
}

// The saving baseline: copy the same bytes with read and write into a new
// file; with sync, also fsync it and rename it into place, the steps that
// make a save survive a crash.
static bool copyfile(const char* from, const char* to, bool sync)
{
    std::string tmp = std::string(to) + ".tmp";
    int in = open(from, O_RDONLY);
    int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    bool ok = in >= 0 && out >= 0;
    ssize_t n;
    while (ok && (n = read(in, buf.data(), buf.size())) > 0)
        ok = write(out, buf.data(), n) == n;
    if (ok && sync)
        ok = fsync(out) == 0;
    if (in >= 0)
        close(in);
    if (out >= 0)
        ok = close(out) == 0 && ok;
    return ok && rename(tmp.c_str(), to) == 0;
}

static void savebase(benchmark::State& state, std::string path, size_t size, bool sync)
{
    std::string to = path + ".copy";
    for (auto _ : state)
        if (!copyfile(path.c_str(), to.c_str(), sync)) {
            state.SkipWithError("copy failed");
            break;
        }
    state.SetBytesProcessed((int64_t)(state.iterations() * size));
}

static void savekestrum(benchmark::State& state, std::string path, size_t size)
{
    static base table[MAXBASE], scratch[MAXBASE];
    ordinarytable(table);
    const char* old = configname;
    char** argv = argvfor(path);
    savenote why;
    for (auto _ : state) {
        // The save rewrites the file with the same preamble and table, so
        // every pass starts from the same file: read as the program reads
        // it, and a while ago, as a person's file is (untimed).
        state.PauseTiming();
        timespec ago[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
        utimensat(AT_FDCWD, path.c_str(), ago, 0);
        cfgstate cf;
        chooseconfig(2, argv, &cf);
        FILE* f = loadconfig(scratch, &cf);
        state.ResumeTiming();
        if (!f || savecfg(&cf, table, &why) != saveresult::SAVED) {
            state.SkipWithError("the save failed");
            break;
        }
    }
    configname = old;
    state.SetBytesProcessed((int64_t)(state.iterations() * size));
}

// The key baseline: one whole-screen image copied into the cell buffer.
static void keybase(benchmark::State& state, int n)
{
    static unsigned char image[SCREENW * SCREENH * 2];
    for (int i = 0; i < SCREENW * SCREENH; i++) {
        image[2 * i] = (unsigned char)('A' + i % 26);
        image[2 * i + 1] = (unsigned char)(i % 127);
    }
    for (auto _ : state) {
        for (int i = 0; i < n; i++) {
            image[0] = (unsigned char)i;
            ScreenUpdate(image);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

static void keyrun(benchmark::State& state, keykind kind, int n)
{
    static base pristine[MAXBASE], table[MAXBASE];
    ordinarytable(pristine);
    memcpy(table, pristine, sizeof table);
    drawscreen(table);
    for (auto _ : state) {
        runkeys(kind, n, table);
        // Typing changes the table; start every pass from the same one.
        memcpy(table, pristine, sizeof table);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Saves the file once, so that it holds what every timed save writes and
// the copy baseline moves the same bytes. Returns false when that fails.
static bool savedform(const std::string& path)
{
    static base table[MAXBASE];
    char** argv = argvfor(path);
    cfgstate cf;
    chooseconfig(2, argv, &cf);
    FILE* f = loadconfig(table, &cf);
    savenote why;
    return f && savecfg(&cf, table, &why) == saveresult::SAVED;
}

static std::vector<size_t> sizes(const char* list)
{
    std::vector<size_t> v;
    for (const char* p = list; *p;) {
        v.push_back(strtoul(p, (char**)&p, 10));
        if (*p == ',')
            p++;
        else
            break;
    }
    return v;
}

// Values as a conversion table holds and shows them: a few digits to
// seventeen, from 1e-8 to 1e8.
static std::vector<double> numbers()
{
    std::vector<double> v;
    unsigned x = 12345;
    for (int i = 0; i < 1024; i++) {
        x = x * 1103515245u + 12345u;
        double m = 1 + (x >> 8) / double(1 << 24) * 9;
        v.push_back(m * std::pow(10.0, (int)(x % 17) - 8));
    }
    return v;
}

// One form of cnumtext (or to_chars with the same meaning) over the values.
static void numtext(benchmark::State& state, char form, int prec, bool library)
{
    std::vector<double> v = numbers();
    std::chars_format f = form == 'f'   ? std::chars_format::fixed
                          : form == 'e' ? std::chars_format::scientific
                                        : std::chars_format::general;
    char out[64];
    size_t i = 0;
    for (auto _ : state) {
        double d = v[i++ % v.size()];
        if (!library)
            cnumtext(d, form, prec, out, sizeof out);
        else if (prec >= 0)
            *std::to_chars(out, out + sizeof out - 1, d, f, prec).ptr = 0;
        else if (form == 'g')
            *std::to_chars(out, out + sizeof out - 1, d).ptr = 0;
        else
            *std::to_chars(out, out + sizeof out - 1, d, f).ptr = 0;
        benchmark::DoNotOptimize(out);
    }
}

int main(int argc, char** argv)
{
    std::string data = "benchdata";
    std::vector<size_t> readsizes = {16, 64, 256}, savesizes = {0, 16, 64};
    int keys = 1000;
    std::vector<char*> rest;
    for (int i = 0; i < argc; i++) {
        if (!strncmp(argv[i], "--data=", 7))
            data = argv[i] + 7;
        else if (!strncmp(argv[i], "--read=", 7))
            readsizes = sizes(argv[i] + 7);
        else if (!strncmp(argv[i], "--save=", 7))
            savesizes = sizes(argv[i] + 7);
        else if (!strncmp(argv[i], "--keys=", 7))
            keys = atoi(argv[i] + 7);
        else
            rest.push_back(argv[i]);
    }
    argc = (int)rest.size();
    rest.push_back(nullptr);
    argv = rest.data();

    for (filekind kind : {PREAMBLE, DROPPED})
        for (size_t mib : readsizes) {
            std::string path = makefile(data, kind, mib);
            if (path.empty()) {
                fprintf(stderr, "cannot write the files in %s\n", data.c_str());
                return 1;
            }
            size_t size = mib * MIB + ordinarygroups().size();
            std::string tag = std::string(kind == PREAMBLE ? "preamble/" : "dropped/") + std::to_string(mib);
            scanfile(path.c_str());  // into the page cache before either is timed
            benchmark::RegisterBenchmark(("read/base/" + tag).c_str(), readbase, path, size)->UseRealTime()->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("read/kestrum/" + tag).c_str(), readkestrum, path, size)->UseRealTime()->Unit(benchmark::kMillisecond);
        }
    for (size_t mib : savesizes) {
        std::string path = data + "/save-" + std::to_string(mib) + ".cfg";
        std::string text(mib * MIB, 0);
        const char* note = "Notes kept above the table, never read by the program.\r\n";
        for (size_t i = 0; i < text.size(); i++)
            text[i] = note[i % strlen(note)];
        text += ordinarygroups();
        if (!writefile(path, text) || !savedform(path)) {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        struct stat st;
        stat(path.c_str(), &st);
        size_t size = st.st_size;
        std::string tag = std::to_string(mib);
        benchmark::RegisterBenchmark(("save/copy/" + tag).c_str(), savebase, path, size, false)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("save/synccopy/" + tag).c_str(), savebase, path, size, true)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("save/kestrum/" + tag).c_str(), savekestrum, path, size)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("keys/base", keybase, keys)->Unit(benchmark::kMicrosecond);
    for (int k = 0; k < NKEYKINDS; k++)
        benchmark::RegisterBenchmark((std::string("keys/") + KEYKINDNAME[k]).c_str(), keyrun, (keykind)k, keys)->Unit(benchmark::kMicrosecond);

    struct {
        const char* name;
        char form;
        int prec;
    } forms[] = {{"g15", 'g', 15}, {"f9", 'f', 9}, {"g17", 'g', 17}, {"shortest", 'g', -1}, {"shortestf", 'f', -1}};
    for (auto f : forms)
        for (bool library : {false, true})
            benchmark::RegisterBenchmark((std::string("numtext/") + (library ? "to_chars/" : "cnumtext/") + f.name).c_str(),
                                         numtext, f.form, f.prec, library);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
