// Helpers for the configuration file tests: tables as short text, files in
// and out, and a decimal-comma locale.
#pragma once

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "table/table.h"

// A table full of leftovers, so that a test sees what the reader empties.
inline void filltable(base* table)
{
    for (int i = 0; i < MAXBASE; i++) {
        memset(&table[i], 'Q', sizeof table[i]);
        table[i].count = MAXXFORM;
    }
}

// A name as text: trailing NULs left off, other NULs as '~'.
inline std::string shown(const char* name)
{
    int n = NAMELEN;
    while (n > 0 && name[n - 1] == 0)
        n--;
    std::string s(name, n);
    for (char& c : s)
        if (c == 0)
            c = '~';
    return s;
}

// The table as one line per base, up to the last base that is not empty:
// "name|xname=factor|...", factors in their shortest exact form.
inline std::string dump(const base* table)
{
    int last = MAXBASE - 1;
    while (last >= 0 && table[last].count == 0 && shown(table[last].name).empty())
        last--;
    std::string s;
    for (int i = 0; i <= last; i++) {
        if (i)
            s += "\n";
        s += shown(table[i].name);
        for (int j = 0; j < table[i].count; j++) {
            char f[64];
            *std::to_chars(f, f + sizeof f - 1, table[i].xforms[j].factor).ptr = 0;
            s += "|" + shown(table[i].xforms[j].name) + "=" + f;
        }
    }
    return s;
}

// Counts 0 to 14, and every slot at or beyond a count empty.
inline bool wellformed(const base* table)
{
    static const xform empty = {};
    for (int i = 0; i < MAXBASE; i++) {
        if (table[i].count < 0 || table[i].count > MAXXFORM)
            return false;
        for (int j = table[i].count; j < MAXXFORM; j++)
            if (memcmp(&table[i].xforms[j], &empty, sizeof empty) != 0)
                return false;
    }
    return true;
}

// Reads a table from the given file content.
inline void readfrom(const std::string& content, base* table)
{
    FILE* f = tmpfile();
    fwrite(content.data(), 1, content.size(), f);
    rewind(f);
    readtable(f, table);
    fclose(f);
}

inline void writefile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string readfile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Opens path as the program does at start-up (chooseconfig, loadconfig),
// so that a save checks the file against what was read; what it reads goes
// to a scratch table, not the caller's. configname is path from then on.
// Returns the run's record, for savecfg; its file is nullptr when there is
// no such file.
inline cfgstate* loadstream(const std::string& path)
{
    static std::string name;
    static base scratch[MAXBASE];
    static cfgstate cf;
    name = path;
    char prog[] = "kestrum";
    char* argv[] = {prog, name.data(), nullptr};
    cf = cfgstate();
    chooseconfig(2, argv, &cf);
    loadconfig(scratch, &cf);
    return &cf;
}

// Chooses and reads the table of this command line as the program does at
// start-up, into table. Returns the run's record (one, reused by each call).
inline cfgstate* loadargs(base* table, int argc, char** argv)
{
    static cfgstate cf;
    cf = cfgstate();
    chooseconfig(argc, argv, &cf);
    loadconfig(table, &cf);
    return &cf;
}

// The record of a run that read no file at start-up and saves to path.
inline cfgstate notloaded(const char* path)
{
    cfgstate cf;
    cf.name = path;
    return cf;
}

// Saves the table behind the given old file content (none: no file) and
// returns the new content; result gets savecfg's result.
inline std::string savetostring(const std::string* old, base* table, saveresult* result = nullptr)
{
    static std::string path;
    char dir[] = "/tmp/kestrum-save-XXXXXX";
    if (!mkdtemp(dir))
        return "mkdtemp failed";
    path = std::string(dir) + "/convert.cfg";
    if (old)
        writefile(path, *old);
    cfgstate* f = loadstream(path);
    savenote why;
    saveresult r = savecfg(f, table, &why);
    if (result)
        *result = r;
    std::string s = readfile(path);
    unlink(path.c_str());
    // What followed a Ctrl-Z, kept apart beside the file.
    std::string cmd = "rm -f " + std::string(dir) + "/convert.cfg.after-ctrl-z-*";
    (void)!system(cmd.c_str());
    rmdir(dir);
    return s;
}
inline std::string savetostring(const std::string& old, base* table, saveresult* result = nullptr)
{
    return savetostring(&old, table, result);
}

// Switches the whole process to a locale whose decimal point is a comma,
// building one with localedef in a temporary folder when the machine has
// none. Returns false, with the reason, when that cannot be done. The
// caller puts the C locale back.
inline bool commalocale(std::string* why)
{
    static std::string dir;
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"};
    for (const char* n : names)
        if (setlocale(LC_ALL, n) && strcmp(localeconv()->decimal_point, ",") == 0)
            return true;
    if (dir.empty()) {
        char d[] = "/tmp/kestrum-locale-XXXXXX";
        if (!mkdtemp(d)) {
            *why = "no decimal-comma locale, and no folder to build one in";
            return false;
        }
        dir = d;
        atexit([] { (void)!system(("rm -rf " + dir).c_str()); });
        // localedef reports warnings through its status; whether the
        // locale can be switched on is what counts.
        std::string cmd = "localedef -c -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
        if (system(cmd.c_str()) == -1) {
            *why = "no decimal-comma locale installed, and localedef could not be run";
            return false;
        }
    }
    setenv("LOCPATH", dir.c_str(), 1);
    if (setlocale(LC_ALL, "de_DE.UTF-8") && strcmp(localeconv()->decimal_point, ",") == 0)
        return true;
    *why = "no decimal-comma locale installed, and localedef could not build de_DE.UTF-8";
    setlocale(LC_ALL, "C");
    return false;
}
