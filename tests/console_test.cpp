// Echoing what someone else typed or sent must not put control bytes on the terminal.
#include <gtest/gtest.h>

#include "libs/console/ConsoleLine.h"

TEST(ConsoleTest, EscapedShowsControlAndBrokenBytesAndKeepsPrintableText) {
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain words", "plain words"},
        {"back\\slash", "back\\\\slash"},
        {"bell\x07 esc\x1b[2J del\x7f nl\n", "bell\\x07 esc\\x1b[2J del\\x7f nl\\x0a"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"caf\xc3\xa9 \xe5\x8e\xbb \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe5\x8e\xbb \xf0\x9f\x98\x80"},  // UTF-8 stays
        {"csi\xc2\x9b", "csi\\xc2\\x9b"},               // a C1 control, UTF-8 encoded
        {"lone\x9b", "lone\\x9b"},                      // a C1 control as one raw byte
        {"\xff\xfe", "\\xff\\xfe"},                      // never UTF-8
        {"cut\xe5\x8e", "cut\\xe5\\x8e"},                // a sequence cut short
        {"over\xc0\xaf", "over\\xc0\\xaf"},              // an overlong form of '/'
        {"sur\xed\xa0\x80", "sur\\xed\\xa0\\x80"},       // a UTF-16 surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(console::escaped(c.text), c.shown) << c.shown;
}
