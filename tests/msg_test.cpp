// Error lines and the text from outside inside them: nothing a terminal
// would obey reaches it, whichever mode writes the message.
#include <gtest/gtest.h>

#include <string>

#include "util/msg.h"
#include "tests/testutil.h"

namespace {

std::string shown(const std::string& s, size_t size = SAFELEN)
{
    char out[SAFELEN];
    safetext(s.data(), s.size(), out, size);
    return out;
}

}  // namespace

TEST(Messages, OutsideTextKeepsPrintableAndUtf8AndEscapesTheRest)
{
    struct {
        std::string in, want;
    } cases[] = {
        {"metre", "metre"},
        {"m\xC2\xB2 and \xE2\x84\x83", "m\xC2\xB2 and \xE2\x84\x83"},  // valid UTF-8 stays
        {"\x1B]0;TITLE\x07\x1B[2J", "\\x1B]0;TITLE\\x07\\x1B[2J"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x7F\t\r\n", "\\x7F\\x09\\x0D\\x0A"},
        {"\xC2\x9B" "2J", "\\xC2\\x9B2J"},          // C1 CSI, which some terminals obey
        {"\xC0\xAF", "\\xC0\\xAF"},                  // an overlong "/"
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},         // a surrogate
        {"\xE2\x84", "\\xE2\\x84"},                  // cut short
        {"caf\xE9", "caf\\xE9"},                     // Latin-1, not UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.in), c.want) << c.in;
    // Too long for its room: cut where a whole piece no longer fits.
    EXPECT_EQ(shown("abcdefghijklmnopqrstuvwxyz", 16), "abcdefghijkl...");
    EXPECT_EQ(shown("abcdefghij\x1B\x1B", 16), "abcdefghij...");
}

// A table's name is code page 437 bytes, so only printable ASCII shows as
// it is; --check quotes a name or a line; a table line keeps its columns.
TEST(Messages, EachFormOfOutsideText)
{
    struct {
        esc form;
        std::string in, want;
    } cases[] = {
        {esc::name, "m\xC2\xB2 \x1B[2J", "m\\xC2\\xB2 \\x1B[2J"},
        {esc::name, std::string("a\0b", 3), "a\\x00b"},
        {esc::quoted, std::string("a\0b", 3), "\"a\\0b\""},
        {esc::quoted, "say \"\\\" \xFD\x07", "\"say \\\"\\\\\\\" \\xFD\\x07\""},
        {esc::padded, std::string("in\0\x1B\xFD ch", 8), "in ?? ch"},
    };
    for (const auto& c : cases) {
        char out[SAFELEN];
        EXPECT_EQ(std::string(escape(c.in.data(), c.in.size(), c.form, out, sizeof out)), c.want) << c.in;
    }
    // A quoted text too long for its room keeps its closing quote.
    char out[20];
    escape("abcdefghijklmnopqrstuvwxyz", 26, esc::quoted, out, sizeof out);
    EXPECT_EQ(std::string(out), "\"abcdefghijklmn...\"");
}

TEST(Messages, NoModeCopiesControlBytesToTheTerminal)
{
    const std::string hostile = "\x1B]0;TITLE\x07\x1B[2J";
    const std::string cfg = KESTRUM_SOURCE_DIR "/convert.cfg";
    std::vector<std::vector<std::string>> lines = {
        {"--convert", "-", "-f", cfg},
        {"--convert", "1", hostile, "-f", cfg},
        {"--convert", hostile, "metre", "-f", cfg},
        {"--convert", "1", "metre", hostile, "-f", cfg},
        {hostile, "extra"},
        {"--list", "-f", "/nonexistent/" + hostile},
        {"--check", "/nonexistent/" + hostile},
        {"--list", hostile},
    };
    for (const auto& args : lines) {
        cliresult r = runcli(args, "1 " + hostile + " foot\n" + hostile + " metre foot\n");
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_NE(r.err, "") << args[0];
        EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x07'), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << r.out;
    }
    cliresult r = runcli({"--convert", "-", "-f", cfg}, "1 " + hostile + " foot\n");
    EXPECT_EQ(r.err, "kestrum: line 1: no unit '\\x1B]0;TITLE\\x07\\x1B[2J' in " + cfg + "\n");
}
