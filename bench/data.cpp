// Benchmark inputs: files of chosen sizes and scripted key runs.
#include "bench/data.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "screen/console.h"
#include "screen/script.h"

// Each entry: a base name, then name/factor pairs. Sizes vary so that the
// conversion table shows full, half full and short lists.
static const char* const GROUPS[][29] = {
    {"Length", "m", "1", "km", "0.001", "cm", "100", "mm", "1000", "statute mile", "0.000621371",
     "nautical mile", "0.000539957", "yard", "1.0936133", "foot", "3.2808399", "inch", "39.3700787",
     "furlong", "0.00497096954", "chain", "0.0497096954", "rod", "0.198838782", "fathom",
     "0.546806649", "light year", "1.05702341e-16"},
    {"Mass", "kg", "1", "g", "1000", "tonne", "0.001", "pound", "2.20462262", "ounce", "35.2739619",
     "stone", "0.157473044", "grain", "15432.3584", "carat", "5000", "short ton", "0.00110231131",
     "long ton", "0.000984206528", "troy ounce", "32.1507466", "slug", "0.0685217659", "dram",
     "564.383391", "hundredweight", "0.0220462262"},
    {"Speed", "m/s", "1", "km/h", "3.6", "mph", "2.23693629", "knot", "1.94384449", "ft/s",
     "3.2808399", "mach", "0.00293866995"},
    {"Area", "m2", "1", "km2", "0.000001", "hectare", "0.0001", "acre", "0.000247105381", "ft2",
     "10.7639104", "in2", "1550.0031", "yd2", "1.19599005", "mi2", "3.86102159e-7"},
    {"Volume", "litre", "1", "m3", "0.001", "ml", "1000", "US gallon", "0.264172052", "UK gallon",
     "0.219969248", "US pint", "2.11337642", "UK pint", "1.75975399", "cup", "4.22675284",
     "fl ounce", "33.8140227", "tablespoon", "67.6280454", "teaspoon", "202.884136", "barrel",
     "0.00628981077", "ft3", "0.0353146667", "in3", "61.0237441"},
    {"Time", "s", "1", "ms", "1000", "minute", "0.0166666667", "hour", "0.000277777778", "day",
     "0.0000115740741", "week", "0.00000165343915", "year", "3.16880878e-8"},
    {"Pressure", "Pa", "1", "kPa", "0.001", "bar", "0.00001", "atm", "0.00000986923267", "psi",
     "0.000145037738", "mmHg", "0.00750061683", "inHg", "0.000295299831", "torr", "0.00750061683"},
    {"Energy", "J", "1", "kJ", "0.001", "cal", "0.239005736", "kcal", "0.000239005736", "Wh",
     "0.000277777778", "kWh", "2.77777778e-7", "BTU", "0.000947817120", "eV", "6.24150907e18",
     "erg", "10000000", "ft lbf", "0.737562149"},
    {"Power", "W", "1", "kW", "0.001", "hp", "0.00134102209", "metric hp", "0.00135962162",
     "BTU/h", "3.41214163", "ft lbf/s", "0.737562149"},
    {"Force", "N", "1", "kN", "0.001", "dyne", "100000", "lbf", "0.224808943", "kgf",
     "0.101971621", "poundal", "7.23301385"},
    {"Data", "byte", "1", "bit", "8", "KiB", "0.0009765625", "MiB", "9.53674316e-7", "GiB",
     "9.31322575e-10", "kB", "0.001", "MB", "0.000001", "GB", "1e-9", "nibble", "2", "word",
     "0.5", "dword", "0.25", "qword", "0.125", "TiB", "9.09494702e-13", "TB", "1e-12"},
    {"Angle", "radian", "1", "degree", "57.2957795", "grad", "63.6619772", "arcminute",
     "3437.74677", "arcsecond", "206264.806", "turn", "0.159154943"},
    {"Frequency", "Hz", "1", "kHz", "0.001", "MHz", "0.000001", "rpm", "60", "rad/s",
     "6.28318531"},
    {"Density", "kg/m3", "1", "g/cm3", "0.001", "lb/ft3", "0.0624279606", "lb/in3",
     "0.0000361272920", "lb/gal", "0.00834540445"},
    {"Flow", "m3/s", "1", "l/s", "1000", "l/min", "60000", "m3/h", "3600", "gal/min",
     "15850.3231", "ft3/min", "2118.88000"},
    {"Torque", "N m", "1", "kN m", "0.001", "lbf ft", "0.737562149", "lbf in", "8.85074579",
     "kgf m", "0.101971621"},
    {"Fuel economy", "km/l", "1", "mpg US", "2.35214583", "mpg UK", "2.82480936"},
    {"Acceleration", "m/s2", "1", "g", "0.101971621", "ft/s2", "3.2808399", "gal", "100"},
    {"Illuminance", "lux", "1", "foot candle", "0.0929030400", "phot", "0.0001"},
    {"Radioactivity", "Bq", "1", "kBq", "0.001", "Ci", "2.7027027e-11", "mCi", "2.7027027e-8",
     "Rd", "0.000001"},
};

// Builds the table text from GROUPS: a "*" line with the base name, then a "name factor" line for
// each pair, as in "*Length", "m 1", "km 0.001". makefile and ordinarytable both start from this
// text, and the sizes makefile compares include its length.
std::string ordinarygroups()
{
    std::string s;
    for (const auto& g : GROUPS) {
        s += '*';
        s += g[0];
        s += "\r\n";
        // Shorter rows are padded with null pointers, which end the loop; a full row such as
        // Length has no null, so the bound stops it after the pair at 27 and 28.
        for (int i = 1; i + 1 < 29 && g[i]; i += 2) {
            s += g[i];
            s += ' ';
            s += g[i + 1];
            s += "\r\n";
        }
    }
    return s;
}

// Binary mode keeps the CR LF pairs and the byte count exactly as given.
bool writefile(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // Closing comes first so that it happens even after a short write; it also flushes, so a full
    // disk may only show up here.
    return fclose(f) == 0 && ok;
}

// Writes size bytes made of copies of unit (cut short at the end) to f.
static bool fill(FILE* f, const char* unit, size_t size)
{
    std::string block;
    size_t ul = strlen(unit);
    while (block.size() < 1 << 16)
        block += unit;
    // Trimmed to whole units so that each block continues the text where the last one ended: a
    // 46-byte unit gives 1424 copies, 65504 bytes.
    block.resize((1 << 16) / ul * ul);
    while (size > 0) {
        size_t n = size < block.size() ? size : block.size();
        if (fwrite(block.data(), 1, n, f) != n)
            return false;
        size -= n;
    }
    return true;
}

// Returns the path of a file with mib * MIB filler bytes plus the groups, or "" on failure. The
// directory must already exist.
std::string makefile(const std::string& dir, filekind kind, size_t mib)
{
    std::string path = dir + (kind == PREAMBLE ? "/preamble-" : "/dropped-") + std::to_string(mib) + ".cfg";
    std::string groups = ordinarygroups();
    // The dropped lines go inside the first group, after its base-name line.
    size_t first = groups.find("\r\n") + 2;
    size_t want = mib * MIB + groups.size();
    struct stat st;
    // Size alone decides reuse; after changing the filler or the groups without changing their
    // length, delete the old files to have them rebuilt.
    if (stat(path.c_str(), &st) == 0 && (size_t)st.st_size == want)
        return path;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return "";
    bool ok;
    if (kind == PREAMBLE) {
        // Notes a person keeps above the table; never a "*" among them.
        ok = fill(f, "Units for the workshop, checked against the handbook; read by people only.\r\n",
                  mib * MIB) &&
             fwrite(groups.data(), 1, groups.size(), f) == groups.size();
    } else {
        // Names without numbers, of one and of two words: the reader drops
        // every one of them, each after a failed search for its number.
        ok = fwrite(groups.data(), 1, first, f) == first &&
             fill(f, "km\r\nstatute mile\r\ninch\r\nlight year in vacuum\r\n", mib * MIB) &&
             fwrite(groups.data() + first, 1, groups.size() - first, f) == groups.size() - first;
    }
    // The close is tested first so that the stream is closed even when a write failed. The
    // incomplete file is then removed, leaving nothing for a later run to pick up.
    if (fclose(f) != 0 || !ok) {
        remove(path.c_str());
        return "";
    }
    return path;
}

// Fills the table through readtable, so it holds what the reader makes of the text. The stream
// reads the string's own buffer, so text must outlive it.
void ordinarytable(base* table)
{
    std::string text = ordinarygroups();
    FILE* f = fmemopen(text.data(), text.size(), "r");
    readtable(f, table);
    fclose(f);
}

// Indexed by keykind, so the order must follow the enum; the benchmark names are built from these.
const char* const KEYKINDNAME[NKEYKINDS] = {
    "grid", "list", "basename", "entryname", "factor", "quantity",
};

// Key scripts live here: the scripted backend reads them in place.
static std::vector<int> script;

// Appends n keys, cycling through chars, which must not be empty. The character sits in the low
// byte under one fixed high byte: "m" gives 0x1E6D.
static void typed(int n, const char* chars)
{
    size_t len = strlen(chars);
    for (int i = 0; i < n; i++)
        script.push_back(0x1E00 | (unsigned char)chars[i % len]);
}

void runkeys(keykind kind, int n, base* table)
{
    static const int GRIDMOVES[] = {K_DOWN, K_RIGHT, K_DOWN, K_LEFT, K_UP, K_RIGHT, K_PGDN,
                                    K_HOME, K_RIGHT, K_END, K_LEFT, K_PGUP};
    static const int LISTMOVES[] = {K_DOWN, K_DOWN, K_RIGHT, K_DOWN, K_UP, K_LEFT, K_DOWN};
    script.clear();
    dogroup g;
    edit field;
    switch (kind) {
    case K_GRID:
        for (int i = 0; i < n; i++)
            script.push_back(GRIDMOVES[i % (sizeof GRIDMOVES / sizeof *GRIDMOVES)]);
        script.push_back(K_ESC);
        break;
    case K_LIST:
        for (int i = 0; i < n; i++)
            script.push_back(LISTMOVES[i % (sizeof LISTMOVES / sizeof *LISTMOVES)]);
        script.push_back(K_ESC);
        break;
    case K_BASENAME:
        script.push_back(K_F2);
        typed(n, "Meters per second");
        script.push_back(K_TAB);
        script.push_back(K_ESC);
        break;
    case K_ENTRYNAME:
        script.push_back(K_F2);
        typed(n, "statute mile");
        script.push_back(K_TAB);
        script.push_back(K_ESC);
        break;
    case K_ENTRYFACTOR:
        script.push_back(K_RIGHT);
        script.push_back(K_F2);
        typed(n, "1609.344");
        script.push_back(K_TAB);
        script.push_back(K_ESC);
        break;
    case K_QUANTITY:
        typed(n, "12.5");
        script.push_back(K_TAB);
        break;
    default:
        return;
    }
    setbackend(&scriptbackend);
    scriptkeys(script.data(), (int)script.size());
    switch (kind) {
    case K_GRID:
    case K_BASENAME:
        g.dounit(12.5, table);
        break;
    case K_QUANTITY:
        field.number(0);
        break;
    default:
        g.editconvert(12.5, table);
        break;
    }
}
