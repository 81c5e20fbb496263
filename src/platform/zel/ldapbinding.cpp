// LDAP connections over libldap: GSSAPI binds with the binding's own
// credential cache, time-outs on every request, paged searches, writes by
// change tracking and ranged retrieval.
#include "zel/ldapbinding.h"

#include "zel/dn.h"
#include "zel/kerb_wrap.h"
#include "zel/krb5_ccache.h"
#include "zel/shredder.h"
#include "zel/text.h"
#include "zel/threaddata.h"
#include "zel/vorn_exception.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>
#include <krb5.h>
#include <lber.h>
#include <ldap.h>
#include <poll.h>
#include <sasl/sasl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <set>

namespace {

// Per thread: setDefaultTimeout changes the value only for bindings the same thread constructs
// later, and a new thread starts again at 300 seconds.
thread_local int tDefaultTimeout = 300;
std::atomic<unsigned long> gRequests{0};

const char* const SD_FLAGS_OID = "1.2.840.113556.1.4.801";
const char* const ALL_OBJECTS = "(objectClass=*)";
// Announced in the root DSE by read-only domain controllers.
const char* const PARTIAL_SECRETS_OID = "1.2.840.113556.1.4.1920";

bool ieq(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// 1500 ms becomes 1 second and 500000 microseconds. Negative values have no meaning here: callers
// raise the no-limit answer -1 to 0 first or skip the call.
timeval toTimeval(long long ms) { return timeval{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>(ms % 1000 * 1000)}; }

// Attributes the server keeps itself; never sent on add or update.
const std::set<std::string, vorn::NoCaseLess>& readOnlyAttributes() {
    static const std::set<std::string, vorn::NoCaseLess> names = {
        "distinguishedName", "dn", "_SID", "_objectCategory", "objectGUID", "objectSid",
        "whenCreated", "whenChanged", "uSNCreated", "uSNChanged", "name", "memberOf",
        "canonicalName", "createTimeStamp", "modifyTimeStamp", "subSchemaSubEntry",
        "structuralObjectClass", "primaryGroupToken", "tokenGroups", "allowedAttributes",
        "allowedAttributesEffective", "allowedChildClasses", "allowedChildClassesEffective",
        "dSCorePropagationData", "replPropertyMetaData", "isDeleted",
        "msDS-parentdistname", "parentGUID", "sDRightsEffective", "msDS-KeyVersionNumber",
        "lastLogonTimestamp", "badPasswordTime", "badPwdCount", "logonCount", "lastLogon",
        "lastLogoff", "entryDN", "entryUUID",
        "msDS-User-Account-Control-Computed", "msDS-ReplAttributeMetaData",
    };
    return names;
}

// Names that start with an underscore count as pseudo attributes and are held back together with
// the set, whose lookup ignores case. sends drops them silently, so a change to one of them never
// reaches the server and raises no error.
bool isPseudoOrReadOnly(const std::string& name) {
    return name.empty() || name[0] == '_' || readOnlyAttributes().count(name) > 0;
}

// The code of one result message, with the server's text in `text`.
// A referral (a read-only DC's answer to a write, for one) names where to go
// instead; it is part of the text, since bindings never follow referrals.
int parseResult(LDAP* ld, LDAPMessage* r, std::string& text) {
    // Starts as LDAP_OTHER so that a message that cannot be parsed is not taken for success. The
    // last argument 0 of the parse call leaves the message with its owner, the ResultMsg of the
    // caller.
    int err = LDAP_OTHER;
    char* m = nullptr;
    char** refs = nullptr;
    ldap_parse_result(ld, r, &err, nullptr, &m, &refs, nullptr, 0);
    text = m ? m : "";
    if (m)
        ldap_memfree(m);
    if (refs) {
        std::string to;
        for (char** p = refs; *p; ++p)
            to += (to.empty() ? "" : " ") + std::string(*p);
        if (!to.empty())
            text += (text.empty() ? "" : "; ") + std::string("referred to ") + to;
        ber_memvfree(reinterpret_cast<void**>(refs));
    }
    return err;
}

// The closing message of a search's result chain, or null.
LDAPMessage* searchResult(LDAP* ld, LDAPMessage* chain) {
    LDAPMessage* r = ldap_first_message(ld, chain);
    while (r && ldap_msgtype(r) != LDAP_RES_SEARCH_RESULT)
        r = ldap_next_message(ld, r);
    return r;
}

// A berval pointing into a std::string.
berval bv(const std::string& s) {
    // Borrows the string's memory, so the string must outlive the berval and stay unmodified. The
    // length travels with it, so binary values with zero bytes are kept whole.
    berval b;
    b.bv_len = s.size();
    b.bv_val = const_cast<char*>(s.data());
    return b;
}

// First the GSS status, then the mechanism's own, which for Kerberos is the more telling one; a
// minor status of 0 has no second text. One status can have several messages, and ctx stays
// non-zero until the last is read.
std::string gssError(OM_uint32 major, OM_uint32 minor) {
    std::string out;
    for (int pass = 0; pass < 2; ++pass) {
        OM_uint32 ctx = 0, min2 = 0;
        do {
            gss_buffer_desc buf = GSS_C_EMPTY_BUFFER;
            gss_display_status(&min2, pass == 0 ? major : minor, pass == 0 ? GSS_C_GSS_CODE : GSS_C_MECH_CODE,
                               GSS_C_NO_OID, &ctx, &buf);
            if (buf.length) {
                if (!out.empty())
                    out += ": ";
                out.append(static_cast<const char*>(buf.value), buf.length);
            }
            gss_release_buffer(&min2, &buf);
        } while (ctx != 0);
        if (minor == 0)
            break;
    }
    return out;
}

struct ControlList {
    std::vector<LDAPControl*> owned;
    std::vector<LDAPControl*> ptrs;
    ~ControlList() {
        for (auto* c : owned)
            ldap_control_free(c);
    }
    void add(LDAPControl* c) { owned.push_back(c); }
    // libldap wants a null-terminated array, or a null pointer when there are no controls. The
    // array is rebuilt on each call, and the pointer is good until the next one.
    LDAPControl** get() {
        ptrs = owned;
        ptrs.push_back(nullptr);
        return owned.empty() ? nullptr : ptrs.data();
    }
};

// The value is a BER sequence with one integer. ldap_control_create copies it (the 1 before the
// last argument), so val is freed here in both outcomes. The control is not critical: a server
// that does not know it ignores it.
LDAPControl* makeSDFlagsControl(int flags) {
    BerElement* ber = ber_alloc_t(LBER_USE_DER);
    if (!ber)
        THROW_SYSTEM(0, "Out of memory building the security descriptor control");
    ber_printf(ber, "{i}", static_cast<ber_int_t>(flags));
    berval* val = nullptr;
    ber_flatten(ber, &val);
    ber_free(ber, 1);
    LDAPControl* c = nullptr;
    int rc = ldap_control_create(SD_FLAGS_OID, 0, val, 1, &c);
    ber_bvfree(val);
    if (rc != LDAP_SUCCESS)
        THROW_SYSTEM(rc, "Cannot build the security descriptor control");
    return c;
}

bool mentionsSD(const char** attrs) {
    for (const char** a = attrs; a && *a; ++a)
        if (strcasecmp(*a, "nTSecurityDescriptor") == 0)
            return true;
    return false;
}

// The attribute list of a read: the caller's names plus what every object
// handle needs (GUID, SID, category).
std::vector<std::string> readAttrs(const char** attrs) {
    std::vector<std::string> out;
    if (!attrs)
        return out;
    for (const char** a = attrs; *a; ++a)
        out.emplace_back(*a);
    for (const char* extra : {"objectGUID", "objectSid", "objectCategory"}) {
        bool have = std::any_of(out.begin(), out.end(), [&](const std::string& s) { return ieq(s, extra) || s == "*"; });
        if (!have)
            out.emplace_back(extra);
    }
    return out;
}

// Keeps pointers into the strings of names, so that vector must outlive it and not change.
struct AttrArray {
    std::vector<char*> ptrs;
    bool all = true;
    explicit AttrArray(const std::vector<std::string>& names, bool isAll) : all(isAll) {
        for (auto& n : names)
            ptrs.push_back(const_cast<char*>(n.c_str()));
        ptrs.push_back(nullptr);
    }
    char** get() { return all ? nullptr : ptrs.data(); }
};

// Splits "member;range=0-1499" into its name and whether the values are
// only a part; other options stay in the name.
void splitRange(const std::string& attr, std::string& name, bool& truncated) {
    // member;range=0-1499 gives member and truncated, since 1499 is not the closing *;
    // member;range=1500-* gives member and not truncated. A name without the option passes through
    // whole. The search runs on a lower-cased copy, whose positions match those of attr.
    name = attr;
    truncated = false;
    std::string low = lower(attr);
    size_t p = low.find(";range=");
    if (p == std::string::npos)
        return;
    name = attr.substr(0, p);
    size_t dash = low.find('-', p);
    truncated = dash == std::string::npos || low.compare(dash + 1, std::string::npos, "*") != 0;
}

vorn::ADObject entryToObject(LDAP* ld, LDAPMessage* e) {
    // One pass over the entry: ldap_get_values_len would search it again
    // from the start for every attribute.
    BerElement* ber = nullptr;
    berval dn{0, nullptr};
    if (ldap_get_dn_ber(ld, e, &ber, &dn) != LDAP_SUCCESS) {
        if (ber)
            ber_free(ber, 0);
        throw LDAPException(LDAP_DECODING_ERROR, "Cannot decode a search result entry", __FILE__, __LINE__);
    }
    vorn::ADObject obj(std::string(dn.bv_val ? dn.bv_val : "", dn.bv_val ? dn.bv_len : 0));
    for (;;) {
        berval attr{0, nullptr};
        berval* vals = nullptr;
        if (ldap_get_attribute_ber(ld, e, ber, &attr, &vals) != LDAP_SUCCESS || !attr.bv_val) {
            if (vals)
                ber_memfree(vals);
            break;
        }
        vorn::ADAttribute::Values values;
        // The values point into the message, so they are copied with their lengths here; vals is
        // one block holding just the array, which a single ber_memfree releases.
        for (berval* v = vals; v && v->bv_val; ++v)
            values.emplace_back(v->bv_val, v->bv_len);
        if (vals)
            ber_memfree(vals);
        std::string name;
        bool truncated;
        splitRange(std::string(attr.bv_val, attr.bv_len), name, truncated);
        obj[name].load(values, truncated);
    }
    ber_free(ber, 0);
    return obj;
}

// dc1.example.test:3268 gives dc1.example.test. A name with more than one colon, such as an IPv6
// address, is left whole.
std::string hostOf(const std::string& server) {
    size_t colon = server.rfind(':');
    if (colon != std::string::npos && server.find(':') == colon)
        return server.substr(0, colon);
    return server;
}

// Whether a requested server name is the host the root DSE names (a short
// name matches the first label of the full name).
bool sameHostImpl(const std::string& asked, const std::string& dnsHostName) {
    std::string a = lower(hostOf(asked)), h = lower(dnsHostName);
    if (a == h)
        return true;
    // Asked for dc1, the host dc1.example.test matches: its first dot is at 3 and dc1 has 3
    // characters. dc does not match, and a name with a dot has to be equal to the full one.
    if (a.find('.') == std::string::npos) {
        size_t dot = h.find('.');
        return dot != std::string::npos && h.compare(0, dot, a) == 0 && dot == a.size();
    }
    return false;
}

} // namespace

// ---- paged lists ----

class PagedObjectListImpl {
public:
    LDAPBinding* binding = nullptr;
    // Expires when the binding drops the connection or is destroyed. It is tested before binding
    // is used, which keeps the raw pointer from being followed after its object is gone, and a
    // cookie from being sent over a different connection.
    std::weak_ptr<int> generation;
    std::string base, filter;
    std::vector<std::string> attrNames;
    bool allAttrs = true;
    int scope = 2;
    int limit = 0;
    int pageSize = 100;
    std::string cookie;
    bool lastPage = false;
    vorn::ADObjectList page;
    std::deque<vorn::ADObjectList> pending; // pages given in advance

    ~PagedObjectListImpl() {
        if (lastPage || cookie.empty() || !binding || generation.expired())
            return;
        // The caller stopped early: let the server drop its paging state.
        try {
            std::vector<const char*> a;
            for (auto& n : attrNames)
                a.push_back(n.c_str());
            a.push_back(nullptr);
            binding->releasePaging(base, scope, filter, allAttrs ? nullptr : a.data(), cookie);
        } catch (...) {
        }
    }

    // checked: the connection, just checked by the caller.
    void fetchPage(LDAP* checked = nullptr) {
        if (!binding || generation.expired())
            throw LDAPException(LDAP_SERVER_DOWN, "The connection of a paged search was closed", __FILE__,
                                __LINE__);
        std::vector<const char*> a;
        for (auto& n : attrNames)
            a.push_back(n.c_str());
        a.push_back(nullptr);
        bool more = false;
        page = binding->searchPage(base, scope, filter, allAttrs ? nullptr : a.data(), limit, pageSize, cookie,
                                   more, checked);
        lastPage = !more;
        if (lastPage)
            cookie.clear();
    }
};

PagedObjectList::PagedObjectList() : d_(std::make_shared<PagedObjectListImpl>()) {
    d_->lastPage = true;
}

vorn::ADObjectList PagedObjectList::getList() const { return d_->page; }
bool PagedObjectList::last() const { return d_->lastPage; }

// Moves to the next page in one of three ways. After the last page it leaves an empty list, so
// reading on does no harm; without a binding it takes the next prepared page; otherwise it asks
// the server. With prepared pages A and B, the calls give A, then B with last() true, then an
// empty list.
void PagedObjectList::nextPage() {
    if (d_->lastPage) {
        d_->page = vorn::ADObjectList();
        return;
    }
    if (!d_->binding) {
        d_->page = d_->pending.empty() ? vorn::ADObjectList() : d_->pending.front();
        if (!d_->pending.empty())
            d_->pending.pop_front();
        d_->lastPage = d_->pending.empty();
        return;
    }
    d_->fetchPage();
}

PagedObjectList PagedObjectList::fromPages(const std::vector<vorn::ADObjectList>& pages) {
    auto impl = std::make_shared<PagedObjectListImpl>();
    impl->pending.assign(pages.begin(), pages.end());
    impl->lastPage = false;
    PagedObjectList l(impl);
    l.nextPage();
    return l;
}

// ---- LDAPBinding ----

Binding::~Binding() = default;

// Frees the whole message chain on every way out, exceptions included. bindGSSAPI takes the
// message over by setting m to null.
struct LDAPBinding::ResultMsg {
    LDAPMessage* m = nullptr;
    ~ResultMsg() {
        if (m)
            ldap_msgfree(m);
    }
};

LDAPBinding::LDAPBinding() : netTimeout_(tDefaultTimeout), opTimeout_(tDefaultTimeout) {}

LDAPBinding::~LDAPBinding() {
    unBind();
    releaseCredential();
    // Last, once nothing of the connection refers to it any more.
    if (ownsCCache_)
        Krb5CredentialsCache::GetCCache().destroyCCache(ccName_);
}

void LDAPBinding::setDefaultTimeout(int seconds) { tDefaultTimeout = seconds; }
int LDAPBinding::getDefaultTimeout() { return tDefaultTimeout; }
unsigned long LDAPBinding::requestCount() { return gRequests.load(); }

// Covers the wait for a connection, as setTimeout2 does the wait for an answer. An open handle
// takes a positive value at once; 0 or less is only stored, and waitLimitMs then reads it as no
// limit of its own.
void LDAPBinding::setTimeout1(int seconds, int) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    netTimeout_ = seconds;
    if (ld_ && seconds > 0) {
        timeval tv{seconds, 0};
        ldap_set_option(ld_, LDAP_OPT_NETWORK_TIMEOUT, &tv);
    }
}

void LDAPBinding::setTimeout2(int seconds, int) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    opTimeout_ = seconds;
    if (ld_ && seconds > 0) {
        timeval tv{seconds, 0};
        ldap_set_option(ld_, LDAP_OPT_TIMEOUT, &tv);
    }
}

std::string LDAPBinding::describeServer() const { return server_.empty() ? std::string("(none)") : server_; }

// Closes the connection but keeps server_ and the GSSAPI credential, so that handle can open the
// next connection to the same server. Resetting generation_ expires the paged lists of this
// connection. The mutex is recursive because unBind is also called from methods that hold it.
void LDAPBinding::unBind() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    if (ld_) {
        ldap_unbind_ext(ld_, nullptr, nullptr);
        ld_ = nullptr;
    }
    generation_.reset();
}

bool LDAPBinding::isConnected() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    if (!ld_)
        return false;
    // Without a socket libldap has dropped the connection itself, and would
    // open the next one on its own, unbound: the binding opens and binds it.
    int fd = -1;
    if (ldap_get_option(ld_, LDAP_OPT_DESC, &fd) != LDAP_OPT_SUCCESS || fd < 0) {
        unBind();
        return false;
    }
    // A server that closed the connection leaves the socket readable at end
    // of file.
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    if (poll(&p, 1, 0) > 0) {
        if (p.revents & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) {
            unBind();
            return false;
        }
        char c;
        // Peeks without taking the byte, which libldap still has to read. A count of 0 is end of
        // file; waiting data, or an error such as nothing to read, counts as connected.
        ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0) {
            unBind();
            return false;
        }
    }
    return true;
}

LDAP* LDAPBinding::handle() {
    // A connection the server closed while idle is opened again before a
    // request goes out, rather than losing the request's answer.
    if (ld_)
        isConnected();
    // An empty name lets connect choose: server_ when it is set, so a reconnect returns to the
    // same server.
    if (!ld_)
        connect("", "", 0);
    if (!ld_)
        throw LDAPException(LDAP_SERVER_DOWN, "Not connected to a domain controller", __FILE__, __LINE__);
    return ld_;
}

void LDAPBinding::connect(const std::string& server, const std::string&, int) {
    std::string target = server.empty() ? server_ : server;
    if (target.empty())
        throw LDAPException(LDAP_PARAM_ERROR, "No server to connect to", __FILE__, __LINE__);
    connectToServer(target);
}

// Each step needs the one before: the host check compares against the root DSE just read, and
// generation_ is set only once the bind has succeeded, so it never stands for a half-opened
// connection. A failure at any point leaves the binding unconnected and adds one to
// connectsFailed_.
void LDAPBinding::connectToServer(const std::string& server) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    unBind();
    // Found unreachable a moment ago in this command: no new wait for it.
    if (const Unreachable* u = unreachableOf(server)) {
        ++connectsFailed_;
        std::string msg = "Nothing more sent to " + server + ": it could not be reached a moment ago (" + u->text + ")";
        throw LDAPException(u->rc, msg.c_str(), __FILE__, __LINE__);
    }
    try {
        open(server);
        readRootDSE();
        // A named server must be the one that answered, before any
        // credential is offered to it.
        if (verifyHost_ && !root_.dnsHostName.empty() && !sameHostImpl(server, root_.dnsHostName))
            THROW_NOT_FOUND(0, "could not connect to specified server: %s", server.c_str());
        bindGSSAPI();
    } catch (const LDAPException& e) {
        unBind();
        ++connectsFailed_;
        // Whatever the code (a time-out, a refusal, a connect that timed out
        // and that libldap calls server down), the server is not reachable
        // now.
        noteUnreachable(server, e);
        throw;
    } catch (...) {
        unBind();
        ++connectsFailed_;
        throw;
    }
    generation_ = std::make_shared<int>(0);
}

// Keeps the first failure of each server for the length of one command. Outside a command (number
// 0) nothing is kept, and the first note under a new number clears the old list, so a server that
// failed in command 7 is tried again in command 8.
void LDAPBinding::noteUnreachable(const std::string& server, const LDAPException& e) {
    const unsigned long command = vorn::CommandScope::current();
    if (command == 0 || server.empty() || unreachableOf(server))
        return;
    if (unreachableIn_ != command)
        unreachable_.clear();
    unreachableIn_ = command;
    unreachable_.push_back({server, e.rc(), e.what()});
}

const LDAPBinding::Unreachable* LDAPBinding::unreachableOf(const std::string& server) const {
    const unsigned long command = vorn::CommandScope::current();
    if (command == 0 || unreachableIn_ != command)
        return nullptr;
    for (const Unreachable& u : unreachable_)
        if (ieq(u.server, server))
            return &u;
    return nullptr;
}


// Sets a deadline for the waits made while the object lives. An inner budget can only shorten an
// outer one: with 10 seconds left, asking for 30 changes nothing and asking for 5 brings the
// deadline closer. The destructor puts back the earlier deadline; 0 seconds or less sets none.
LDAPBinding::WaitBudget::WaitBudget(LDAPBinding& b, int seconds) : b_(b), saved_(b.budgetEnd_) {
    if (seconds <= 0)
        return;
    const long long end = nowMs() + seconds * 1000LL;
    if (b_.budgetEnd_ == 0 || end < b_.budgetEnd_)
        b_.budgetEnd_ = end;
}

LDAPBinding::WaitBudget::~WaitBudget() { b_.budgetEnd_ = saved_; }

// Answers milliseconds, -1 for no limit, or 0 when the budget is used up. With a time-out of 300
// seconds and 2 seconds of budget left the answer is 2000; without a budget it is 300000.
long long LDAPBinding::waitLimitMs(int seconds) const {
    const long long configured = seconds > 0 ? seconds * 1000LL : -1;
    if (budgetEnd_ == 0)
        return configured;
    const long long left = std::max(0LL, budgetEnd_ - nowMs());
    return configured < 0 ? left : std::min(configured, left);
}

// Connects to the servers in order and stops at the first one that refuse accepts by returning an
// empty text. A server that fails or is refused is disconnected, its reason is added to why after
// a semicolon, and the walk goes on; an exception other than LDAPException ends it. False means
// that no server was left to try.
bool LDAPBinding::tryServers(const std::vector<std::string>& servers, const std::function<std::string()>& refuse,
                             std::string& why) {
    auto note = [&why](const std::string& text) {
        if (!why.empty())
            why += "; ";
        why += text;
    };
    for (auto& s : servers) {
        try {
            connectToServer(s);
            std::string no = refuse ? refuse() : std::string();
            if (no.empty())
                return true;
            unBind();
            note(s + " " + no);
        } catch (const LDAPException& e) {
            unBind();
            // With a single candidate and no test of it, the exception itself says more than a
            // collected text, and the caller keeps its code.
            if (servers.size() == 1 && !refuse)
                throw;
            note(e.what());
        } catch (...) {
            unBind();
            throw;
        }
    }
    return false;
}

void LDAPBinding::connectToFirst(const std::vector<std::string>& servers, const std::string& domain) {
    if (servers.empty())
        THROW_NOT_FOUND(0, "No domain controller found for domain %s", domain.c_str());
    std::string why;
    if (tryServers(servers, {}, why))
        return;
    throw LDAPException(LDAP_SERVER_DOWN,
                        vorn::formatMessage("Cannot connect to a domain controller of %s: %s", domain.c_str(),
                                            why.c_str()).c_str(),
                        __FILE__, __LINE__);
}

void LDAPBinding::open(const std::string& server) {
    // dc1:390 gives host dc1 and port 390; dc1 alone gets 389, or 3268 for the global catalog.
    // With more than one colon no port is split off.
    std::string host = server, port = gc_ ? "3268" : "389";
    size_t colon = server.rfind(':');
    if (colon != std::string::npos && server.find(':') == colon) {
        host = server.substr(0, colon);
        port = server.substr(colon + 1);
        if (port.empty() || !std::all_of(port.begin(), port.end(), ::isdigit))
            THROW_BAD_DATA(2, "Bad port in server name %s", server.c_str());
    }
    if (host.empty())
        THROW_BAD_DATA(2, "Empty server name");
    std::string uri = "ldap://" + host + ":" + port;
    LDAP* ld = nullptr;
    // Only prepares the handle; the network is first used by the root DSE read, so the options set
    // below already apply to that connection.
    int rc = ldap_initialize(&ld, uri.c_str());
    if (rc != LDAP_SUCCESS)
        throw LDAPException(rc, vorn::formatMessage("Cannot connect to LDAP server %s: %s", server.c_str(),
                                                    ldap_err2string(rc)).c_str(), __FILE__, __LINE__);
    int v3 = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &v3);
    // Referrals are not followed, and SASL takes the host name as given instead of the name a
    // reverse look-up yields, so the ticket is requested for the server that was asked for.
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    ldap_set_option(ld, LDAP_OPT_X_SASL_NOCANON, LDAP_OPT_ON);
    // Stored before the check below that can throw, so that unBind in connectToServer frees the
    // handle.
    ld_ = ld;
    server_ = server;
    const long long net = waitLimitMs(netTimeout_);
    if (net == 0) {
        std::string msg = vorn::formatMessage("Cannot connect to LDAP server %s: no time left to wait for it",
                                              server.c_str());
        throw LDAPException(LDAP_TIMEOUT, msg.c_str(), __FILE__, __LINE__);
    }
    if (net > 0) {
        timeval tv = toTimeval(net);
        ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &tv);
    }
    if (opTimeout_ > 0) {
        timeval tv{opTimeout_, 0};
        ldap_set_option(ld, LDAP_OPT_TIMEOUT, &tv);
    }
}

// Turns a result code other than success into an LDAPException that names the action, its target,
// the server and the error, with the server's own words in brackets. Codes that say the connection
// or the server is gone also drop the handle, so the next request reconnects instead of failing on
// the same socket.
void LDAPBinding::check(int rc, const char* what, const std::string& target, const char* serverMsg) {
    if (rc == LDAP_SUCCESS)
        return;
    std::string text = ldap_err2string(rc);
    if (serverMsg && *serverMsg)
        text += std::string(" (") + serverMsg + ")";
    std::string msg = vorn::formatMessage("%s %s on %s: %s", what, target.c_str(), describeServer().c_str(),
                                          text.c_str());
    if (rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR || rc == LDAP_UNAVAILABLE)
        unBind();
    throw LDAPException(rc, msg.c_str(), __FILE__, __LINE__);
}

// Waits for one message or, with all, the complete chain, and hands it to out. After a time-out or
// an error the connection is dropped and an exception thrown, so a caller that gets control back
// has an answer and an open ld_.
void LDAPBinding::waitResult(int msgid, ResultMsg& out, bool all) {
    const long long limit = waitLimitMs(opTimeout_);
    timeval tv = toTimeval(std::max(0LL, limit));
    int rc = ldap_result(ld_, msgid, all ? LDAP_MSG_ALL : LDAP_MSG_ONE, limit >= 0 ? &tv : nullptr, &out.m);
    if (rc == 0) {
        ldap_abandon_ext(ld_, msgid, nullptr, nullptr);
        // Chooses the wording: with 2000 ms left of a 300-second time-out the budget was the
        // limit, so the message does not claim that 300 seconds went by.
        const bool cut = budgetEnd_ != 0 && (opTimeout_ <= 0 || limit < opTimeout_ * 1000LL);
        std::string msg = cut
                              ? vorn::formatMessage("LDAP server %s did not answer in the time left to wait for it",
                                                    describeServer().c_str())
                              : vorn::formatMessage("LDAP server %s did not answer within %d seconds",
                                                    describeServer().c_str(), opTimeout_);
        // A connection that went silent (a lost firewall state) would make
        // every later request wait as long: the next one opens a new one.
        unBind();
        throw LDAPException(LDAP_TIMEOUT, msg.c_str(), __FILE__, __LINE__);
    }
    if (rc < 0) {
        int err = LDAP_OTHER;
        ldap_get_option(ld_, LDAP_OPT_RESULT_CODE, &err);
        // Whatever the code, libldap may have lost the connection (and would
        // open the next one unbound): the next request opens a new one.
        unBind();
        check(err == LDAP_SUCCESS ? LDAP_OTHER : err, "Request", "failed", nullptr);
    }
}

// Sends through the callback and waits for the full answer, leaving the result code inside it for
// the caller to read. The caller holds the mutex and keeps the data that send refers to alive
// until return.
void LDAPBinding::request(const char* what, const std::string& target, const std::function<int(int*)>& send,
                          ResultMsg& res, bool write) {
    int msgid = 0;
    ++gRequests;
    // Refused by libldap: nothing went out.
    if (int rc = send(&msgid); rc != LDAP_SUCCESS) {
        isConnected(); // a lost socket is not used again
        check(rc, what, target);
    }
    // Counted only after libldap accepted the request, so a write refused before it left does not
    // count.
    if (write)
        ++writesSent_;
    try {
        waitResult(msgid, res, true);
    } catch (const LDAPException& e) {
        if (!write)
            throw;
        // The write has gone out, so the server may have carried it out even though no answer
        // came. The separate type lets a caller tell this from a write that was refused and did
        // not happen.
        throw UnansweredWriteException(e.rc(), e.what(), __FILE__, __LINE__);
    }
}

void LDAPBinding::perform(const char* what, const std::string& target, const std::function<int(int*)>& send,
                          bool write) {
    ResultMsg res;
    request(what, target, send, res, write);
    std::string text;
    int err = parseResult(ld_, res.m, text);
    check(err, what, target, text.c_str());
}

void LDAPBinding::readRootDSE() {
    static const char* names[] = {"dnsHostName", "defaultNamingContext", "rootDomainNamingContext",
                                  "configurationNamingContext", "schemaNamingContext", "dsServiceName",
                                  "domainFunctionality", "forestFunctionality",
                                  "domainControllerFunctionality", "supportedCapabilities", nullptr};
    int msgid = 0;
    ++gRequests;
    // The empty base with base scope is the root DSE, which a directory serves before a bind.
    int rc = ldap_search_ext(ld_, "", LDAP_SCOPE_BASE, ALL_OBJECTS, const_cast<char**>(names), 0, nullptr,
                             nullptr, nullptr, 0, &msgid);
    if (rc != LDAP_SUCCESS) {
        std::string msg = vorn::formatMessage("Cannot connect to LDAP server %s: %s", describeServer().c_str(),
                                              ldap_err2string(rc));
        throw LDAPException(rc, msg.c_str(), __FILE__, __LINE__);
    }
    ResultMsg res;
    waitResult(msgid, res, true);
    LDAPMessage* e = ldap_first_entry(ld_, res.m);
    if (!e)
        throw LDAPException(LDAP_NO_SUCH_OBJECT,
                            vorn::formatMessage("Can't read the root DSE of %s", describeServer().c_str()).c_str(),
                            __FILE__, __LINE__);
    vorn::ADObject o = entryToObject(ld_, e);
    // Filled aside and assigned at the end, so root_ is not left half new when a read throws. A
    // missing level is recorded as -1.
    RootDSEInfo r;
    r.dnsHostName = o.getString("dnsHostName", "");
    r.defaultNamingContext = o.getString("defaultNamingContext", "");
    r.rootDomainNamingContext = o.getString("rootDomainNamingContext", "");
    r.configurationNamingContext = o.getString("configurationNamingContext", "");
    r.schemaNamingContext = o.getString("schemaNamingContext", "");
    r.dsServiceName = o.getString("dsServiceName", "");
    r.domainLevel = o.getInt("domainFunctionality", -1);
    r.forestLevel = o.getInt("forestFunctionality", -1);
    r.dcLevel = o.getInt("domainControllerFunctionality", -1);
    const auto& caps = o["supportedCapabilities"].getValues();
    r.capabilities.assign(caps.begin(), caps.end());
    root_ = r;
}

namespace {

struct InteractData {
    void* cred;
    bool failed = false;
};

int saslInteract(LDAP* ld, unsigned, void* defaults, void* in) {
    auto* d = static_cast<InteractData*>(defaults);
    // The SASL context exists only now: hand it the binding's credential, so
    // that the process's default cache is never used.
    if (d->cred && ldap_set_option(ld, LDAP_OPT_X_SASL_GSS_CREDS, d->cred) != LDAP_OPT_SUCCESS) {
        d->failed = true;
        return LDAP_LOCAL_ERROR;
    }
    for (auto* p = static_cast<sasl_interact_t*>(in); p && p->id != SASL_CB_LIST_END; ++p) {
        p->result = "";
        p->len = 0;
    }
    return LDAP_SUCCESS;
}

} // namespace

void LDAPBinding::releaseCredential() {
    if (gssCred_) {
        OM_uint32 minor;
        gss_cred_id_t c = static_cast<gss_cred_id_t>(gssCred_);
        gss_release_cred(&minor, &c);
        gssCred_ = nullptr;
    }
}

// prepareCredentials comes first because it may refresh the cache and release gssCred_; the test
// after it then acquires a credential with the new tickets. Otherwise the one from an earlier bind
// is used again.
void LDAPBinding::bindGSSAPI() {
    if (ccName_.empty())
        return; // anonymous: root DSE reads only
    prepareCredentials();
    if (!gssCred_) {
        // Names the binding's own cache as the source, so the credential does not depend on the
        // process default or on KRB5CCNAME.
        gss_key_value_element_desc el{"ccache", ccName_.c_str()};
        gss_key_value_set_desc store{1, &el};
        gss_OID_set_desc mechs{1, const_cast<gss_OID>(gss_mech_krb5)};
        gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
        OM_uint32 minor = 0;
        OM_uint32 major = gss_acquire_cred_from(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechs,
                                                GSS_C_INITIATE, &store, &cred, nullptr, nullptr);
        if (GSS_ERROR(major))
            throw KerberosException(static_cast<int>(minor),
                                    vorn::formatMessage("acquire credentials:%s", gssError(major, minor).c_str()).c_str(),
                                    __FILE__, __LINE__, "KerberosException");
        gssCred_ = cred;
    }
    InteractData data{gssCred_};
    LDAPMessage* result = nullptr;
    const char* rmech = nullptr;
    int msgid = 0;
    int rc;
    // Each round gives libldap the server's last answer and gets the next message to wait for,
    // until the code is something other than bind in progress. result is freed after the call that
    // used it.
    for (;;) {
        ++gRequests;
        rc = ldap_sasl_interactive_bind(ld_, nullptr, "GSSAPI", nullptr, nullptr, LDAP_SASL_QUIET, saslInteract,
                                        &data, result, &rmech, &msgid);
        if (result) {
            ldap_msgfree(result);
            result = nullptr;
        }
        if (rc != LDAP_SASL_BIND_IN_PROGRESS)
            break;
        ResultMsg res;
        waitResult(msgid, res, true);
        // Ownership moves to result; unless m is set to null, ResultMsg would free the message
        // before the next round reads it.
        result = res.m;
        res.m = nullptr;
    }
    if (data.failed)
        throw LDAPException(LDAP_LOCAL_ERROR,
                            vorn::formatMessage("Cannot use the credential cache %s for binding to %s",
                                                ccName_.c_str(), describeServer().c_str()).c_str(),
                            __FILE__, __LINE__);
    if (rc != LDAP_SUCCESS) {
        char* diag = nullptr;
        ldap_get_option(ld_, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diag);
        std::string d = diag ? diag : "";
        if (diag)
            ldap_memfree(diag);
        // The service the ticket was for: ldap/<host>, whatever the port.
        const std::string host = server_.substr(0, server_.find(':'));
        check(rc, "GSSAPI bind to", "ldap/" + host, d.c_str());
    }
}

// Answers the flags to send, or 0 for no control. With a named list the descriptor has to be in
// it; for all attributes the control is sent only on a read of a single object, not on wider
// searches.
int LDAPBinding::sdControlFor(int scope, const char** attrs) const {
    if (!sdFlags_)
        return 0;
    if (attrs ? mentionsSD(attrs) : scope == LDAP_SCOPE_BASE)
        return sdFlags_;
    return 0;
}

// Does one search request and collects its entries. pageSize picks the mode: -1 sends no paging
// control, more than 0 asks for one page, and 0 with a cookie ends the search. cookie is read for
// the request and overwritten from the answer; more is true when the server returned a cookie that
// is not empty. names, aa and ctrls have to live until the request is sent.
vorn::ADObjectList LDAPBinding::searchPage(const std::string& base, int scope, const std::string& filter,
                                           const char** attrs, int limit, int pageSize, std::string& cookie,
                                           bool& more, LDAP* checked) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    LDAP* ld = checked ? checked : handle();
    std::vector<std::string> names = readAttrs(attrs);
    AttrArray aa(names, attrs == nullptr);
    ControlList ctrls;
    if (pageSize >= 0) { // 0 with a cookie ends a paged search
        // Built by hand: libldap refuses a page size of 0.
        berval c = bv(cookie);
        BerElement* ber = ber_alloc_t(LBER_USE_DER);
        if (!ber)
            THROW_SYSTEM(0, "Out of memory building the paged-results control");
        ber_printf(ber, "{iO}", static_cast<ber_int_t>(pageSize), &c);
        berval* val = nullptr;
        int rc = ber_flatten(ber, &val);
        ber_free(ber, 1);
        LDAPControl* pc = nullptr;
        if (rc == 0)
            rc = ldap_control_create(LDAP_CONTROL_PAGEDRESULTS, 0, val, 1, &pc);
        ber_bvfree(val);
        check(rc == 0 ? LDAP_SUCCESS : LDAP_ENCODING_ERROR, "Paged search of", base);
        ctrls.add(pc);
    }
    if (int sd = sdControlFor(scope, attrs))
        ctrls.add(makeSDFlagsControl(sd));
    ResultMsg res;
    request("Search of", base, [&](int* msgid) {
        return ldap_search_ext(ld, base.c_str(), scope, filter.empty() ? ALL_OBJECTS : filter.c_str(), aa.get(), 0,
                               ctrls.get(), nullptr, nullptr, limit > 0 ? limit : 0, msgid);
    }, res);
    vorn::ADObjectList list;
    for (LDAPMessage* e = ldap_first_entry(ld, res.m); e; e = ldap_next_entry(ld, e))
        list.insert(entryToObject(ld, e));
    int err = LDAP_SUCCESS;
    char* errmsg = nullptr;
    LDAPControl** sctrls = nullptr;
    LDAPMessage* r = searchResult(ld, res.m);
    more = false;
    if (r) {
        int rc = ldap_parse_result(ld, r, &err, nullptr, &errmsg, nullptr, &sctrls, 0);
        std::string m = errmsg ? errmsg : "";
        if (errmsg)
            ldap_memfree(errmsg);
        if (rc != LDAP_SUCCESS) {
            if (sctrls)
                ldap_controls_free(sctrls);
            check(rc, "Search of", base);
        }
        // A size limit the caller set ends a search early; one the server
        // sets on a search that asked for everything loses results.
        const bool cut = err == LDAP_SIZELIMIT_EXCEEDED && (pageSize >= 0 || limit > 0);
        if (err != LDAP_SUCCESS && !cut) {
            if (sctrls)
                ldap_controls_free(sctrls);
            check(err, "Search of", base, m.c_str());
        }
        if (sctrls && err == LDAP_SUCCESS) {
            LDAPControl* pr = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, sctrls, nullptr);
            if (pr) {
                ber_int_t count = 0;
                berval nc{0, nullptr};
                if (ldap_parse_pageresponse_control(ld, pr, &count, &nc) == LDAP_SUCCESS) {
                    // An empty cookie is the server's sign that this was the last page.
                    cookie.assign(nc.bv_val ? nc.bv_val : "", nc.bv_len);
                    more = nc.bv_len > 0;
                    if (nc.bv_val)
                        ber_memfree(nc.bv_val);
                }
            }
        }
        if (sctrls)
            ldap_controls_free(sctrls);
    }
    return list;
}

void LDAPBinding::releasePaging(const std::string& base, int scope, const std::string& filter, const char** attrs,
                                const std::string& cookie) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    if (!ld_)
        return;
    // A page size of 0 with the cookie ends the search on the server.
    std::string c = cookie;
    bool more = false;
    searchPage(base, scope, filter, attrs, 0, 0, c, more);
}

PagedObjectList LDAPBinding::pagedSearch(int pageSize, const std::string& filter, const std::string& base,
                                         const char** attrs, int scope, int limit, int) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    // Comes first: it may reconnect, and generation_ and root_ used below have to be those of the
    // connection the search runs on.
    LDAP* ld = handle();
    auto impl = std::make_shared<PagedObjectListImpl>();
    impl->binding = this;
    impl->generation = generation_;
    // Without a base the search starts at the domain, but on the global catalog the empty base
    // stays, which covers the whole forest.
    impl->base = base.empty() && !gc_ ? root_.defaultNamingContext : base;
    impl->filter = filter.empty() ? ALL_OBJECTS : filter;
    impl->allAttrs = attrs == nullptr;
    if (attrs)
        for (const char** a = attrs; *a; ++a)
            impl->attrNames.emplace_back(*a);
    impl->scope = scope;
    impl->limit = limit;
    // -5 becomes -1 (no paging), 0 becomes 100, 5000 becomes 1000.
    impl->pageSize = pageSize < 0 ? -1 : pageSize > 0 ? std::min(pageSize, 1000) : 100;
    impl->fetchPage(ld);
    return PagedObjectList(impl);
}

// Reads one object without paging. A null object means that the search succeeded but gave no
// entry, as when the filter does not match; a dn that does not exist comes back as an error code
// and is thrown by searchPage.
vorn::ADObject LDAPBinding::fetch(const std::string& dn, const char** attrs, const std::string& filter, int) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    LDAP* ld = handle();
    std::string c;
    bool more = false;
    vorn::ADObjectList l = searchPage(dn, LDAP_SCOPE_BASE, filter, attrs, 0, -1, c, more, ld);
    if (l.empty())
        return vorn::ADObject(static_cast<vorn::ADObjectImpl*>(nullptr));
    return *l.begin();
}

namespace {

// Builds an LDAPMod array over the values of the given attributes.
struct ModList {
    std::vector<LDAPMod> mods;
    std::vector<std::vector<berval>> vals;
    std::vector<std::vector<berval*>> valPtrs;
    std::vector<LDAPMod*> ptrs;
    std::vector<std::string> names;

    // The bervals point into the caller's strings, so values has to outlive the list;
    // LDAPBinding::add and update keep them in a local vector for this.
    void add(int op, const std::string& name, const vorn::ADAttribute::Values& values) {
        names.push_back(name);
        std::vector<berval> v;
        for (auto& s : values)
            v.push_back(bv(s));
        vals.push_back(std::move(v));
        mods.push_back(LDAPMod{});
        mods.back().mod_op = op | LDAP_MOD_BVALUES;
    }
    // Pointers are taken only here, when all entries are in place, because adding to the vectors
    // may move their elements. An attribute without values gets a null list, which in a replace or
    // delete removes the whole attribute.
    LDAPMod** get() {
        ptrs.clear();
        valPtrs.clear();
        valPtrs.resize(mods.size());
        for (size_t i = 0; i < mods.size(); ++i) {
            for (auto& b : vals[i])
                valPtrs[i].push_back(&b);
            valPtrs[i].push_back(nullptr);
            mods[i].mod_type = const_cast<char*>(names[i].c_str());
            mods[i].mod_bvalues = vals[i].empty() ? nullptr : valPtrs[i].data();
            ptrs.push_back(&mods[i]);
        }
        ptrs.push_back(nullptr);
        return ptrs.data();
    }
    bool empty() const { return mods.empty(); }
    bool has(const char* n) const {
        return std::any_of(names.begin(), names.end(), [&](const std::string& s) { return ieq(s, n); });
    }
};

} // namespace

// Picks and copies what goes to the server. An add takes every writable attribute that has values;
// an update takes only changed ones. In an update flags 0 adds values, 1 deletes them and any
// other number replaces the set. An empty attribute is skipped when adding, but kept for a delete
// or replace, where it clears the attribute.
std::vector<LDAPBinding::Sent> LDAPBinding::sends(const vorn::ADObject& obj, bool add, int flags) {
    const bool addValues = !add && flags == 0, replace = !add && flags != 0 && flags != 1;
    std::vector<Sent> out;
    for (auto& [name, attr] : obj) {
        if (isPseudoOrReadOnly(name) || (!add && !attr.isChanged()))
            continue;
        // A part read by range is never written back as if it were all; a
        // set of values that replaced it as a whole is.
        if (replace && !attr.isComplete())
            THROW_BAD_DATA(0, "Attribute %s of %s holds only part of its values; load all of them before writing it",
                           name.c_str(), obj.dn().c_str());
        if ((add || addValues) && attr.empty())
            continue;
        out.push_back({name, attr.getValues()});
    }
    return out;
}

namespace {

// OU=Sales with the new name Labs gives OU=Labs: the attribute type is kept. A name without =
// falls back to CN.
std::string newRDN(const std::string& dn, const std::string& newName) {
    std::string rdn = vorn::DN::RDN(dn);
    size_t eq = rdn.find('=');
    std::string type = eq == std::string::npos ? std::string("CN") : rdn.substr(0, eq);
    return type + "=" + vorn::DN::escape(newName);
}

} // namespace

std::string LDAPBinding::renamedDN(const std::string& dn, const std::string& newName) {
    std::string par = parent(dn);
    std::string rdn = newRDN(dn, newName);
    return par.empty() ? rdn : rdn + "," + par;
}

std::string LDAPBinding::movedDN(const std::string& dn, const std::string& newParent) {
    return RDN(dn) + "," + newParent;
}

void LDAPBinding::add(vorn::ADObject& obj) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    LDAP* ld = handle();
    std::string dn = obj.dn();
    std::vector<Sent> sent = sends(obj, true, 0);
    ModList ml;
    for (const Sent& a : sent)
        ml.add(LDAP_MOD_ADD, a.name, a.values);
    ControlList ctrls;
    if (sdFlags_ && ml.has("nTSecurityDescriptor"))
        ctrls.add(makeSDFlagsControl(sdFlags_));
    perform(
        "Add of", dn,
        [&](int* msgid) { return ldap_add_ext(ld, dn.c_str(), ml.get(), ctrls.get(), nullptr, msgid); }, true);
    obj.clearChanged();
}

void LDAPBinding::update(vorn::ADObject& obj, int flags) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    std::string dn = obj.dn();
    int op = flags == 0 ? LDAP_MOD_ADD : flags == 1 ? LDAP_MOD_DELETE : LDAP_MOD_REPLACE;
    // Done before handle: an object without changes sends nothing and opens no connection, and a
    // partial attribute in a replace is refused before any request.
    std::vector<Sent> sent = sends(obj, false, flags);
    ModList ml;
    for (const Sent& a : sent)
        ml.add(op, a.name, a.values);
    if (ml.empty())
        return;
    LDAP* ld = handle();
    ControlList ctrls;
    if (sdFlags_ && ml.has("nTSecurityDescriptor"))
        ctrls.add(makeSDFlagsControl(sdFlags_));
    perform(
        "Update of", dn,
        [&](int* msgid) { return ldap_modify_ext(ld, dn.c_str(), ml.get(), ctrls.get(), nullptr, msgid); }, true);
    // Reached only once the server accepted the update. After an exception the marks stay, so
    // another update sends the same changes.
    obj.clearChanged();
}

void LDAPBinding::rename(vorn::ADObject& obj, const std::string& newName) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    LDAP* ld = handle();
    std::string dn = obj.dn();
    std::string newRdn = newRDN(dn, newName);
    // The null parent keeps the entry where it is, and the 1 removes the old RDN value from it.
    // The object's own dn follows only after success.
    perform(
        "Rename of", dn,
        [&](int* msgid) { return ldap_rename(ld, dn.c_str(), newRdn.c_str(), nullptr, 1, nullptr, nullptr, msgid); },
        true);
    obj.dn(renamedDN(dn, newName));
}

void LDAPBinding::move(vorn::ADObject& obj, const std::string& newParent) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    LDAP* ld = handle();
    std::string dn = obj.dn();
    std::string rdn = RDN(dn);
    perform(
        "Move of", dn,
        [&](int* msgid) {
            return ldap_rename(ld, dn.c_str(), rdn.c_str(), newParent.c_str(), 1, nullptr, nullptr, msgid);
        },
        true);
    obj.dn(movedDN(dn, newParent));
}

void LDAPBinding::removeTree(const std::string& dn) {
    // Children first; used when the server refuses the tree-delete control.
    std::string c;
    bool more = true;
    std::vector<std::string> kids;
    // 1.1 stands for no attributes, since only the names are needed here; readAttrs still adds its
    // three.
    static const char* noAttrs[] = {"1.1", nullptr};
    // All names are collected before the first delete, so that deleting does not disturb the
    // paging.
    while (more) {
        vorn::ADObjectList l = searchPage(dn, LDAP_SCOPE_ONELEVEL, ALL_OBJECTS, noAttrs, 0, 500, c, more);
        for (auto& o : l)
            kids.push_back(o.dn());
    }
    // Depth first: a server refuses to delete an entry that still has children. For OU=x with CN=a
    // and CN=b the order is CN=a, CN=b, OU=x. A failure on the way leaves the entries deleted so
    // far deleted.
    for (auto& k : kids)
        removeTree(k);
    perform(
        "Delete of", dn, [&](int* msgid) { return ldap_delete_ext(ld_, dn.c_str(), nullptr, nullptr, msgid); }, true);
}

void LDAPBinding::remove(vorn::ADObject& obj, bool recursive) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    LDAP* ld = handle();
    std::string dn = obj.dn();
    ControlList ctrls;
    if (recursive) {
        LDAPControl* c = nullptr;
        // Critical (the 1), so a server without tree delete refuses the whole request and nothing
        // is deleted; that answer leads to removeTree below.
        ldap_control_create(LDAP_CONTROL_X_TREE_DELETE, 1, nullptr, 1, &c);
        ctrls.add(c);
    }
    ResultMsg res;
    request(
        "Delete of", dn, [&](int* msgid) { return ldap_delete_ext(ld, dn.c_str(), ctrls.get(), nullptr, msgid); }, res,
        true);
    std::string ms;
    int err = parseResult(ld, res.m, ms);
    if (recursive && err == LDAP_UNAVAILABLE_CRITICAL_EXTENSION) {
        removeTree(dn);
        return;
    }
    check(err, "Delete of", dn, ms.c_str());
}

// Reads a long attribute in slices. A first request for member;range=0-* may be answered with
// member;range=0-1499, so low becomes 1500; the answer member;range=1500-* has no upper number and
// ends the loop. Only then is the attribute loaded, as complete, so an exception in between leaves
// its values as they were. The caller holds the mutex.
void LDAPBinding::loadRange(vorn::ADObject& obj, const std::string& attr) {
    std::string dn = obj.dn();
    vorn::ADAttribute::Values all;
    // Without the control a descriptor read by range comes back empty to
    // anyone who may not read its SACL.
    const char* named[] = {attr.c_str(), nullptr};
    unsigned long low = 0;
    for (;;) {
        std::vector<std::string> one{attr + ";range=" + std::to_string(low) + "-*"};
        AttrArray aa(one, false);
        LDAP* ld = handle();
        ControlList ctrls;
        // named holds the bare name, since mentionsSD would not recognise it with the range option
        // attached.
        if (int sd = sdControlFor(LDAP_SCOPE_BASE, named))
            ctrls.add(makeSDFlagsControl(sd));
        ResultMsg res;
        request("Read of", dn, [&](int* msgid) {
            return ldap_search_ext(ld, dn.c_str(), LDAP_SCOPE_BASE, ALL_OBJECTS, aa.get(), 0, ctrls.get(), nullptr,
                                   nullptr, 0, msgid);
        }, res);
        LDAPMessage* r = searchResult(ld, res.m);
        if (r) {
            std::string ms;
            int err = parseResult(ld, r, ms);
            check(err, "Read of", dn, ms.c_str());
        }
        LDAPMessage* e = ldap_first_entry(ld, res.m);
        if (!e)
            break;
        bool done = true;
        BerElement* ber = nullptr;
        for (char* an = ldap_first_attribute(ld, e, &ber); an; an = ldap_next_attribute(ld, e, ber)) {
            std::string name;
            bool truncated;
            splitRange(an, name, truncated);
            if (ieq(name, attr)) {
                berval** vals = ldap_get_values_len(ld, e, an);
                if (vals) {
                    for (berval** v = vals; *v; ++v)
                        all.emplace_back((*v)->bv_val, (*v)->bv_len);
                    ldap_value_free_len(vals);
                }
                if (truncated) {
                    std::string l = lower(an);
                    // Searched from the right, because the attribute's own name may hold a hyphen,
                    // as in msDS-ReplAttributeMetaData.
                    size_t dash = l.rfind('-');
                    unsigned long high = strtoul(l.c_str() + dash + 1, nullptr, 10);
                    // Goes on only if the slice moved forward; a server repeating a range would
                    // otherwise keep the loop going.
                    if (high + 1 > low) {
                        low = high + 1;
                        done = false;
                    }
                }
            }
            ldap_memfree(an);
        }
        if (ber)
            ber_free(ber, 0);
        if (done)
            break;
    }
    obj[attr].load(all, false);
}

void LDAPBinding::getAttributeValues(vorn::ADObject& obj, const std::string& attr, int) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    loadRange(obj, attr);
}

std::string LDAPBinding::parent(const std::string& dn) { return vorn::DN::parent(dn); }

std::string LDAPBinding::RDN(const std::string& dn) { return vorn::DN::RDN(dn); }

std::string LDAPBinding::escapeRDNValue(const std::string& v) { return vorn::DN::escape(v); }

vorn::ADObject LDAPBinding::createChild(const vorn::ADObject& parent, const std::string& name,
                                        const std::string& attr)
{
    return vorn::ADObject(createChild(parent.dn(), name, attr));
}

std::string LDAPBinding::createChild(const std::string& parentDn, const std::string& name, const std::string& attr)
{
    return vorn::DN::childDN(parentDn, name, attr);
}

bool LDAPBinding::isNeverSent(const std::string& name) { return isPseudoOrReadOnly(name); }

// ---- ADBinding ----

ADBinding::ADBinding(const char* domain, const char* ccName, bool gc, const char* server, const char* site,
                     ServerLocator locator)
    : site_(site ? site : ""), locator_(locator) {
    // Lower case gives one spelling for domain and server, while the cache name keeps its case,
    // since it can be a path. A server set here is where a connect without a name goes.
    domain_ = lower(domain ? domain : "");
    ccName_ = ccName ? ccName : "";
    gc_ = gc;
    server_ = server ? lower(server) : "";
}

// Has the signature ensureInitialCredentials calls, with data pointing to the Shredder. Without a
// password it answers the library's code for a password that cannot be read, and no request is
// made.
int gic_with_password_callback(void* context, void* creds, void* client, void* data, int startTime,
                               const char* service, void* options)
{
    const auto* password = static_cast<const Shredder*>(data);
    if (!password)
        return KRB5_LIBOS_CANTREADPWD;
    // No prompter: the password held is the only one tried.
    return krb5_get_init_creds_password(static_cast<krb5_context>(context), static_cast<krb5_creds*>(creds),
                                        static_cast<krb5_principal>(client), password->c_str(), nullptr, nullptr,
                                        startTime, service, static_cast<krb5_get_init_creds_opt*>(options));
}

int gic_shredder_callback_data_copy_function(void* from, void** to)
{
    if (!to)
        return EINVAL;
    *to = from ? new Shredder(*static_cast<const Shredder*>(from)) : nullptr;
    return 0;
}

void gic_shredder_callback_data_free_function(void* data) { delete static_cast<Shredder*>(data); }

// Called by bindGSSAPI before it looks for a credential. Without a callback or a cache name the
// cache is used as it stands.
void ADBinding::prepareCredentials() {
    if (!credCb_ || ccName_.empty())
        return;
    bool refreshed = false;
    int rc = ensureInitialCredentials(ccName_, credCb_, credData_.get(), refreshed);
    if (rc)
        THROW_KERBEROS(rc, "get initial credentials for %s:%s", ccName_.c_str(), KerbErrorText(rc).c_str());
    // The held credential still refers to the old tickets; dropping it makes bindGSSAPI acquire
    // one from the renewed cache.
    if (refreshed)
        releaseCredential();
}

void ADBinding::setGetCredCallback(GetCredCallback cb, std::shared_ptr<void> data, CredDataCopy copy,
                                   CredDataFree free) {
    credCb_ = cb;
    credData_ = std::move(data);
    credCopy_ = copy;
    credFree_ = free;
}

void ADBinding::connect(const std::string& server, const std::string&, int) {
    // A named server, else the one this binding was connected to, so that a
    // reconnect never lands on another domain controller.
    std::string target = server.empty() ? server_ : lower(server);
    if (!target.empty()) {
        // Only a name given in this call is checked against the root DSE. The flag is reset on
        // both ways out, so a later reconnect is not held to it.
        verifyHost_ = !server.empty();
        try {
            connectToServer(target);
        } catch (...) {
            verifyHost_ = false;
            throw;
        }
        verifyHost_ = false;
        return;
    }
    std::vector<std::string> dcs = vorn::DCLocator::getDCsForDomain(domain_, gc_);
    // A thread marked writable needs a controller that takes writes. Other threads, and
    // connections to the global catalog, take the first one that answers.
    if (vorn::ThreadData::get()->writable && !gc_) {
        // One walk for a writable DC: a read-only one that answers is passed
        // over here rather than connected to and left again.
        connectWritableOf(dcs);
        return;
    }
    connectToFirst(dcs, domain_);
}

// Goes from the cheap test to the costly one: the capability list already read with the root DSE,
// then the settings object, which takes a search. When that object gives no category, it throws
// instead of guessing.
bool ADBinding::isWritable() {
    const auto& caps = root_.capabilities;
    if (std::find(caps.begin(), caps.end(), PARTIAL_SECRETS_OID) != caps.end())
        return false;
    if (root_.dsServiceName.empty())
        return true; // not a directory server with settings of its own
    // Not every read-only DC announces itself in the root DSE; the category
    // of its settings object always tells.
    const char* attrs[] = {"objectCategory", nullptr};
    std::string cat;
    try {
        vorn::ADObject o = fetch(root_.dsServiceName, attrs, "", 0);
        if (!o.isNull())
            cat = lower(o.getString("objectCategory", ""));
    } catch (const LDAPException& e) {
        throw LDAPException(e.rc(),
                            vorn::formatMessage("Cannot tell whether %s takes writes: %s", describeServer().c_str(),
                                                e.what()).c_str(),
                            __FILE__, __LINE__);
    }
    if (cat.empty())
        throw LDAPException(LDAP_INSUFFICIENT_ACCESS,
                            vorn::formatMessage("Cannot tell whether %s takes writes: its settings object %s cannot be read",
                                                describeServer().c_str(), root_.dsServiceName.c_str()).c_str(),
                            __FILE__, __LINE__);
    // A category that begins cn=ntds-dsa-ro,cn=schema is a read-only controller; one that begins
    // cn=ntds-dsa,cn=schema gives true. The comma in the prefix ends the name, so longer names do
    // not match.
    return cat.rfind("cn=ntds-dsa-ro,", 0) != 0;
}

void ADBinding::prepareWritable() { candidates_ = vorn::DCLocator::getDCsForDomain(domain_, false); }

// isWritable serves as the test on each server once connected. An LDAPException from it counts as
// a failure of that server, and the walk goes on.
void ADBinding::connectWritableOf(const std::vector<std::string>& dcs) {
    std::string why;
    if (tryServers(dcs, [this] { return isWritable() ? std::string() : std::string("is read-only"); }, why))
        return;
    throw BaseException(LDAP_UNWILLING_TO_PERFORM,
                        vorn::formatMessage("No writable domain controller found for %s: %s", domain_.c_str(),
                                            why.empty() ? "no domain controller found" : why.c_str()).c_str(),
                        __FILE__, __LINE__, "BaseException");
}

void ADBinding::connectToWritable() {
    if (isConnected()) {
        try {
            if (isWritable())
                return;
        } catch (const LDAPException&) {
            // cannot tell: look for one that can say so
        }
    }
    if (candidates_.empty())
        prepareWritable();
    // Each attempt overwrites server_. Putting the old name back after a failure makes the next
    // request reconnect to the server used before.
    std::string current = server_;
    try {
        connectWritableOf(candidates_);
    } catch (...) {
        unBind();
        server_ = current;
        throw;
    }
}

bool LDAPBinding::sameHost(const std::string& asked, const std::string& dnsHostName) {
    return sameHostImpl(asked, dnsHostName);
}
