// Kerberos wrappers without a domain controller: configuration errors, the
// server locator and forced KDCs (seen by which fake KDC gets the request),
// credential caches and the machine principal.
#include "zel/kerb_wrap.h"
#include "zel/krb5_ccache.h"
#include "zel/network_state.h"
#include "zel/settings.h"
#include "zel/shredder.h"
#include "zel/vorn_exception.h"
#include "loopback.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const int kConfigBadFormat = -1765328248;

// Sets process settings for one test and puts the old values back.
class SettingsGuard {
public:
    void set(const std::string& key, const std::string& value)
    {
        // The old value has to be saved before the write; afterwards it would be lost.
        remember(key);
        vorn::Props().setProperty(key, value);
    }
    void unset(const std::string& key)
    {
        remember(key);
        vorn::Props().removeProperty(key);
    }
    ~SettingsGuard()
    {
        // Restores both states a key can have: one that was absent is removed again, not left
        // behind as an empty value.
        for (const auto& [k, v] : saved_) {
            if (v.first)
                vorn::Props().setProperty(k, v.second);
            else
                vorn::Props().removeProperty(k);
        }
    }

private:
    void remember(const std::string& key)
    {
        // Only the first change of a key is recorded. Setting a key twice in one test, as
        // NoKeytabMeansNoCache does with the keytab path, must still bring back the value from
        // before the test, not the one in between.
        if (!saved_.count(key))
            saved_[key] = {vorn::Props().hasProperty(key), vorn::Props().getProperty(key)};
    }
    std::map<std::string, std::pair<bool, std::string>> saved_;
};

// The same idea for one environment variable. A null value means the variable is absent for the
// guard's lifetime, which is not the same as being empty.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value) : name_(name)
    {
        // getenv points into the environment itself, and the setenv or unsetenv below may
        // invalidate that, so the old value is copied into old_ first.
        const char* old = getenv(name);
        had_ = old != nullptr;
        if (old)
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvGuard()
    {
        if (had_)
            setenv(name_.c_str(), old_.c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

// Each malformed file is listed after a good one in the same colon-separated setting. The
// exception has to carry the format error code, begin with the failing step and name only the file
// that is broken.
TEST(KerberosContext, UnparsableConfigurationIsReportedByNameAndLeftInPlace)
{
    // Three ways to be malformed: a section header without its closing bracket, a relation without
    // a value, and one closing brace too many.
    const char* bad[] = {
        "[libdefaults\n default_realm = X\n",
        "[libdefaults]\n default_realm\n",
        "[realms]\n X = {\n kdc = a\n }\n}\n",
    };
    for (const char* content : bad) {
        SCOPED_TRACE(content);
        TempDir s("marlok-krb");
        const std::string good = s.file("good.conf", "[libdefaults]\n default_realm = GOOD.TEST\n");
        const std::string path = s.file("krb5.conf", content);
        SettingsGuard g;
        g.set(vorn::PN::KRB5_CONFFILE_NAME, good + ":" + path);
        try {
            KerberosContext ctx;
            ADD_FAILURE() << "no exception";
        } catch (const KerberosException& e) {
            EXPECT_EQ(kConfigBadFormat, e.rc());
            const std::string what = e.what();
            EXPECT_EQ(0u, what.find("init context: ")) << what;
            EXPECT_NE(std::string::npos, what.find(path)) << what;
            EXPECT_EQ(std::string::npos, what.find(good)) << "the good file is not the one to blame: " << what;
        }
        struct stat st;
        EXPECT_EQ(0, stat(path.c_str(), &st)) << "the file must stay where it is";
        // Neither moved nor copied aside: the original path still exists and no ".bad" sibling
        // appears.
        EXPECT_NE(0, stat((path + ".bad").c_str(), &st));
        // Still broken: the next context fails the same way.
        EXPECT_THROW(KerberosContext(), KerberosException);
    }
}

// Pins the order of precedence: the setting, then KRB5_CONFIG, then /etc/krb5.conf.
TEST(KerberosContext, ConfigurationPathFromSettingThenEnvironment)
{
    SettingsGuard g;
    g.unset(vorn::PN::KRB5_CONFFILE_NAME);
    {
        EnvGuard e("KRB5_CONFIG", nullptr);
        EXPECT_EQ("/etc/krb5.conf", krb5ConfigPath());
    }
    {
        EnvGuard e("KRB5_CONFIG", "/tmp/from-env.conf");
        EXPECT_EQ("/tmp/from-env.conf", krb5ConfigPath());
        // KRB5_CONFIG is still set at this point, so the next check shows the setting winning over
        // it, not merely filling a gap.
        g.set(vorn::PN::KRB5_CONFFILE_NAME, "/tmp/from-setting.conf");
        EXPECT_EQ("/tmp/from-setting.conf", krb5ConfigPath());
    }
}

TEST(KerberosContext, MissingConfigurationRunsOnDefaults)
{
    TempDir s("marlok-krb");
    SettingsGuard g;
    g.set(vorn::PN::KRB5_CONFFILE_NAME, s.path() + "/none.conf");
    KerberosContext ctx;
    EXPECT_NE(nullptr, ctx.get());
    // The address of the TempDir plays a context that the library did not create. It has to be
    // refused with EINVAL, while the real context below is accepted.
    EXPECT_EQ(EINVAL, krb5_set_server_locator(reinterpret_cast<krb5_context>(&s), krb5_dc_locator_callback))
        << "only contexts of ours take a locator";
    EXPECT_EQ(0, krb5_set_server_locator(ctx, krb5_dc_locator_callback));
}

// A TCP listener on a free port of 127.0.0.1 that counts connections and
// keeps the first request's bytes, then hangs up.
class FakeKdc {
public:
    FakeKdc()
    {
        fd_ = BoundLoopbackSocket(port_);
        // The socket listens before the thread starts and before the constructor returns, so a
        // client that connects right away is queued, not refused. Starting the thread last also
        // means run() finds fd_ and the other members initialised.
        listen(fd_, 8);
        thread_ = std::thread([this] { run(); });
    }
    ~FakeKdc()
    {
        // The order matters: raise the flag, wait for the thread, then close. Closing first would
        // leave run() polling a descriptor number that another socket may already have taken.
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    int connections() const { return connections_; }
    std::string firstRequest() const { return first_; }

private:
    void run()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms timeout bounds how long the destructor waits for an idle thread, because
            // stop_ is tested again after each round.
            if (poll(&p, 1, 50) <= 0)
                continue;
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0)
                continue;
            char buf[4096];
            pollfd q{c, POLLIN, 0};
            // A client that connects but stays silent is given 2 seconds, then counts as a
            // connection with no data. There is a single read, so at most 4096 bytes are kept.
            ssize_t n = poll(&q, 1, 2000) > 0 ? read(c, buf, sizeof buf) : 0;
            // Tied to the first connection, not to the first data: if that one sent nothing,
            // first_ stays empty whatever later ones send.
            if (connections_ == 0 && n > 0)
                first_.assign(buf, static_cast<size_t>(n));
            // Counted before the close. A client that fails because of the hang-up can do so only
            // after this, so its connection is already in the counter when the test looks.
            ++connections_;
            close(c);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<bool> stop_{false};
    std::string first_;
    std::thread thread_;
};

// Asks for a ticket in realm LOCATOR.TEST, whose krb5.conf KDC is `configured`.
// The fake KDCs hang up, so the request itself fails; what counts is where it went.
int askForTicket(const std::string& configured, bool installLocator, const std::string& user = "someone@LOCATOR.TEST",
                 const std::string& libdefaults = "")
{
    TempDir s("marlok-krb");
    // The text in libdefaults is spliced into the [libdefaults] section, so its lines must bring
    // their own newlines. DNS lookup is off so that the KDC comes from this file or the locator,
    // and udp_preference_limit = 1 makes the library try TCP first, the only protocol FakeKdc
    // speaks.
    const std::string conf = s.file("krb5.conf", "[libdefaults]\n default_realm = LOCATOR.TEST\n" + libdefaults +
                                                 " dns_lookup_kdc = false\n udp_preference_limit = 1\n"
                                                 " max_retries = 1\n\n[realms]\n LOCATOR.TEST = {\n  kdc = " +
                                                     configured + "\n }\n");
    SettingsGuard g;
    // Must precede the context, which reads its configuration while it is constructed.
    g.set(vorn::PN::KRB5_CONFFILE_NAME, conf);
    KerberosContext ctx;
    if (installLocator) {
        EXPECT_EQ(0, krb5_set_server_locator(ctx, krb5_dc_locator_callback));
    }
    KerberosCredentials creds(ctx);
    Shredder pw("not-sent-anywhere");
    // The Kerberos error code is handed back; against a FakeKdc it is not zero, as no reply ever
    // comes.
    return getCredentials(ctx, user, pw, creds, 3600);
}

// Fixes the precedence with the locator installed: forced KDC, then the dc.<domain> setting, then
// krb5.conf. Without the locator both overrides are ignored. For example, {true, false, true} must
// connect to the setting's server and to neither of the other two.
TEST(KerberosLocator, ForcedKdcReachesTheKerberosLibrary)
{
    const struct {
        bool locator;
        bool forced;
        bool dcSetting;
        const char* expected; // "forced", "setting" or "config"
    } cases[] = {
        {true, true, true, "forced"},   {true, true, false, "forced"},   {true, false, true, "setting"},
        {true, false, false, "config"}, {false, true, true, "config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "locator " << c.locator << " forced " << c.forced << " dc setting "
                                        << c.dcSetting);
        FakeKdc forced, setting, config;
        SettingsGuard g;
        // The value has blanks around the address and a second entry on a port where no fake KDC
        // listens. The request must still reach the first entry, so the list has to be split at
        // the comma and trimmed.
        if (c.dcSetting)
            g.set("dc.locator.test", " " + setting.address() + " , 127.0.0.1:1");
        else
            g.unset("dc.locator.test");
        if (c.forced)
            vorn::NetworkState::setForcedKdc("Locator.Test", forced.address());
        const int rc = askForTicket(config.address(), c.locator);
        // SettingsGuard does not cover this state. Left in place, it would redirect the next case.
        // The domain was set as "Locator.Test" and is cleared in lower case, so matching must
        // ignore case.
        vorn::NetworkState::clearForcedKdcForDomain("locator.test");
        EXPECT_NE(0, rc);
        const std::string e = c.expected;
        // Comparing two booleans checks both directions: the expected server was contacted, and
        // the others were not contacted at all.
        EXPECT_EQ(e == "forced", forced.connections() > 0);
        EXPECT_EQ(e == "setting", setting.connections() > 0);
        EXPECT_EQ(e == "config", config.connections() > 0);
    }
}

TEST(KerberosLocator, RequestCarriesThePrincipalButNotThePassword)
{
    FakeKdc kdc;
    askForTicket(kdc.address(), true, "someone@LOCATOR.TEST");
    const std::string req = kdc.firstRequest();
    // Name and realm travel as readable text in the request. Finding them also proves that bytes
    // were captured, without which the password check below would pass on an empty string.
    EXPECT_NE(std::string::npos, req.find("someone"));
    EXPECT_NE(std::string::npos, req.find("LOCATOR.TEST"));
    EXPECT_EQ(std::string::npos, req.find("not-sent-anywhere"));
}

TEST(KerberosContext, WeakCryptoOnlyWhenTheSettingSaysSo)
{
    // The request lists the encryption types the context permits:
    // rc4-hmac-exp (24) is weak, aes256-cts (18) is not.
    const std::string weakAndStrong("\x30\x06\x02\x01\x18\x02\x01\x12", 8);
    // 0x18 is 24 and 0x12 is 18. The two patterns differ from their second byte on, so a request
    // listing both types cannot match the strong-only pattern by accident.
    const std::string strongOnly("\x30\x03\x02\x01\x12", 5);
    const struct {
        const char* setting; // nullptr: absent
        // "yes" and "TRUE" switch weak crypto on; an absent value, "false" and also "on" leave it
        // off.
        bool weak;
    } cases[] = {{nullptr, false}, {"yes", true}, {"TRUE", true}, {"false", false}, {"on", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "<absent>");
        SettingsGuard g;
        if (c.setting)
            g.set(vorn::PN::KRB5_ALLOW_WEAK_CRYPTO, c.setting);
        else
            g.unset(vorn::PN::KRB5_ALLOW_WEAK_CRYPTO);
        FakeKdc kdc;
        // The file allows weak crypto; the setting decides.
        askForTicket(kdc.address(), false, "someone@LOCATOR.TEST",
                     " allow_weak_crypto = true\n default_tkt_enctypes = rc4-hmac-exp aes256-cts-hmac-sha1-96\n");
        const std::string req = kdc.firstRequest();
        // Without a captured request both searches would miss, and the result would say nothing
        // about encryption types.
        ASSERT_FALSE(req.empty());
        EXPECT_EQ(c.weak, req.find(weakAndStrong) != std::string::npos);
        EXPECT_EQ(!c.weak, req.find(strongOnly) != std::string::npos);
    }
}

// Domains match without regard to case, a later value replaces the earlier one, and clearing one
// domain leaves the other alone. An empty string means that nothing is forced.
TEST(NetworkState, ForcedKdcPerDomainWithoutCase)
{
    vorn::NetworkState::setForcedKdc("Example.Test", "dc1.example.test");
    vorn::NetworkState::setForcedKdc("other.test", "dc9.other.test");
    EXPECT_EQ("dc1.example.test", vorn::NetworkState::getForcedKdc("example.test"));
    EXPECT_EQ("dc1.example.test", vorn::NetworkState::getForcedKdc("EXAMPLE.TEST"));
    vorn::NetworkState::setForcedKdc("example.test", "dc2.example.test");
    EXPECT_EQ("dc2.example.test", vorn::NetworkState::getForcedKdc("example.test"));
    vorn::NetworkState::clearForcedKdcForDomain("EXAMPLE.test");
    EXPECT_EQ("", vorn::NetworkState::getForcedKdc("example.test"));
    EXPECT_EQ("dc9.other.test", vorn::NetworkState::getForcedKdc("other.test"));
    vorn::NetworkState::clearForcedKdcForDomain("other.test");
}

// A file credential cache (format 4) that holds a principal and no tickets.
std::string cacheFile(const std::string& user, const std::string& realm)
{
    // Big-endian, as the format wants whatever the host's byte order: a length of 10 becomes 00 00
    // 00 0a.
    auto be32 = [](uint32_t v) {
        std::string s(4, '\0');
        s[0] = static_cast<char>(v >> 24);
        s[1] = static_cast<char>(v >> 16);
        s[2] = static_cast<char>(v >> 8);
        s[3] = static_cast<char>(v);
        return s;
    };
    // The explicit length is needed because the literal contains zero bytes, at which the plain
    // constructor would stop. The last two bytes say that no header fields follow.
    std::string b("\x05\x04\x00\x00", 4);
    // Name type 1 (an ordinary principal) and one name component. The realm comes next and is not
    // included in that component count.
    b += be32(1) + be32(1);
    b += be32(static_cast<uint32_t>(realm.size())) + realm;
    b += be32(static_cast<uint32_t>(user.size())) + user;
    return b;
}

// The two lookups treat a missing cache differently: findUserCCache answers with an empty string,
// GetUPN throws.
TEST(CredentialCaches, FindsTheUsersCacheAndItsPrincipal)
{
    TempDir s("marlok-krb");
    SettingsGuard g;
    g.set(vorn::PN::KRB5_CONFFILE_NAME, s.path() + "/none.conf");
    const std::string path = s.file("cc", cacheFile("cacheuser", "CACHE.TEST"));
    auto& mgr = Krb5CredentialsCache::GetCCache();
    {
        // The temporary string is gone after this statement, which is enough because setenv copies
        // the value.
        EnvGuard e("KRB5CCNAME", ("FILE:" + path).c_str());
        EXPECT_EQ("FILE:" + path, mgr.findUserCCache(getuid(), true));
        EXPECT_EQ("cacheuser@CACHE.TEST", mgr.GetUPN("FILE:" + path));
    }
    {
        EnvGuard e("KRB5CCNAME", ("FILE:" + s.path() + "/absent").c_str());
        EXPECT_EQ("", mgr.findUserCCache(getuid(), true));
        EXPECT_THROW(mgr.GetUPN("FILE:" + s.path() + "/absent"), KerberosException);
    }
}

TEST(CredentialCaches, FreshCachesAreDistinct)
{
    KerberosContext ctx;
    KerberosCCache a(ctx), b(ctx);
    // Both caches come from one context and ask for the same type, so only the generated part of
    // the name can tell them apart.
    ASSERT_EQ(0, a.newUnique("MEMORY"));
    ASSERT_EQ(0, b.newUnique("MEMORY"));
    EXPECT_EQ(0u, a.fullName().find("MEMORY:"));
    EXPECT_NE(a.fullName(), b.fullName());
    auto& mgr = Krb5CredentialsCache::GetCCache();
    const std::string f1 = mgr.genUserCCache(ctx, getuid());
    const std::string f2 = mgr.genUserCCache(ctx, getuid());
    EXPECT_EQ(0u, f1.find("FILE:"));
    EXPECT_NE(f1, f2);
    struct stat st;
    // Skips the five characters of "FILE:" to get the path. genUserCCache must already have
    // created the file for this to succeed.
    ASSERT_EQ(0, stat(f1.c_str() + 5, &st));
    EXPECT_EQ(0600u, st.st_mode & 0777) << "a ticket file is private";
    mgr.destroyCCache(f1);
    mgr.destroyCCache(f2);
    // Destroying a cache removes its file, not just the library's handle to it.
    EXPECT_NE(0, stat(f1.c_str() + 5, &st));
}

// A configured principal wins over the host name, and a realm it already carries is kept.
// Otherwise the first label of the host name is put in upper case with a "$" appended, and the
// domain in upper case becomes the realm: mlkhost.example.test in example.test gives
// MLKHOST$@EXAMPLE.TEST. With no domain there is no "@" part.
TEST(MachineCredentials, PrincipalFromSettings)
{
    const struct {
        const char* principal;
        const char* host;
        const char* domain;
        const char* expected;
    } cases[] = {
        {"", "mlkhost.example.test", "example.test", "MLKHOST$@EXAMPLE.TEST"},
        {"", "web01", "", "WEB01$"},
        {"SVC$", "ignored.example.test", "Example.Test", "SVC$@EXAMPLE.TEST"},
        {"SVC$@OTHER.TEST", "x", "example.test", "SVC$@OTHER.TEST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        SettingsGuard g;
        g.set(vorn::PN::MACHINE_PRINCIPAL, c.principal);
        g.set(SETTING_HOST_NAME, c.host);
        g.set(SETTING_DOMAIN_NAME, c.domain);
        EXPECT_EQ(c.expected, ADHelper::GetMachinePrincipal());
    }
}

TEST(MachineCredentials, NoKeytabMeansNoCache)
{
    TempDir s("marlok-krb");
    SettingsGuard g;
    g.set(vorn::PN::MACHINE_KEYTAB, s.path() + "/krb5.keytab");
    // The keytab file does not exist. That counts as a machine without credentials and gives an
    // empty name, not an exception.
    EXPECT_EQ("", ADHelper::GetMachineCredCache());
    // A keytab that is no keytab at all is an error, not "no credentials".
    g.set(vorn::PN::MACHINE_KEYTAB, s.file("junk.keytab", "not a keytab"));
    g.set(vorn::PN::KRB5_CONFFILE_NAME, s.path() + "/none.conf");
    g.set(vorn::PN::MACHINE_PRINCIPAL, "JUNK$@JUNK.TEST");
    try {
        ADHelper::GetMachineCredCache();
        ADD_FAILURE() << "no exception";
    } catch (const KerberosException& e) {
        // The message has to name the principal that was tried, so that a wrong machine name can
        // be told from a bad keytab.
        EXPECT_NE(std::string::npos, std::string(e.what()).find("JUNK$@JUNK.TEST")) << e.what();
    }
}

TEST(KerberosHolders, DataWipeAndMessages)
{
    EXPECT_EQ("init context: Improper format of Kerberos configuration file", KerbMessage(kConfigBadFormat, "init context"));
    KerberosData d(true);
    d.free_kdata();
    // Freeing twice must do no harm: the first call has to leave a null pointer and zero length
    // behind.
    d.free_kdata();
    EXPECT_EQ(nullptr, d.bytes());
    EXPECT_EQ(0u, d.length());
}

} // namespace
