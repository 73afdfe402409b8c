// The names people type on the command line: symbols and short forms from
// the alias files, plurals, both spellings, words of a name; ambiguities
// that list their units; and answers at the edges of a double's range.
#include <gtest/gtest.h>

#include <algorithm>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <sys/stat.h>
#include <vector>

#include "cli/alias.h"
#include "cli/cli.h"
#include "util/cnum.h"
#include "tests/testutil.h"

namespace {

const std::string DEFAULTCFG = KESTRUM_SOURCE_DIR "/convert.cfg";

std::string slurpfile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A person's own folder for the test, $XDG_CONFIG_HOME/kestrum/, holding
// the shipped aliases as their own aliases file unless told otherwise.
class Names : public ::testing::Test {
protected:
    std::string home, folder, old;
    bool hadold = false;

    void SetUp() override
    {
        char d[] = "/tmp/kestrum-names-XXXXXX";
        ASSERT_NE(mkdtemp(d), nullptr);
        home = d;
        folder = home + "/kestrum";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        spit(folder + "/aliases", slurpfile(KESTRUM_SOURCE_DIR "/aliases"));
        if (const char* o = getenv("XDG_CONFIG_HOME"))
            old = o, hadold = true;
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    }
    void TearDown() override
    {
        if (hadold)
            setenv("XDG_CONFIG_HOME", old.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::string cmd = "rm -rf '" + home + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    cliresult ask(std::vector<std::string> args, const std::string& input = "")
    {
        args.insert(args.end(), {"-f", DEFAULTCFG});
        return runcli(args, input);
    }
};

}  // namespace

// Questions as a person types them, one batch line each, with the answer
// or the message each must give.
TEST_F(Names, QuestionsAsPeopleTypeThem)
{
    struct {
        const char* question;
        std::string answer;  // on standard output, or after "kestrum: line N: " on standard error
    } cases[] = {
        // Length: symbols, plurals, both spellings.
        {"3 ft m", "3 foot = 0.9144 metre"},
        {"3 feet metres", "3 foot = 0.9144 metre"},
        {"1 meter foot", "1 metre = 3.28083989501312 foot"},
        {"1 mile km", "1 mile = 1.609344 kilometre"},
        {"2 inches cm", "2 inch = 5.08 centimetre"},
        {"5 yd m", "5 yard = 4.572 metre"},
        {"1 nmi km", "1 nautical mile = 1.852 kilometre"},
        {"10 ch ft", "10 chain = 660 foot"},
        {"1 furlongs yards", "1 furlong = 220 yard"},
        {"1 Feet in", "1 foot = 12 inch"},
        {"1 Meters cm", "1 metre = 100 centimetre"},
        {"1 µm mm", "1 micrometre = 0.001 millimetre"},
        // Area.
        {"1 m² sq ft", "1 square metre = 10.7639104167097 square foot"},
        {"1 ha acres", "1 hectare = 2.47105381467165 acre"},
        {"1 acre m2", "1 acre = 4046.8564224 square metre"},
        {"1 sq mi km²", "1 square mile = 2.589988110336 square kilometre"},
        // Volume.
        {"1 L US gal", "1 litre = 0.264172052358148 US gallon"},
        {"2 liters ml", "2 litre = 2000 millilitre"},
        {"1 m³ L", "1 cubic metre = 1000 litre"},
        {"1 cu ft litres", "1 cubic foot = 28.316846592 litre"},
        {"1 tsp ml", "1 US teaspoon = 4.92892159375 millilitre"},
        {"1 teaspoon tablespoons", "1 US teaspoon = 0.333333333333333 US tablespoon"},
        {"1 imp gal US gal", "1 imperial gallon = 1.20094992550485 US gallon"},
        // Mass.
        {"2 pound kg", "2 pound = 0.90718474 kilogram"},
        {"1 lb kg", "1 pound = 0.45359237 kilogram"},
        {"1 kg lbs", "1 kilogram = 2.20462262184878 pound"},
        {"1 oz g", "1 ounce = 28.349523125 gram"},
        {"1 st lb", "1 stone = 14 pound"},
        {"1 t kg", "1 tonne = 1000 kilogram"},
        {"1 ozt g", "1 troy ounce = 31.1034768 gram"},
        // Time and speed.
        {"1 h s", "1 hour = 3600 second"},
        {"1 wk min", "1 week = 10080 minute"},
        {"1 year s", "1 Julian year = 31557600 second"},
        {"100 km/h mph", "100 kilometre/hour = 62.1371192237334 mile/hour"},
        {"60 miles per hour km/h", "60 mile/hour = 96.56064 kilometre/hour"},
        {"1 kn km/h", "1 knot = 1.852 kilometre/hour"},
        {"1 ft/s m/s", "1 foot/second = 0.3048 metre/second"},
        // Energy, power, pressure, data, angle.
        {"1 kWh J", "1 kilowatt hour = 3600000 joule"},
        {"1 kcal kJ", "1 kilocalorie = 4.184 kilojoule"},
        {"1 hp W", "1 horsepower = 745.69987158227 watt"},
        {"1 kPa psi", "1 kilopascal = 0.145037737730209 psi"},
        {"1 atm Pa", "1 atmosphere = 101325 pascal"},
        {"1 GB MB", "1 gigabyte = 1000 megabyte"},
        {"1 GiB MB", "1 gibibyte = 1073.741824 megabyte"},
        {"1 rad deg", "1 radian = 57.2957795130823 degree"},
        {"1 ° arcmin", "1 degree = 60 arcminute"},
        {"1 turn degrees", "1 turn = 360 degree"},
        // Names that mean more than one unit, and names of none.
        {"1 ton kg", "'ton' matches several units: tonne, short ton, long ton"},
        {"1 ton pound", "'ton' matches several units: tonne, short ton, long ton"},
        {"1 pint l", "'pint' matches several units: US pint, imperial pint"},
        {"1 gallon litre", "'gallon' matches several units: US gallon, imperial gallon"},
        {"1 kilom m", "1 kilometre = 1000 metre"},  // kilometre/hour has no route to metre
        {"1 fl oz ml", "1 US fluid ounce = 29.5735295625 millilitre"},
        {"1 parsec m", "no unit 'parsec' in " + DEFAULTCFG},
        {"1 metre furlongz", "no unit 'furlongz' in " + DEFAULTCFG + "; did you mean 'furlong'?"},
        {"1 KM m", "1 kilometre = 1000 metre"},  // KM reads as no SI symbol
    };
    // Each line gives one line of output: an empty one for a line that
    // fails, whose message goes to standard error.
    std::string input, out, err;
    int n = 0;
    for (const auto& c : cases) {
        input += c.question + std::string("\n");
        n++;
        std::string a = c.answer;
        bool failed = a.find(" = ") == std::string::npos;
        out += failed ? "\n" : a + "\n";
        if (failed)
            err += "kestrum: line " + std::to_string(n) + ": " + a + "\n";
    }
    ASSERT_GE(n, 40);
    cliresult r = ask({"--convert", "-"}, input);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, 2);
}

// Each rule of the matching, with the traps it must not fall into: a
// case that is a symbol's meaning, a start that is a symbol's few letters,
// a plural that is another symbol, a number where a unit is wanted. Every
// question is answered as meant or refused with the reason.
TEST_F(Names, EachRuleOfTheMatchingAndItsTraps)
{
    const std::string in = " in " + DEFAULTCFG;
    struct {
        const char* question;
        std::string answer;  // on standard output, or after "kestrum: line N: " on standard error
    } cases[] = {
        // An alias may name several units: the other side decides where
        // only one of them converts to it, else they are listed.
        {"10 pt mm", "10 point = 3.52777777777778 millimetre"},
        {"1 pt ml", "'pt' matches several units: US pint, imperial pint"},
        {"1 gal l", "'gal' matches several units: US gallon, imperial gallon"},
        {"1 gallon L", "'gallon' matches several units: US gallon, imperial gallon"},
        {"2 pt in", "2 point = 0.0277777777777778 inch"},
        {"1 pt kg", "'pt' matches several units: point, US pint, imperial pint"},
        // A word that names several units through its parts, decided so.
        {"3 FT IN", "3 foot = 36 inch"},
        {"1 kilom m", "1 kilometre = 1000 metre"},
        {"1 kilom mph", "1 kilometre/hour = 0.621371192237334 mile/hour"},
        // Powers with a caret, as the aliases write them with ² or 2.
        {"1 acre m^2", "1 acre = 4046.8564224 square metre"},
        {"1 km^2 mi^2", "1 square kilometre = 0.386102158542446 square mile"},
        {"1 ft^3 in^3", "1 cubic foot = 1728 cubic inch"},
        {"1 m^3 L", "1 cubic metre = 1000 litre"},
        {"1 cm^3 ml", "1 millilitre = 1 millilitre"},
        {"1 m^4 L", "no unit 'm^4'" + in},
        // A word that reads as an SI symbol keeps its case: the SI's own
        // writing of it, where the table holds it, and else no unit.
        {"1 Mm Pa", "no unit 'Mm'" + in + ": Mm is the megametre, and a symbol's case is its meaning"},
        {"1 MS s", "no unit 'MS'" + in + ": MS is the megasiemens, and a symbol's case is its meaning"},
        {"1 mS s", "no unit 'mS'" + in + ": mS is the millisiemens, and a symbol's case is its meaning"},
        {"1 Mb kB", "no unit 'Mb'" + in + ": Mb is the megabit, and a symbol's case is its meaning"},
        {"1 kb B", "no unit 'kb'" + in + ": kb is the kilobit, and a symbol's case is its meaning"},
        {"1 PA Pa", "no unit 'PA'" + in + ": PA is the petaampere, and a symbol's case is its meaning"},
        {"1 ps kPa", "no unit 'ps'" + in + ": ps is the picosecond, and a symbol's case is its meaning"},
        {"1 us ms", "no unit 'us'" + in + ": \xC2\xB5s is the microsecond, and a symbol's case is its meaning"},
        {"1 kt m", "no unit 'kt'" + in + ": kt is the kilotonne, and a symbol's case is its meaning"},
        {"1 mb bar", "no unit 'mb'" + in + ": mb is the millibit, and a symbol's case is its meaning"},
        {"1 Km mi", "1 kilometre = 0.621371192237334 mile"},
        {"1 KB B", "1 kilobyte = 1000 byte"},
        {"1 Kg lb", "1 kilogram = 2.20462262184878 pound"},
        {"8 b B", "8 bit = 1 byte"},
        // Other case: spelled-out names freely, symbols that read as no
        // SI symbol; never a letter alone, nor a symbol of two letters
        // that would gain a capital.
        {"1 MILE KM", "1 mile = 1.609344 kilometre"},
        {"1 Metre FOOT", "1 metre = 3.28083989501312 foot"},
        {"1 Kilogram LBS", "1 kilogram = 2.20462262184878 pound"},
        {"1 FT m", "1 foot = 0.3048 metre"},
        {"1 Ft in", "1 foot = 12 inch"},
        {"1 KG LB", "1 kilogram = 2.20462262184878 pound"},
        {"60 MPH km/h", "60 mile/hour = 96.56064 kilometre/hour"},
        {"1 PSI kPa", "1 psi = 6.89475729316836 kilopascal"},
        {"1 kpa psi", "1 kilopascal = 0.145037737730209 psi"},
        {"1 KWH J", "1 kilowatt hour = 3600000 joule"},
        {"1 gb MB", "no unit 'gb'" + in + "; did you mean 'GB'?"},
        {"1 Nm ft", "no unit 'Nm'" + in + "; did you mean 'NM'?"},
        {"1 M ft", "no unit 'M'" + in + "; did you mean 'm'?"},
        {"1 G kg", "no unit 'G'" + in + "; did you mean 'g'?"},
        // The capital-C Calorie is the food calorie; CAL may be either.
        {"1 Calorie kJ", "1 kilocalorie = 4.184 kilojoule"},
        {"1 Cal kJ", "1 kilocalorie = 4.184 kilojoule"},
        {"1 kcal Cal", "1 kilocalorie = 1 kilocalorie"},
        {"2 Calories kcal", "2 kilocalorie = 2 kilocalorie"},
        {"1 cal J", "1 calorie = 4.184 joule"},
        {"1 CAL J", "'CAL' matches several units: calorie, kilocalorie"},
        // Plurals of three letters and more; a symbol takes none.
        {"2 days hours", "2 day = 48 hour"},
        {"3 cups ml", "3 US cup = 709.7647095 millilitre"},
        {"2 inches of mercury kPa", "2 inch of mercury = 6.772777280682 kilopascal"},
        {"1 Pas Pa", "no unit 'Pas'" + in},
        {"2 kgs lb", "no unit 'kgs'" + in},
        // A base unit's number in the grid is #N; a number is no unit.
        {"1 metre #5", "1 metre = 0.000621371192237334 mile"},
        {"1 metre 5", "'5' is a number where a unit's name is wanted (a base unit's number in the grid is #N)"},
        {"1 metre 1/2", "'1/2' is a number where a unit's name is wanted (a base unit's number in the grid is #N)"},
        // What no quantity takes is no number either.
        {"1 metre nan", "no unit 'nan'" + in},
        {"1 metre 0x1p3", "no unit '0x1p3'" + in},
        {"1 #21 m", "no unit '#21'" + in},
        // Parts of a name: a whole word of three letters or more, a start
        // spelled out to four letters or more, never a symbol's letters.
        {"1 nautic m", "1 nautical mile = 1852 metre"},
        {"1 kilomet ft", "1 kilometre = 3280.83989501312 foot"},
        {"1 year days", "1 Julian year = 365.25 day"},
        {"1 Da min", "no unit 'Da'" + in},
        {"1 ft lb W", "no route from foot pound-force to watt" + in},
        {"1 squ m", "no unit 'squ'" + in},
        {"1 of bar", "no unit 'of'" + in},
        // "to" between FROM and TO joins them; "in" is the inch.
        {"3 ft to m", "3 foot = 0.9144 metre"},
        {"1 nautical mile to km", "1 nautical mile = 1.852 kilometre"},
        {"1 ft to parsec", "no unit 'parsec'" + in},
        {"1 ft in", "1 foot = 12 inch"},
        // The word that names nothing, alone, with the names near it.
        {"1 km mi extra", "no unit 'extra'" + in},
        {"1 kilomtre mile", "no unit 'kilomtre'" + in + "; did you mean 'kilometre'?"},
        {"1 lea m", "no unit 'lea'" + in},
        {"1 km mi ft", "'km mi ft' names more units than a FROM and a TO"},
    };
    std::string input, out, err;
    int n = 0;
    for (const auto& c : cases) {
        input += c.question + std::string("\n");
        n++;
        std::string a = c.answer;
        bool failed = a.find(" = ") == std::string::npos;
        out += failed ? "\n" : a + "\n";
        if (failed)
            err += "kestrum: line " + std::to_string(n) + ": " + a + "\n";
    }
    cliresult r = ask({"--convert", "-"}, input);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, 2);
}

// The short names people type for units the default table holds, each
// answered: the shipped aliases give them.
TEST_F(Names, ShortNamesOfTheDefaultTable)
{
    struct {
        const char* question;
        const char* answer;
    } cases[] = {
        {"1 sqft m2", "1 square foot = 0.09290304 square metre"},
        {"1 sq. ft m2", "1 square foot = 0.09290304 square metre"},
        {"1 ft^2 in^2", "1 square foot = 144 square inch"},
        {"1 qt ml", "1 US quart = 946.352946 millilitre"},
        {"1 fl oz ml", "1 US fluid ounce = 29.5735295625 millilitre"},
        {"1 floz ml", "1 US fluid ounce = 29.5735295625 millilitre"},
        {"1 cc ml", "1 millilitre = 1 millilitre"},
        {"1 cm3 L", "1 millilitre = 0.001 litre"},
        {"1000 mil in", "1000 thou = 1 inch"},
        {"1 hPa mbar", "1 millibar = 1 millibar"},
        {"1 BTU/hr W", "1 BTU/hour = 0.293071070172222 watt"},
        {"60 mi/hr km/h", "60 mile/hour = 96.56064 kilometre/hour"},
        {"1 ft/sec m/s", "1 foot/second = 0.3048 metre/second"},
        {"1000 msec s", "1000 millisecond = 1 second"},
        {"100 kmph mph", "100 kilometre/hour = 62.1371192237334 mile/hour"},
        {"1 kW h J", "1 kilowatt hour = 3600000 joule"},
        {"1 UK gallon l", "1 imperial gallon = 4.54609 litre"},
        {"1 UK gal l", "1 imperial gallon = 4.54609 litre"},
        {"1 imp pint ml", "1 imperial pint = 568.26125 millilitre"},
        {"1 UK pint ml", "1 imperial pint = 568.26125 millilitre"},
        {"1 imperial pt ml", "1 imperial pint = 568.26125 millilitre"},
        {"1 ft lb J", "1 foot pound-force = 1.3558179483314 joule"},
    };
    std::string input, out;
    for (const auto& c : cases) {
        input += c.question + std::string("\n");
        out += c.answer + std::string("\n");
    }
    cliresult r = ask({"--convert", "-"}, input);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// The words of the command line, each of which counts: an empty one is no
// name, and one that holds a blank is a name of its own.
TEST_F(Names, EveryWordOfTheCommandLineCounts)
{
    cliresult r = ask({"--convert", "1", "", "mi"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kestrum: an empty word where a unit's name is wanted\n");
    r = ask({"--convert", "1", "mile", ""});
    EXPECT_EQ(r.err, "kestrum: an empty word where a unit's name is wanted\n");
    r = ask({"--convert", "1", "km", "mi", "extra"});
    EXPECT_EQ(r.err, "kestrum: no unit 'extra' in " + DEFAULTCFG + "\n");
}

// A typed name of control bytes, longer as the messages show it than any
// name of the table, is no unit, said with its bytes spelled out; so is a
// line that holds it. The sanitizer build runs this too.
TEST_F(Names, ControlBytesInATypedName)
{
    std::string name = "m" + std::string(20, '\x01'), shown = "m";
    for (int i = 0; i < 20; i++)
        shown += "\\x01";
    for (const std::vector<std::string>& words : {std::vector<std::string>{name, "km"},
                                                  std::vector<std::string>{name},
                                                  std::vector<std::string>{"km", name}}) {
        std::vector<std::string> args = {"--convert", "1"};
        args.insert(args.end(), words.begin(), words.end());
        cliresult r = ask(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "kestrum: no unit '" + shown + "' in " + DEFAULTCFG + "\n");
    }
    cliresult r = ask({"--convert", "-"}, "1 " + name + " km\n");
    EXPECT_EQ(r.err, "kestrum: line 1: no unit '" + shown + "' in " + DEFAULTCFG + "\n");
}

// The command line splits its words as a batch line does, and a table
// names the unit it was asked for when the name was not typed in full.
TEST_F(Names, CommandLineWordsNeedNoQuotes)
{
    struct {
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {{"1", "US", "teaspoon", "millilitre"}, "1 US teaspoon = 4.92892159375 millilitre\n", ""},
        {{"1", "US teaspoon", "millilitre"}, "1 US teaspoon = 4.92892159375 millilitre\n", ""},
        {{"2", "nautical", "miles", "km"}, "2 nautical mile = 3.704 kilometre\n", ""},
        {{"1", "ton", "pound"}, "", "kestrum: 'ton' matches several units: tonne, short ton, long ton\n"},
        {{"1", "US", "pint"}, "1 US pint:\n"
                              "litre                    0.473176473 = 0.473176473\n"
                              "US gallon                0.125000000 = 0.125\n", ""},
        {{"1", "US", "foot"}, "", "kestrum: no unit 'US' in " + DEFAULTCFG + "\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--convert"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        cliresult r = ask(args);
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.args[1];  // a table goes on
        EXPECT_EQ(r.out.size() == c.out.size(), c.out.find(':') == std::string::npos) << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
    }
    cliresult r = ask({"--convert", "3", "ft"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n', 8) + 1),
              "3 foot:\n"
              "metre                    0.304800000 = 0.9144\n");
}

// An alias of one's own adds to and overrides the shipped ones; one whose
// target the table lacks is passed over; --names offers them all.
TEST_F(Names, OwnAliasesAndTheirTargets)
{
    spit(folder + "/aliases", "# mine\n  ft  =  inch  \nzz = metre\nqq = parsec\nbad line\n"
                              "both = foot | inch\nmost = mile | parsec\n");
    cliresult r = ask({"--convert", "1", "ft", "zz"});
    EXPECT_EQ(r.out, "1 inch = 0.0254 metre\n") << r.err;
    r = ask({"--convert", "1", "qq", "m"});
    EXPECT_EQ(r.err, "kestrum: no unit 'qq' in " + DEFAULTCFG + "\n");
    // An alias of several units names those of them the table holds.
    r = ask({"--convert", "1", "both", "m"});
    EXPECT_EQ(r.err, "kestrum: 'both' matches several units: inch, foot\n");
    r = ask({"--convert", "1", "most", "km"});
    EXPECT_EQ(r.out, "1 mile = 1.609344 kilometre\n") << r.err;
    r = ask({"--names"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nft\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nzz\n"), std::string::npos);
    EXPECT_EQ(r.out.find("qq"), std::string::npos);
    EXPECT_NE(r.out.find("\nmetre\n"), std::string::npos);
}

// One question looks its words up in the aliases themselves, a batch in
// an index of them: both find the same units. Of two lines with one name
// the later applies, even when its target is not in the table; an alias in
// other case finds every alias it may be, each as its own line says.
TEST_F(Names, OneQuestionAndABatchFindTheSameAliases)
{
    // A name spelt in more ways than a question keeps at hand, the first
    // spelling's earlier line hidden by its later one.
    std::string spelt;
    for (int k = 0; k < 19; k++) {
        std::string v = "abcde";
        for (int i = 0; i < 5; i++)
            if (k >> i & 1)
                v[i] = (char)toupper(v[i]);
        spelt += v + (k ? " = foot\n" : " = yard\n");
    }
    spelt += "abcde = foot\n";
    spit(folder + "/aliases", "ft = inch\nft = foot\nzz = metre\nzz = parsec\nKiloM = kilometre\n"
                              "kilom = mile\nkilom = yard\nboth = foot | inch\nBoth = mile\n" + spelt);
    struct {
        const char* question;
        const char* out;
        const char* err;  // after "kestrum: " and, in a batch, "line N: "
    } cases[] = {
        {"1 ft m", "1 foot = 0.3048 metre\n", ""},
        {"1 zz m", "", "no unit 'zz' in " KESTRUM_SOURCE_DIR "/convert.cfg\n"},
        {"1 KILOM m", "", "'KILOM' matches several units: kilometre, yard\n"},
        {"1 kilom ft", "1 yard = 3 foot\n", ""},
        {"1 both m", "", "'both' matches several units: inch, foot\n"},
        {"1 BOTH km", "", "'BOTH' matches several units: inch, foot, mile\n"},
        {"2 feet inch", "2 foot = 24 inch\n", ""},
        {"1 ABCDE in", "1 foot = 12 inch\n", ""},
    };
    std::string batch, out, err;
    int line = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        std::vector<std::string> words{"--convert"};
        std::istringstream in(c.question);
        for (std::string w; in >> w;)
            words.push_back(w);
        cliresult r = ask(words);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, *c.err ? "kestrum: " + std::string(c.err) : "");
        batch += c.question + std::string("\n");
        out += *c.out ? c.out : "\n";
        line++;
        if (*c.err)
            err += "kestrum: line " + std::to_string(line) + ": " + c.err;
    }
    cliresult r = ask({"--convert", "-"}, batch);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
}

// Every pair of units of the default table answers a quantity whose
// answer lies near either end of a double's range, to the digits the
// answer for 1 gives; and answers beyond the range are errors.
TEST_F(Names, AnswersAtTheEdgesOfTheRange)
{
    spit(folder + "/aliases", "");
    // The table's units as --list gives them (--names holds the scales too,
    // which are no factors).
    std::vector<std::string> names;
    std::istringstream list(ask({"--list"}).out);
    for (std::string line; std::getline(list, line);) {
        std::string name = line.substr(line.find('\t') + 1);
        name.erase(name.find('\t'));
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    ASSERT_GT(names.size(), 100u);
    std::string ones;
    for (const std::string& a : names)
        for (const std::string& b : names)
            ones += "1 " + a + "\t" + b + "\n";
    cliresult one = ask({"--convert", "-", "-d", "17"}, ones);
    std::istringstream answers(one.out);
    std::string big, small;
    std::vector<double> want;
    int pairs = 0;
    for (std::string line; std::getline(answers, line);) {
        // "1 FROM = VALUE TO": the names are known, so the value is found
        // after the first " = "; a pair that has no answer gives an empty
        // line.
        if (line.empty())
            continue;
        size_t eq = line.find(" = ");
        std::string from = line.substr(2, eq - 2);
        std::string rest = line.substr(eq + 3);
        double f = cstrtod(rest.c_str(), nullptr);
        std::string to = rest.substr(rest.find(' ') + 1);
        char q[64];
        snprintf(q, sizeof q, "%.17g", 1e308 / std::max(f, 1.0));
        big += q + (" " + from + "\t" + to + "\n");
        snprintf(q, sizeof q, "%.17g", 1e-300 / std::min(f, 1.0));
        small += q + (" " + from + "\t" + to + "\n");
        want.push_back(f);
        pairs++;
    }
    EXPECT_GT(pairs, 1000);
    for (const std::string* input : {&big, &small}) {
        cliresult r = ask({"--convert", "-", "-d", "17"}, *input);
        EXPECT_EQ(r.err.find("out of range"), std::string::npos) << r.err.substr(0, 300);
        EXPECT_EQ(r.err.find("too small"), std::string::npos) << r.err.substr(0, 300);
        std::istringstream qs(*input), got(r.out);
        std::string qline, gline;
        for (double f : want) {
            std::getline(qs, qline);
            std::getline(got, gline);
            double q = cstrtod(qline.c_str(), nullptr);
            double v = cstrtod(gline.substr(gline.find(" = ") + 3).c_str(), nullptr);
            ASSERT_NEAR(v / (q * f), 1, 1e-12) << qline << " gave " << gline;
        }
    }
    struct {
        const char* question;
        const char* err;
    } edges[] = {
        {"1e307 minute hour", ""},
        {"1e308 metre micrometre", "1e308 metre in micrometre is out of range for a number"},
        {"4.9e-324 metre kilometre", "'4.9e-324' is out of range for a number"},
        {"1e-320 metre kilometre", "'1e-320' is out of range for a number"},
        {"1e-306 metre kilometre", "1e-306 metre in kilometre is too small for a number"},
        {"2.3e-308 micrometre metre", "2.3e-308 micrometre in metre is too small for a number"},
        {"0 metre kilometre", ""},
    };
    for (const auto& e : edges) {
        cliresult r = ask({"--convert", "-"}, e.question + std::string("\n"));
        EXPECT_EQ(r.err, *e.err ? "kestrum: line 1: " + std::string(e.err) + "\n" : "") << e.question;
    }
    EXPECT_EQ(ask({"--convert", "1e307", "minute", "hour"}).out, "1e307 minute = 1.66666666666667e+305 hour\n");
}

TEST_F(Names, DigitsOfAnAnswer)
{
    EXPECT_EQ(ask({"--convert", "1", "mile", "km", "-d", "4"}).out, "1 mile = 1.609 kilometre\n");
    EXPECT_EQ(ask({"--digits=1", "--convert", "1", "mile", "km"}).out, "1 mile = 2 kilometre\n");
    EXPECT_EQ(ask({"--convert", "1", "metre", "foot", "--digits", "17"}).out,
              "1 metre = 3.2808398950131235 foot\n");
    EXPECT_EQ(ask({"--convert", "-", "-d", "3"}, "1 inch foot\n").out, "1 inch = 0.0833 foot\n");
    const std::string hand = "1.2345 hand:\n"
                             "inch                     4.000000000 = 4.9\n";
    EXPECT_EQ(ask({"--convert", "1.2345", "hand", "-d", "2"}).out.substr(0, hand.size()), hand);
    EXPECT_EQ(ask({"--convert", "1", "in", "-d", "2"}).out.substr(0, 50),
              "1 inch:\n"
              "millimetre              25.400000000 = 25\n");
    // Never more digits than the shortest form that reads back as the same
    // number: no digits that no double holds.
    struct {
        const char* digits;
        std::vector<std::string> question;
        const char* answer;
    } most[] = {
        {"17", {"1", "ft", "m"}, "1 foot = 0.3048 metre\n"},
        {"16", {"1", "ft", "m"}, "1 foot = 0.3048 metre\n"},
        {"17", {"1", "in", "ft"}, "1 inch = 0.08333333333333333 foot\n"},
        {"17", {"1e15", "ft", "m"}, "1e15 foot = 304800000000000 metre\n"},
        {"17", {"1e20", "ft", "m"}, "1e20 foot = 3.048e+19 metre\n"},
        {"5", {"1e20", "ft", "m"}, "1e20 foot = 3.048e+19 metre\n"},
        {"17", {"1e30", "mm", "m"}, "1e30 millimetre = 1e+27 metre\n"},
        {"17", {"1e-10", "m", "mm"}, "1e-10 metre = 1.0000000000000001e-07 millimetre\n"},
        {"17", {"300", "m", "m"}, "300 metre = 300 metre\n"},
    };
    for (const auto& c : most) {
        std::vector<std::string> args = {"--convert"};
        args.insert(args.end(), c.question.begin(), c.question.end());
        args.insert(args.end(), {"-d", c.digits});
        EXPECT_EQ(ask(args).out, c.answer) << c.question[0] << " -d " << c.digits;
    }
    for (const char* bad : {"0", "18", "x", "-1", "4x", ""}) {
        cliresult r = ask({"--convert", "1", "mile", "km", "-d", bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(r.err, "kestrum: option '-d' takes a number of digits from 1 to 17, not '" +
                             std::string(bad) + "'\n");
    }
    cliresult r = runcli({"--convert", "1", "mile", "-d"});
    EXPECT_EQ(r.err, "kestrum: option '-d' requires a number of digits (kestrum --help)\n");
}

// The shipped aliases name units of the default table, each alias once.
TEST_F(Names, ShippedAliasesCheckCleanAgainstTheDefaultTable)
{
    spit(folder + "/convert.cfg", slurpfile(DEFAULTCFG));
    cliresult r = runcli({"--check", folder + "/convert.cfg"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(": 0 findings in 20 base units"), std::string::npos) << r.out;
}

// --check reads the alias files as the conversions do and says, with file
// and line, what they would not give.
TEST_F(Names, CheckFindsWhatTheAliasFilesWouldNotGive)
{
    std::string table = folder + "/convert.cfg", aliases = folder + "/aliases";
    spit(table, "*metre\r\nfoot 3.28\r\ninch 39.37\r\n");
    // Line 11 holds a NUL: a byte of the line, never its end.
    spit(aliases, std::string("# mine\n"
                  "ft = foot\n"
                  "no equals sign\n"
                  "  = foot\n"
                  "in =\n"
                  "ft = inch\n"                 // 6: given twice
                  "foot = inch\n"               // 7: a unit itself, naming another
                  "pc = parsec\n"               // 8: no such unit
                  "bell\x07 = foot\n"           // 9: a control byte
                  "metre = metre\n"
                  "kmzz\0junk = metre\n"        // 11: a NUL
                  "x = parsec\n"                // 12: no such unit
                  "y = foot | inch\n"           // units, both of them
                  "z = foot | parsec\n",        // 14: one is no unit
                  170));
    cliresult r = runcli({"--check", table});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Checking " + table + "\n" +
                         aliases + ":3: no '=' between an alias and a unit name\n" +
                         aliases + ":4: no alias before '='\n" +
                         aliases + ":5: no unit name after '='\n" +
                         aliases + ":9: not UTF-8 text without control characters\n" +
                         aliases + ":11: not UTF-8 text without control characters\n" +
                         aliases + ":6: 'ft' is given on line 2 already\n" +
                         aliases + ":7: 'foot' is a unit of the table itself, so it never names 'inch'\n" +
                         aliases + ":8: 'pc' names 'parsec', which is no unit of the table\n" +
                         aliases + ":12: 'x' names 'parsec', which is no unit of the table\n" +
                         aliases + ":14: 'z' names 'foot | parsec', which is no unit of the table\n" +
                         table + ": 10 findings in 1 base units and 2 transforms\n");
    // A table elsewhere need not have every alias's unit, nor keep clear of
    // the aliases' names; the lines that cannot be read are still said.
    std::string other = home + "/other.cfg";
    spit(other, "*metre\r\nfoot 3.28\r\ninch 39.37\r\n");
    r = runcli({"--check", other});
    EXPECT_EQ(r.out.find("parsec"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("a unit of the table itself"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(aliases + ":3: no '='"), std::string::npos) << r.out;
}

// Past the limit of aliases in one file one finding says where the
// reading stopped; the lines after it are not read, so they add nothing.
TEST_F(Names, AnAliasFilePastTheLimitIsReadUpToIt)
{
    std::string table = folder + "/convert.cfg", aliases = folder + "/aliases";
    spit(table, "*metre\r\nfoot 3.28\r\n");
    std::string text = "# many\n";
    for (int i = 0; i < MAXALIASES; i++)
        text += "f" + std::to_string(i) + " = foot\n";
    text += "\n# the last alias above\n";                        // 4098 and 4099
    text += "far = foot\nno equals sign\nx = parsec\n\x01\n";   // 4100 on: not read
    spit(aliases, text);
    cliresult r = runcli({"--check", table});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Checking " + table + "\n" + aliases + ":4100: more than " +
                         std::to_string(MAXALIASES) +
                         " aliases in one file: this line and the lines after it are not read\n" +
                         table + ": 1 finding in 1 base units and 1 transforms\n");
    r = ask({"--convert", "1", "f4095", "metre"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(ask({"--convert", "1", "far", "metre"}).status, 0);
}

// Lines that cannot be read are listed up to MAXALIASES of them and the
// rest counted, so that a file of junk takes no more memory than one of
// aliases; the aliases among and after them are read as ever.
TEST_F(Names, LinesThatCannotBeReadAreListedUpToTheLimitAndCounted)
{
    std::string table = folder + "/convert.cfg", aliases = folder + "/aliases";
    spit(table, "*metre\r\nfoot 3.28\r\n");
    std::string text;
    for (int i = 0; i < MAXALIASES + 3; i++)
        text += i == 5 ? "early = foot\n" : "junk\n";
    text += "late = foot\n";
    spit(aliases, text);
    cliresult r = runcli({"--check", table});
    EXPECT_EQ(r.status, 1);
    std::string why = ": no '=' between an alias and a unit name\n";
    size_t listed = 0;
    for (size_t at = 0; (at = r.out.find(why, at)) != std::string::npos; at += why.size())
        listed++;
    EXPECT_EQ(listed, (size_t)MAXALIASES);
    // The last listed is line MAXALIASES + 1 (line 6 is an alias); two more follow it.
    EXPECT_NE(r.out.find(aliases + ":" + std::to_string(MAXALIASES + 1) + why), std::string::npos);
    EXPECT_EQ(r.out.find(aliases + ":" + std::to_string(MAXALIASES + 2) + why), std::string::npos);
    std::string tail = aliases + ": 2 more lines that cannot be read, after the " + std::to_string(MAXALIASES) +
                       " listed\n" + table + ": " + std::to_string(MAXALIASES + 2) +
                       " findings in 1 base units and 1 transforms\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    for (const char* name : {"early", "late"})
        EXPECT_EQ(ask({"--convert", "1", name, "metre"}).out, "1 foot = 0.3048 metre\n") << name;
}

// An alias file is read a piece at a time: lines that straddle where one
// read ends and the next begins, a line too long there, a line of the
// longest length and one a byte longer, and a last line without its end
// are read as any other.
TEST_F(Names, AnAliasFileReadsTheSameWhereverItsPiecesEnd)
{
    std::string table = folder + "/convert.cfg", aliases = folder + "/aliases";
    spit(table, "*metre\r\nfoot 3.28\r\n");
    std::string text;
    long lines = 0;
    auto add = [&](const std::string& line) {
        text += line;
        lines++;
    };
    // Comments up to a few bytes before each multiple of a read's size.
    auto padto = [&](size_t at) {
        while (text.size() + 40 < at)
            add(std::string(30, '#') + "\n");
        add(std::string(at - text.size() - 6, '#') + "\n");
    };
    padto(ALIASCHUNK - 2000);
    add(std::string(3000, 'x') + " = foot\n");  // too long, across the end of a read
    long across = lines;
    add("near = foot\r\n");
    add(std::string(ALIASCHUNK + 4464, 'y') + " = foot\n");  // longer than a read
    long longer = lines;
    padto(3 * ALIASCHUNK);
    add("edge = foot\n");  // begins a few bytes before a read ends
    std::string longest = std::string(ALIASLINELEN - 7, 'a');
    add(longest + " = foot\n");  // ALIASLINELEN bytes: read
    add("b" + longest + " = foot\n");  // one more: too long
    long over = lines;
    add("last = foot");
    spit(aliases, text);
    cliresult r = runcli({"--check", table});
    std::string toolong = ": longer than " + std::to_string(ALIASLINELEN) + " bytes\n";
    EXPECT_EQ(r.out, "Checking " + table + "\n" + aliases + ":" + std::to_string(across) + toolong + aliases +
                         ":" + std::to_string(longer) + toolong + aliases + ":" + std::to_string(over) +
                         toolong + table + ": 3 findings in 1 base units and 1 transforms\n");
    for (const char* name : {"near", "edge", "last"})
        EXPECT_EQ(ask({"--convert", "1", name, "metre"}).out, "1 foot = 0.3048 metre\n") << name;
    // Too long to be typed as a word, so --names shows what was read.
    r = ask({"--names"});
    EXPECT_NE(r.out.find("\n" + longest + "\n"), std::string::npos);
    EXPECT_EQ(r.out.find("b" + longest), std::string::npos);
}

TEST_F(Names, CheckOfAFileWithoutATable)
{
    std::string notes = home + "/notes.txt";
    spit(notes, "Shopping: 2 litres of milk, 500 g of flour.\n");
    spit(folder + "/aliases", "");
    cliresult r = runcli({"--check", notes});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Checking " + notes + "\n" + notes +
                         ": holds no base unit: a table begins at the first \"*\" of its file\n" +
                         notes + ": 1 finding in 0 base units and 0 transforms\n");
}
