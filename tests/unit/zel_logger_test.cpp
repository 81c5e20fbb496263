// Logger levels, inheritance, names and the line format of the back end.
#include "zel/logger.h"
#include "zel/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using vorn::Logger;

// Tests loggers from level inheritance down to the lines written to a file. Levels run from 1
// (debug) to 4 (error), and a message is enabled when it reaches either the logger's level or its
// memory level. Loggers built directly take a parent pointer; getLogger derives the parents from
// the dots in the name. The log settings have to be in place before resetThreadLoggers for new
// loggers to follow them.
TEST(Logger, InheritsParentLevelsOnceAtFirstTest)
{
    auto root = std::make_shared<Logger>("", nullptr, 3, 2);
    auto parent = std::make_shared<Logger>("cli", root);
    auto child = std::make_shared<Logger>("cli.credentials", parent);

    EXPECT_EQ(3, child->getEffectiveLevel());
    EXPECT_TRUE(child->isLevelEnabled(4));
    EXPECT_TRUE(child->isLevelEnabled(3));
    EXPECT_TRUE(child->isLevelEnabled(2)) << "the memory level of the root enables 2";
    EXPECT_FALSE(child->isLevelEnabled(1));

    // Taken once: later changes above no longer reach the child.
    root->setLevel(4);
    root->setMemoryLevel(4);
    EXPECT_TRUE(child->isLevelEnabled(3));
    EXPECT_TRUE(child->isLevelEnabled(2));
    EXPECT_EQ(3, child->getLevel());
    EXPECT_EQ(2, child->getMemoryLevel());
    // A logger that never tested follows the new values.
    auto late = std::make_shared<Logger>("cli.late", parent);
    EXPECT_FALSE(late->isLevelEnabled(3));
    EXPECT_TRUE(late->isLevelEnabled(4));
}

TEST(Logger, OwnLevelWinsOverParent)
{
    // The root's memory level of 5 lies above every level asked for, so it enables nothing and the
    // ordinary level alone decides. An own level of -1 means inherit: the root's 4 then rejects 3
    // and accepts 4.
    auto root = std::make_shared<Logger>("", nullptr, 4, 5);
    const struct {
        int own;
        int asked;
        bool enabled;
    } cases[] = {
        {1, 1, true}, {1, 4, true}, {2, 1, false}, {3, 2, false}, {3, 3, true}, {-1, 3, false}, {-1, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "own " << c.own << " asked " << c.asked);
        Logger l("x", root, c.own, -1);
        EXPECT_EQ(c.enabled, l.isLevelEnabled(c.asked));
    }
}

TEST(Logger, NamesAndThreadRegistry)
{
    auto a = getLogger("cli.credentials", true);
    auto b = getDiagLogger("cli.credentials");
    EXPECT_EQ(a.get(), b.get());
    // Diagnostic loggers live under a "diag." prefix, which keeps them apart from the plain logger
    // of the same name.
    EXPECT_EQ("diag.cli.credentials", a->getName());
    EXPECT_EQ(getLogger(std::string("cli.marlok")).get(), getLogger("cli.marlok", false).get());
    EXPECT_NE(getLogger("cli.marlok").get(), getLogger("cli.marlok", true).get());

    auto k = getLogger("base.kerberos.wrap");
    ASSERT_TRUE(k->getParent());
    // Nobody asked for the intermediate loggers; they are made from the dotted name, one for each
    // part.
    EXPECT_EQ("base.kerberos", k->getParent()->getName());
    EXPECT_EQ("base", k->getParent()->getParent()->getName());
    EXPECT_EQ(getLogger(k).get(), k.get());
}

TEST(Logger, WritesLevelNameAndMessageAtOrAboveConfiguredLevel)
{
    // Has to be a writable array, because mkstemp puts the final name into it.
    char tmpl[] = "/tmp/marlok-log-XXXXXX";
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string path = tmpl;

    vorn::Props().setProperty(vorn::PN::LOG_FILE, path);
    vorn::Props().setProperty(vorn::PN::LOG_LEVEL, "info");
    Logger::resetThreadLoggers();
    auto l = getLogger("cli.test.levels");
    if (l->isLevelEnabled(1))
        l->log(1, __FILE__, __LINE__, "test", "hidden debug %d", 1);
    l->log(2, __FILE__, __LINE__, "test", "shown %s %d", "info", 2);
    l->log(4, __FILE__, __LINE__, "test", "shown error");

    // Settings are removed before the reset, so the logger fetched next goes to stderr. Its line
    // must be missing from the file, which the exact comparison below confirms.
    vorn::Props().removeProperty(vorn::PN::LOG_FILE);
    vorn::Props().removeProperty(vorn::PN::LOG_LEVEL);
    Logger::resetThreadLoggers();
    getLogger("cli.test.levels")->log(4, __FILE__, __LINE__, "test", "to stderr now");

    std::ifstream f(path);
    std::stringstream content;
    content << f.rdbuf();
    unlink(path.c_str());
    EXPECT_EQ("info cli.test.levels: shown info 2\nerror cli.test.levels: shown error\n", content.str());
}

// Words match in any case, and blanks around the text are ignored. Whatever is not a level,
// including 5 and an empty string, gives 0.
TEST(Logger, LevelWordsAndDigits)
{
    const struct {
        const char* text;
        int level;
    } cases[] = {{"1", 1}, {"debug", 1}, {"INFO", 2}, {" 3 ", 3}, {"warning", 3}, {"Error", 4},
                 {"5", 0}, {"0", 0}, {"loud", 0}, {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.level, vorn::parseLogLevel(c.text)) << c.text;
}

} // namespace
