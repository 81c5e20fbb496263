// Locating domain controllers: the listed servers in order, passing over the
// ones that do not answer, and the choice of a writable one. The pair tests
// need the harness's writable and read-only DC (dc.sh start-pair) and skip
// without them; the rest needs no server.
#include "loopback.h"
#include "test_support.h"
#include "zel/ldapbinding.h"
#include "zel/settings.h"
#include "zel/threaddata.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sets the thread's write flag for one test.
struct WriteFlag {
    explicit WriteFlag(bool on) { vorn::ThreadData::get()->writable = on; }
    ~WriteFlag() { vorn::ThreadData::get()->writable = false; }
};

template <typename E, typename F>
std::string messageOf(F f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "no exception";
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(DcLocation, ListedServersComeInOrderTrimmedAndLowerCased)
{
    vorn::Props().setProperty("dc.order.test", " DC2.Order.Test , ,dc1.order.test:389,");
    EXPECT_EQ((std::vector<std::string>{"dc2.order.test", "dc1.order.test:389"}),
              vorn::DCLocator::getDCsForDomain("Order.TEST", false));
}

TEST(DcLocation, NoServerThatAnswersIsReportedWithTheDomainAndEachServer)
{
    std::string a = ClosedLoopbackAddress(), b = ClosedLoopbackAddress();
    LDAPBinding conn;
    std::string both = messageOf<LDAPException>([&] { conn.connectToFirst({a, b}, "down.test"); });
    EXPECT_TRUE(has(both, "Cannot connect to a domain controller of down.test")) << both;
    EXPECT_TRUE(has(both, a) && has(both, b)) << both;
    // A lone server's own error, unchanged.
    std::string one = messageOf<LDAPException>([&] { conn.connectToFirst({a}, "down.test"); });
    EXPECT_TRUE(has(one, a) && !has(one, "domain controller of")) << one;
    EXPECT_TRUE(has(messageOf<vorn::NotFoundException>([&] { conn.connectToFirst({}, "down.test"); }),
                    "No domain controller found for domain down.test"));
}

TEST(DcLocation, AWriteBindingWithNoWritableServerNamesTheDomain)
{
    std::string a = ClosedLoopbackAddress(), b = ClosedLoopbackAddress();
    vorn::Props().setProperty("dc.down.test", a + "," + b);
    WriteFlag w(true);
    ADBinding ad("down.test", "", false, "", "", nullptr);
    std::string msg = messageOf<BaseException>([&] { ad.connect("", "", 0); });
    EXPECT_TRUE(has(msg, "No writable domain controller found for down.test")) << msg;
    EXPECT_TRUE(has(msg, a) && has(msg, b)) << msg;
    EXPECT_FALSE(ad.isConnected());
}

class DcPair : public ::testing::Test {
protected:
    std::string dc1 = env("MARLOK_DC_HOST"), dc2 = env("MARLOK_DC_RODC_HOST");
    std::string domain = env("MARLOK_DC_DOMAIN");
    void SetUp() override
    {
        if (dc2.empty())
            GTEST_SKIP() << "no read-only DC (dc.sh start-pair)";
        vorn::Props().setProperty("dc." + domain, dc2 + "," + dc1);
    }
};

TEST_F(DcPair, EachServerSaysWhetherItTakesWrites)
{
    for (auto& [server, writable] : {std::pair{dc1, true}, std::pair{dc2, false}}) {
        ADBinding ad(domain.c_str(), env("KRB5CCNAME").c_str(), false, server.c_str(), "", nullptr);
        ad.connect("", "", 0);
        EXPECT_EQ(writable, ad.isWritable()) << server;
    }
}

// Without credentials the servers' settings objects cannot be read: that
// is no proof of a writable server.
TEST_F(DcPair, AServerThatCannotBeCheckedIsNoWritableOne)
{
    ADBinding ad(domain.c_str(), "", false, dc2.c_str(), "", nullptr);
    ad.connect("", "", 0);
    EXPECT_TRUE(has(messageOf<LDAPException>([&] { ad.isWritable(); }), "Cannot tell whether " + dc2))
        << "an anonymous binding";
    ad.prepareWritable();
    std::string msg = messageOf<BaseException>([&] { ad.connectToWritable(); });
    EXPECT_TRUE(has(msg, "No writable domain controller found for " + domain)) << msg;
    EXPECT_TRUE(has(msg, "Cannot tell whether " + dc1)) << msg;

    WriteFlag w(true);
    ADBinding located(domain.c_str(), "", false, "", "", nullptr);
    EXPECT_THROW(located.connect("", "", 0), BaseException);
}

} // namespace
