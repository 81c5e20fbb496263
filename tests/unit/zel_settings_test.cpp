// Settings file parsing, the process settings and boolean words.
#include "zel/settings.h"
#include "zel/vorn_exception.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

struct ParseCase {
    const char* text;
    const char* key;
    const char* expected; // nullptr: the key must be absent
};

TEST(Settings, ParsesKeyValueLines)
{
    // Keys match in any case while values keep theirs. Only the first "=" splits, so "k = a = b"
    // gives "a = b". A "#" starts a comment only at the beginning of a line, blanks aside, and for
    // a repeated key the last line wins.
    const ParseCase cases[] = {
        {"domain = example.test", "domain", "example.test"},
        {"  Domain=Example.Test  ", "DOMAIN", "Example.Test"},
        {"# a comment\n\n   # indented comment\nzone = z1", "zone", "z1"},
        {"# domain = commented.out", "domain", nullptr},
        {"k = a = b", "k", "a = b"},
        {"k =", "k", ""},
        {"k = first\nK = second", "k", "second"},
        {"k = v\r\nother = w\r\n", "k", "v"},
        {"log.file = /var/log/a#b.log", "log.file", "/var/log/a#b.log"},
        {"\tkrb5.conf\t=\t/tmp/k.conf\t", "KRB5.CONF", "/tmp/k.conf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        vorn::Properties p;
        p.parse(c.text, "test.conf");
        // Presence is checked separately because "k =" gives a key that exists with an empty
        // value, which is not the same as an absent key.
        EXPECT_EQ(c.expected != nullptr, p.hasProperty(c.key));
        if (c.expected) {
            EXPECT_EQ(c.expected, p.getProperty(c.key, "<absent>"));
        }
    }
}

TEST(Settings, MalformedLinesNameFileAndLine)
{
    const struct {
        const char* text;
        const char* where;
    } cases[] = {
        {"novalue", "line 1 "},
        {"a = 1\n = x", "line 2 "},
        {"a = 1\n# c\n\n=x", "line 4 "},
        {"just some words", "line 1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        vorn::Properties p;
        p.setProperty("kept", "yes");
        try {
            p.parse(c.text, "/etc/some.conf");
            // Reached only if parse returned normally. It records a failure without leaving the
            // test, so the remaining cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const vorn::BadDataException& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find("/etc/some.conf")) << e.what();
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.where)) << e.what();
        }
        // A refused text changes nothing.
        EXPECT_EQ("yes", p.getProperty("kept"));
    }
}

TEST(Settings, GetBoolWords)
{
    // Words match in any case but are not trimmed: " true" is not recognised and yields the
    // default, which is why it appears with both defaults. An unknown word, an empty value and an
    // absent key behave the same way.
    const struct {
        const char* value; // nullptr: absent
        bool dflt;
        bool expected;
    } cases[] = {
        {"TRUE", false, true},  {"Yes", false, true},  {"1", false, true},
        {"FALSE", true, false}, {"No", true, false},   {"0", true, false},
        {" true", false, false}, {" true", true, true}, {"on", false, false},
        {"2", true, true},      {nullptr, true, true}, {nullptr, false, false},
        {"", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "<absent>");
        vorn::Properties p;
        if (c.value)
            p.setProperty("flag", c.value);
        EXPECT_EQ(c.expected, p.getBool("FLAG", c.dflt));
    }
}

TEST(Settings, LoadFileMissingUnreadableAndGood)
{
    TempDir dir("marlok-settings");
    vorn::Properties p;
    p.setProperty("stale", "x");
    // A missing file is reported by the return value, not by an exception, and the properties set
    // earlier are dropped.
    EXPECT_FALSE(p.loadFile(dir.path() + "/nothing.conf"));
    EXPECT_FALSE(p.hasProperty("stale")) << "a missing file means defaults";

    try {
        p.loadFile(dir.path()); // a directory cannot be read as a file
        ADD_FAILURE() << "no exception";
    } catch (const vorn::BadDataException& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find(dir.path())) << e.what();
    }

    EXPECT_TRUE(p.loadFile(dir.file("good.conf", "# test\nhost = h1.example.test\n")));
    EXPECT_EQ("h1.example.test", p.getProperty("Host"));
}

// The process settings follow MARLOK_CONFIG; restore the environment after.
class ProcessSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = getenv("MARLOK_CONFIG");
        // Kept apart from the text because a variable that is set but empty must be restored as
        // empty, not removed. The text is copied since later calls to setenv may invalidate the
        // pointer from getenv.
        hadOld_ = old != nullptr;
        if (old)
            old_ = old;
    }
    void TearDown() override
    {
        if (hadOld_)
            setenv("MARLOK_CONFIG", old_.c_str(), 1);
        else
            unsetenv("MARLOK_CONFIG");
        // Done after the environment is restored, so that settings from this test's file do not
        // carry over to later tests. Exceptions are swallowed because the restored file may itself
        // be unreadable or malformed, which is not a failure of the test that just ran.
        try {
            vorn::Props(true);
        } catch (...) {
        }
    }
    TempDir dir_{"marlok-settings"};

private:
    bool hadOld_ = false;
    std::string old_;
};

TEST_F(ProcessSettings, ReadsFileNamedByEnvironment)
{
    setenv("MARLOK_CONFIG", dir_.file("m.conf", "DOMAIN = example.test\nzone = Zone1\n").c_str(), 1);
    EXPECT_EQ("example.test", vorn::GetSetting(SETTING_DOMAIN_NAME, "", true));
    EXPECT_EQ("Zone1", vorn::loadSetting(SETTING_ZONE_REALNAME, false, false));
    // The file has no host entry, so the default supplied by the caller comes back.
    EXPECT_EQ("dflt", vorn::GetSetting(SETTING_HOST_NAME, "dflt", false));
}

TEST_F(ProcessSettings, MissingFileGivesDefaultsUnlessRequired)
{
    setenv("MARLOK_CONFIG", (dir_.path() + "/absent.conf").c_str(), 1);
    EXPECT_EQ("/etc/krb5.conf", vorn::GetSetting(vorn::PN::KRB5_CONFFILE_NAME, vorn::DEFAULT_KRB5_CONFFILE, true));
    // The same missing file that gives a default above is an error here, because this call insists
    // on having the setting.
    EXPECT_THROW(vorn::loadSetting(SETTING_DOMAIN_NAME, true, true), vorn::BadDataException);
}

TEST_F(ProcessSettings, MalformedFileIsAnErrorUntilRepaired)
{
    // The first line is valid, but its value must not be used: the broken second line makes the
    // whole file an error.
    const std::string path = dir_.file("bad.conf", "domain = ok\nthis line is broken\n");
    setenv("MARLOK_CONFIG", path.c_str(), 1);
    // The last argument is true on the first call and false on the second. Both must throw, so a
    // failed read may not be remembered as empty settings.
    for (int i = 0; i < 2; ++i) {
        try {
            vorn::GetSetting(SETTING_DOMAIN_NAME, "", i == 0);
            ADD_FAILURE() << "no exception on call " << i;
        } catch (const vorn::BadDataException& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(path)) << e.what();
            EXPECT_NE(std::string::npos, std::string(e.what()).find("line 2")) << e.what();
        }
    }
    // Rewrites the file under the same name, so the environment still points at it. The next call
    // passes false and must see the repaired text all the same, because no good settings were held
    // from before.
    dir_.file("bad.conf", "domain = repaired\n");
    EXPECT_EQ("repaired", vorn::GetSetting(SETTING_DOMAIN_NAME, "", false));
}

} // namespace
