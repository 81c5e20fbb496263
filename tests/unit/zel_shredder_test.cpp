// Password holders: zeroing, independent copies, no leftovers in sources.
#include "zel/shredder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Compares raw bytes rather than using a string function, so n may run past terminators.
bool allZero(const char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != '\0')
            return false;
    return true;
}

TEST(Shredder, ShredZeroesTheCharactersThenEmpties)
{
    Shredder s("Secret-Pass1");
    // Taken before the wipe, because the check needs the old characters' address and c_str() may
    // point elsewhere once s is empty.
    const char* buf = s.c_str();
    ASSERT_EQ(12u, s.size());
    s.shred();
    EXPECT_TRUE(allZero(buf, 12));
    EXPECT_TRUE(s.empty());
    EXPECT_STREQ("", s.c_str());
    // May be filled again afterwards.
    s = Shredder("again");
    EXPECT_STREQ("again", s.c_str());
}

TEST(Shredder, ReassignWipesTheOldSecret)
{
    Shredder s("long-old-secret");
    const char* buf = s.c_str();
    s.assign("new", 3);
    EXPECT_STREQ("new", s.c_str());
    EXPECT_EQ(s.c_str(), buf) << "the same buffer is reused";
    // The old text has 15 characters. "new" and its terminator fill bytes 0 to 3, which leaves
    // bytes 4 to 14, 11 in all.
    EXPECT_TRUE(allZero(buf + 4, 11)) << "the tail of the old secret must be gone";
}

TEST(Shredder, CopiesHoldTheirOwnText)
{
    Shredder a("pw");
    Shredder b(a);
    Shredder c;
    c = a;
    EXPECT_NE(a.c_str(), b.c_str());
    EXPECT_NE(a.c_str(), c.c_str());
    a.shred();
    EXPECT_STREQ("pw", b.c_str());
    EXPECT_STREQ("pw", c.c_str());
    // Self-assignment must keep the text; wiping the target before reading the source would lose
    // it.
    c = c;
    EXPECT_STREQ("pw", c.c_str());
}

TEST(Shredder, MoveLeavesSourceEmpty)
{
    Shredder a("pw");
    const char* buf = a.c_str();
    Shredder b(std::move(a));
    // An equal pointer proves the buffer was handed over, so no second copy of the text was made.
    EXPECT_EQ(buf, b.c_str());
    EXPECT_TRUE(a.empty());
    Shredder c("other");
    c = std::move(b);
    EXPECT_STREQ("pw", c.c_str());
    EXPECT_TRUE(b.empty());
}

TEST(Shredder, FromBytesKeepsEmbeddedLengthAndWipesStringSource)
{
    const char bytes[] = {'a', 'b', 'c', 'd'};
    Shredder s(bytes, 3);
    EXPECT_EQ(3u, s.size());
    // The source array has no terminator, so the holder must add its own after the three bytes
    // taken.
    EXPECT_STREQ("abc", s.c_str());
    EXPECT_TRUE(s.equals("abc", 3));
    EXPECT_FALSE(s.equals("abcd", 4));

    std::string src(40, 'x'); // past the small-string buffer
    const char* srcBuf = src.data();
    Shredder t(std::move(src));
    EXPECT_EQ(40u, t.size());
    EXPECT_TRUE(src.empty());
    EXPECT_TRUE(allZero(srcBuf, 40));
}

TEST(Shredder, AppendGrowsAcrossBuffers)
{
    Shredder s;
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        // The cycling alphabet makes a block lost or shifted while growing show up as a mismatch.
        s.append(static_cast<char>('a' + i % 26));
        expected += static_cast<char>('a' + i % 26);
    }
    EXPECT_EQ(expected.size(), s.size());
    EXPECT_EQ(0, memcmp(expected.data(), s.c_str(), expected.size()));
    EXPECT_EQ('\0', s.c_str()[s.size()]);
}

TEST(Shredder, CTextHelpers)
{
    strcls(nullptr);
    char text[] = "hunter2";
    strcls(text);
    // sizeof counts the terminator too: 8 bytes for 7 characters.
    EXPECT_TRUE(allZero(text, sizeof text));
    std::string st = "plain";
    STRCLEAR(st);
    EXPECT_TRUE(st.empty());
}

} // namespace
