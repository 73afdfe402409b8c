// The command line: the options that answer without the screen, the
// errors that stop the program before it starts, and what is left for the
// screen program to read as its file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#include <unistd.h>

#include "cli/cli.h"
#include "tests/testutil.h"

// Both spellings must answer on standard output with status 0 and leave the error stream empty,
// and the text must name each screen area along with the command forms.
TEST(Cli, HelpShowsUsageAndTheKeysOfEveryArea)
{
    for (const char* opt : {"--help", "-h"}) {
        cliresult r = runcli({opt});
        EXPECT_EQ(r.status, 0) << opt;
        EXPECT_EQ(r.err, "");
        // Searching backwards from position 0 can match only at index 0, so this asks whether the
        // text starts with the usage line; the same line further down would give npos and fail.
        EXPECT_EQ(r.out.rfind("Usage: kestrum [FILE]\n", 0), 0u) << r.out;
        for (const char* area : {"Quantity field", "Base unit grid", "Conversion list",
                                 "Editors", "Save question", "F2", "Ins", "PgUp",
                                 "kestrum --convert QTY FROM [TO] [-d N] [-f FILE]", "kestrum --convert - [-d N] [-f FILE]",
                                 "kestrum --list [-f FILE]", "kestrum --check [FILE]",
                                 "-f, --file FILE"})
            EXPECT_NE(r.out.find(area), std::string::npos) << area;
        // A usage screen that fits a terminal without wrapping.
        size_t start = 0;
        // Here nl - start is the line's length without its newline, and start then moves just past
        // that newline. The limit of 79 leaves the last column of an 80-column screen free.
        for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
            EXPECT_LE(nl - start, 79u) << r.out.substr(start, nl - start);
    }
}

TEST(Cli, VersionIsTheIntrosVersion)
{
    // The first line, "kestrum 1.0", takes indexes 0 to 10 and its newline index 11. Searching
    // from 12 therefore finds the end of the second line, and the comparison below covers exactly
    // two lines. A version of another length needs another start.
    cliresult r = runcli({"--version"});
    EXPECT_EQ(r.status, 0);
    // The version, then the licence in the usual form.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n', 12) + 1),
              "kestrum 1.0\nCopyright (C) 2026 the Kestrum developers\n");
    EXPECT_NE(r.out.find("\nLicense MIT: <https://opensource.org/license/mit>\n"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST(Cli, UnknownOptionsAreOneLineErrorsWithStatus2)
{
    // A valid file follows each bad option and must not save the run. The list also holds near
    // misses: a known option with letters added, one given a value it does not take, and two short
    // options run together.
    for (const char* opt : {"-x", "--colour", "-", "--helpme", "--version=2", "-hx"}) {
        cliresult r = runcli({opt, "convert.cfg"});
        EXPECT_EQ(r.status, 2) << opt;
        EXPECT_EQ(r.out, "") << opt;
        EXPECT_EQ(r.err, std::string("kestrum: unknown option '") + opt +
                             "' (kestrum --help lists the options)\n");
    }
}

TEST(Cli, FileArgumentsAreLeftToTheScreenProgram)
{
    struct {
        const char* label;
        std::vector<std::string> args;
        const char* file;  // the file the screen program will read
    } cases[] = {
        {"no arguments", {}, nullptr},
        {"a file", {"units.cfg"}, "units.cfg"},
        {"a file that looks like an option", {"./-name"}, "./-name"},
        {"a file after --", {"--", "-name"}, "-name"},
        {"an option's name after --", {"--", "--help"}, "--help"},
        {"-- alone", {"--"}, nullptr},  // names none: the default choice
        {"--file", {"--file", "units.cfg"}, "units.cfg"},
        {"-f", {"-f", "-name"}, "-name"},
        {"--file=", {"--file=units.cfg"}, "units.cfg"},
    };
    for (auto& c : cases) {
        cliresult r = runcli(c.args);
        EXPECT_TRUE(r.screen) << c.label;
        EXPECT_EQ(r.status, 0) << c.label;
        EXPECT_EQ(r.out + r.err, "") << c.label;
        EXPECT_EQ(r.file, c.file ? c.file : "") << c.label;
    }
}

TEST(Cli, ASecondFileIsAnError)
{
    // The message must name the later argument, however the first file was given: plain, after
    // "--" or through --file.
    struct {
        const char* label;
        std::vector<std::string> args;
        const char* second;
    } cases[] = {
        {"two files", {"my", "units.cfg"}, "units.cfg"},
        {"two files after --", {"--", "a", "b"}, "b"},
        {"a file and --file", {"--file", "a", "b"}, "b"},
    };
    for (auto& c : cases) {
        cliresult r = runcli(c.args);
        EXPECT_EQ(r.status, 2) << c.label;
        EXPECT_EQ(r.out, "") << c.label;
        EXPECT_EQ(r.err, std::string("kestrum: one configuration file at most, not '") + c.second +
                             "' as well\n") << c.label;
    }
}

TEST(Cli, AFailedWriteIsReported)
{
    FILE* full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    FILE* err = tmpfile();
    char prog[] = "kestrum", opt[] = "--help";
    char* argv[] = {prog, opt, nullptr};
    request r = clirun(2, argv, full, err);
    EXPECT_EQ(r.result, outcome::unwritten);
    EXPECT_EQ(exitstatus(r.result), 1);
    fclose(full);
    EXPECT_EQ(slurp(err).rfind("kestrum: cannot write output: ", 0), 0u);
}

// The options in their usual GNU forms: -c for --convert, -d5 as -d 5,
// "--" ending the options, a word that begins like a number an operand;
// an option that the mode does not use is refused; a question typed
// without -c is offered back with it.
TEST(Cli, OptionsInTheirUsualForms)
{
    const std::string cfg = KESTRUM_SOURCE_DIR "/convert.cfg";
    struct {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{"-c", "3", "ft", "m", "-f", cfg}, 0, "3 foot = 0.9144 metre\n", ""},
        {{"-f", cfg, "3", "ft", "m", "--convert"}, 0, "3 foot = 0.9144 metre\n", ""},
        {{"-c", "-40", "m", "ft", "-f", cfg}, 0, "-40 metre = -131.233595800525 foot\n", ""},
        {{"--convert", "-5", "m", "ft", "-f", cfg}, 0, "-5 metre = -16.4041994750656 foot\n", ""},
        {{"-f", cfg, "--convert", "--", "-5", "m", "ft"}, 0, "-5 metre = -16.4041994750656 foot\n", ""},
        {{"-c", "+.5", "ft", "in", "-f", cfg}, 0, "+.5 foot = 6 inch\n", ""},
        // A signed fraction character is a quantity as -1/2 is, not an option.
        {{"-c", "-\u00bd", "ft", "in", "-f", cfg}, 0, "-\u00bd foot = -6 inch\n", ""},
        {{"-c", "-\u00bdx", "ft", "in"}, 2, "", "kestrum: unknown option '-\u00bdx' (kestrum --help lists the options)\n"},
        {{"-d5", "-c", "1", "mile", "km", "-f", cfg}, 0, "1 mile = 1.6093 kilometre\n", ""},
        {{"-c", "1", "mile", "km", "-d", "2", "-f" + cfg}, 0, "1 mile = 1.6 kilometre\n", ""},
        {{"-d", "4", "--list"}, 2, "",
         "kestrum: option '-d' is for --convert; --list does not use it (kestrum --help)\n"},
        {{"--names", "--digits=3"}, 2, "",
         "kestrum: option '--digits' is for --convert; --names does not use it (kestrum --help)\n"},
        {{"-d3", "units.cfg"}, 2, "",
         "kestrum: option '-d' is for --convert; the screen program does not use it (kestrum --help)\n"},
        {{"--check", "-d", "3", cfg}, 2, "",
         "kestrum: option '-d' is for --convert; --check does not use it (kestrum --help)\n"},
        // The command offered asks the table that was asked, and reads back
        // as the words typed.
        {{"3", "ft", "m", "-f", cfg}, 2, "",
         "kestrum: one configuration file at most, not 'ft' as well; did you mean kestrum -c 3 ft m -f " +
             cfg + "?\n"},
        {{"-f", cfg, "2", "nautical mile", "km"}, 2, "",
         "kestrum: one configuration file at most, not 'nautical mile' as well; did you mean "
         "kestrum -c 2 'nautical mile' km -f " + cfg + "?\n"},
        {{"3", "ft", "parsec", "-f", cfg}, 2, "",
         "kestrum: one configuration file at most, not 'ft' as well\n"},
        {{"-5"}, 2, "", "kestrum: unknown option '-5' (kestrum --help lists the options)\n"},
        {{"--list", "-5"}, 2, "", "kestrum: unknown option '-5' (kestrum --help lists the options)\n"},
        {{"-c"}, 2, "", "kestrum: --convert takes QTY FROM [TO] (kestrum --help)\n"},
        {{"-c", "-x", "m"}, 2, "", "kestrum: unknown option '-x' (kestrum --help lists the options)\n"},
    };
    for (const auto& c : cases) {
        cliresult r = runcli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args[1];
    }
}

// The command line offered for "kestrum QTY FROM TO" is one a shell reads
// back as the words typed: a quote or a "$" in a name is quoted, never
// run; a word with a control byte, which a message shows escaped, gets no
// offer at all.
TEST(Cli, TheOfferedCommandReadsBackAsTyped)
{
    char dir[] = "/tmp/kestrum-offer-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string cfg = std::string(dir) + "/q.cfg";
    FILE* f = fopen(cfg.c_str(), "w");
    ASSERT_TRUE(f);
    fputs("*it's\r\nb$(x)              2\r\nc\033d              3\r\n", f);
    fclose(f);
    cliresult r = runcli({"-f", cfg, "1", "it's", "b$(x)"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kestrum: one configuration file at most, not 'it's' as well; did you mean "
                     "kestrum -c 1 'it'\\''s' 'b$(x)' -f " + cfg + "?\n");
    r = runcli({"-f", cfg, "1", "it's", "c\033d"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kestrum: one configuration file at most, not 'it's' as well\n");
    remove(cfg.c_str());
    rmdir(dir);
}

// Whole numbers of every length read as the nearest double, as a decimal
// with a point would: the shortest without a sum of digits that could
// overflow on the way.
TEST(Cli, LongWholeQuantitiesReadExactly)
{
    for (const char* q : {"123456789012345678", "999999999999999999", "9223372036854775807",
                          "9999999999999999999", "18446744073709551617", "-99999999999999999999"}) {
        asker a{stdout, stderr, "convert.cfg", 0, 15};
        double v = 0;
        ASSERT_EQ(quantity(&a, q, &v), asked::answered) << q;
        EXPECT_EQ(v, strtod(q, nullptr)) << q;
    }
}
