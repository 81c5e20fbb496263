// Directory connections: LDAPBinding is one LDAP connection to one server
// (GSSAPI bind with the binding's own credential cache, or none for
// anonymous root DSE reads); ADBinding adds the domain, DC location,
// reconnects to the server it was bound to, and the writable-DC choice.
#pragma once

#include "zel/adobject.h"
#include "zel/adobjectlist.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct ldap LDAP;
class LDAPException;

class PagedObjectListImpl;
class LDAPBinding;

// A paged search in progress: the current page and whether it is the last.
// Dropping the list before the last page releases the server's paging state.
class PagedObjectList {
public:
    PagedObjectList();
    explicit PagedObjectList(std::shared_ptr<PagedObjectListImpl> impl) : d_(std::move(impl)) {}
    // A list that serves pages given in advance (bindings without a server).
    static PagedObjectList fromPages(const std::vector<vorn::ADObjectList>& pages);

    vorn::ADObjectList getList() const;
    vorn::ADObjectList::iterator end() const { return getList().end(); }
    bool last() const;
    // Asks the server for the next page; after the last one, leaves an empty
    // page.
    void nextPage();

private:
    std::shared_ptr<PagedObjectListImpl> d_;
};

// Abstract base of the bindings.
class Binding {
public:
    virtual ~Binding();
    virtual vorn::ADObject fetch(const std::string& dn, const char** attrs, const std::string& filter,
                                 int flags) = 0;
    virtual PagedObjectList pagedSearch(int pageSize, const std::string& filter, const std::string& base,
                                        const char** attrs, int scope, int limit, int flags) = 0;
    virtual void add(vorn::ADObject& obj) = 0;
    virtual void update(vorn::ADObject& obj, int flags) = 0;
    virtual void rename(vorn::ADObject& obj, const std::string& newName) = 0;
    virtual void remove(vorn::ADObject& obj, bool recursive) = 0;
    virtual void move(vorn::ADObject& obj, const std::string& newParent) = 0;
    virtual void getAttributeValues(vorn::ADObject& obj, const std::string& attr, int flags) = 0;
    virtual bool isConnected() = 0;
    virtual void connect(const std::string& server, const std::string& site, int flags) = 0;
    virtual std::string getDomain() const = 0;
    virtual std::string getServer() const = 0;
};

// Well-known facts of the root DSE, read when a connection opens.
struct RootDSEInfo {
    std::string dnsHostName;
    std::string defaultNamingContext;
    std::string rootDomainNamingContext;
    std::string configurationNamingContext;
    std::string schemaNamingContext;
    std::string dsServiceName;
    int domainLevel = -1;
    int forestLevel = -1;
    int dcLevel = -1;
    std::vector<std::string> capabilities;
};

class LDAPBinding : public virtual Binding {
public:
    LDAPBinding();
    ~LDAPBinding() override;
    LDAPBinding(const LDAPBinding&) = delete;
    LDAPBinding& operator=(const LDAPBinding&) = delete;

    // Opens a connection to server ("host" or "host:port"; the port defaults
    // to 389, or 3268 for a global-catalog binding) and reads its root DSE.
    // Binds with GSSAPI when the binding has a credential cache, else stays
    // anonymous.
    void connectToServer(const std::string& server);
    // Connects to the first of servers, in order, that answers. Throws
    // naming the domain and what each server did; a lone server's own error
    // passes unchanged.
    void connectToFirst(const std::vector<std::string>& servers, const std::string& domain);
    void unBind();

    vorn::ADObject fetch(const std::string& dn, const char** attrs, const std::string& filter,
                         int flags) override;
    // A page size below 0 asks for every result in one reply, without the
    // paging control: the server then pays nothing for paging state (on the
    // test DC about 0.3 ms a result), but refuses a result set past its own
    // size limit, which reaches the caller as an error.
    PagedObjectList pagedSearch(int pageSize, const std::string& filter, const std::string& base,
                                const char** attrs, int scope, int limit, int flags) override;
    void add(vorn::ADObject& obj) override;
    void update(vorn::ADObject& obj, int flags) override;
    void rename(vorn::ADObject& obj, const std::string& newName) override;
    void remove(vorn::ADObject& obj, bool recursive) override;
    void move(vorn::ADObject& obj, const std::string& newParent) override;
    void getAttributeValues(vorn::ADObject& obj, const std::string& attr, int flags) override;
    bool isConnected() override;
    void connect(const std::string& server, const std::string& site, int flags) override;
    std::string getDomain() const override { return domain_; }
    std::string getServer() const override { return server_; }

    // Network (connect) and operation time-outs in seconds; 0 or less: none.
    void setTimeout1(int seconds, int reserved);
    void setTimeout2(int seconds, int reserved);
    int getTimeout1() const { return netTimeout_; }
    int getTimeout2() const { return opTimeout_; }
    // Time-out that new bindings of the calling thread start with.
    static void setDefaultTimeout(int seconds);
    static int getDefaultTimeout();

    // Which parts of security descriptors are read and written (owner 1,
    // group 2, DACL 4); 0 leaves it to the server.
    int getSDFlag() const { return sdFlags_; }
    void setSDFlag(int flags) { sdFlags_ = flags; }
    // The flags of the descriptor control a read sends (0: none). A read that
    // names nTSecurityDescriptor, or asks for every attribute of one object
    // by its DN, carries the binding's flags; a search below a base for every
    // attribute does not, so that no listing brings every object's
    // descriptor along.
    int sdControlFor(int scope, const char** attrs) const;

    const RootDSEInfo& rootDSE() const { return root_; }
    int domainLevel() const { return root_.domainLevel; }
    int forestLevel() const { return root_.forestLevel; }
    bool isGC() const { return gc_; }
    std::string getCCName() const { return ccName_; }
    // The credential cache was made for this binding alone (a fresh memory
    // cache of a password or machine bind): it is destroyed with the
    // binding. Never set for a cache the user already had.
    void ownCCache() { ownsCCache_ = true; }
    bool ownsCCache() const { return ownsCCache_; }

    // DN helpers: the parent DN (empty for a single RDN), the first RDN.
    static std::string parent(const std::string& dn);
    static std::string RDN(const std::string& dn);
    // RDN value escaping (RFC 4514).
    static std::string escapeRDNValue(const std::string& value);
    // An unread, unwritten object named attr=<name, escaped>,<parent's DN>;
    // the second form works on DN texts.
    static vorn::ADObject createChild(const vorn::ADObject& parent, const std::string& name,
                                      const std::string& attr);
    static std::string createChild(const std::string& parentDn, const std::string& name, const std::string& attr);
    // Attributes that add and update never send: pseudo-attributes and what
    // the server keeps itself (GUID, SID, time stamps, constructed values).
    static bool isNeverSent(const std::string& name);
    // One attribute as a write sends it.
    struct Sent {
        std::string name;
        vorn::ADAttribute::Values values;
    };
    // What add (add set) or update (flags: 0 adds values, 1 deletes them,
    // else replaces) sends of obj; for update, only changed attributes. A
    // replace of an attribute read only in part is refused here.
    static std::vector<Sent> sends(const vorn::ADObject& obj, bool add, int flags);
    // The DN an object at dn has once renamed to newName (its RDN type
    // kept), or moved below newParent.
    static std::string renamedDN(const std::string& dn, const std::string& newName);
    static std::string movedDN(const std::string& dn, const std::string& newParent);

    // Number of LDAP requests sent by bindings of this process (for tests
    // and the benchmark).
    static unsigned long requestCount();
    // Number of writes this binding has sent (handed to the connection),
    // answered or not: a write that failed with this unchanged never went
    // out.
    unsigned long writesSent() const { return writesSent_; }
    // Whether a requested server name denotes the host a root DSE names (a
    // short name matches the first label of the full name).
    static bool sameHost(const std::string& asked, const std::string& dnsHostName);

    // A connect that fails inside a command (vorn::CommandScope), whatever
    // its code, marks its server unreachable for the rest of the command:
    // every later connect to it fails at once with the first one's code and
    // text, so that a command against a server that stopped answering waits
    // out no further time-outs. Outside any command every connect is tried.
    //
    // The number of connects of this binding that failed (refused at once
    // so too): a failure with this changed came from opening a connection,
    // not from the request.
    unsigned long connectsFailed() const { return connectsFailed_; }

    // While one lives, every wait of the binding (a connect, an answer) ends
    // within seconds from its making, even where the time-outs allow more:
    // what follows a time-out gets one more time-out in all. 0 or less: no
    // limit. Budgets do not nest: an inner one ends no later than the outer.
    class WaitBudget {
    public:
        WaitBudget(LDAPBinding& b, int seconds);
        ~WaitBudget();
        WaitBudget(const WaitBudget&) = delete;
        WaitBudget& operator=(const WaitBudget&) = delete;

    private:
        LDAPBinding& b_;
        long long saved_;
    };

protected:
    // The walk of connectToFirst: returns true once connected to a server
    // that refuse (when given) does not turn down (it returns why a
    // connected server will not do, or empty text). Otherwise not connected,
    // and `why` tells what each server did.
    bool tryServers(const std::vector<std::string>& servers, const std::function<std::string()>& refuse,
                    std::string& why);

    std::string domain_;
    std::string ccName_;
    bool gc_ = false;
    std::string server_;      // as asked for (host or host:port)
    RootDSEInfo root_;
    bool verifyHost_ = false; // the server was named: check its root DSE
    bool ownsCCache_ = false;

    std::string describeServer() const;
    // For bindings that answer writes (and connects) themselves.
    void noteWriteSent() { ++writesSent_; }
    void noteConnectFailed() { ++connectsFailed_; }
    // Called before each GSSAPI bind; a binding that can obtain credentials
    // of its own does so here.
    virtual void prepareCredentials() {}
    // Forgets the credential acquired from the cache, so that the next bind
    // reads the cache again.
    void releaseCredential();

private:
    friend class PagedObjectListImpl;

    void open(const std::string& server);
    void bindGSSAPI();
    void readRootDSE();
    LDAP* handle();
    // Waits for one result of msgid within the operation time-out.
    struct ResultMsg;
    void waitResult(int msgid, ResultMsg& out, bool all);
    void check(int rc, const char* what, const std::string& target, const char* serverMsg = nullptr);
    // Sends one request (send stores its message id and returns libldap's
    // code) and waits for its whole result.
    // A write whose answer is late or lost once it went out throws
    // UnansweredWriteException: the server may have performed it.
    void request(const char* what, const std::string& target, const std::function<int(int*)>& send,
                 ResultMsg& res, bool write = false);
    // request(), then the result's code checked with the server's text.
    void perform(const char* what, const std::string& target, const std::function<int(int*)>& send,
                 bool write = false);
    // checked: the handle the caller has just checked (handle()); null
    // checks it here.
    vorn::ADObjectList searchPage(const std::string& base, int scope, const std::string& filter,
                                  const char** attrs, int limit, int pageSize, std::string& cookie,
                                  bool& more, LDAP* checked = nullptr);
    void releasePaging(const std::string& base, int scope, const std::string& filter, const char** attrs,
                       const std::string& cookie);
    void loadRange(vorn::ADObject& obj, const std::string& attr);
    void removeTree(const std::string& dn);

    // Milliseconds a wait configured for `seconds` (0 or less: none) may
    // last under the budget; -1 for no limit at all.
    long long waitLimitMs(int seconds) const;
    void noteUnreachable(const std::string& server, const LDAPException& e);

    std::recursive_mutex mutex_;
    LDAP* ld_ = nullptr;
    // The budget's end in milliseconds of the monotonic clock; 0: none.
    long long budgetEnd_ = 0;
    // The servers that could not be reached in command unreachableIn_, and
    // what their connect failed with.
    struct Unreachable {
        std::string server;
        int rc;
        std::string text;
    };
    unsigned long unreachableIn_ = 0;
    std::vector<Unreachable> unreachable_;
    const Unreachable* unreachableOf(const std::string& server) const;
    std::shared_ptr<int> generation_; // replaced on every connect
    int netTimeout_;
    int opTimeout_;
    int sdFlags_ = 0;
    void* gssCred_ = nullptr;
    unsigned long writesSent_ = 0;
    unsigned long connectsFailed_ = 0;
};

// Answer of a domain-controller look-up.
namespace vorn {

class DCInfo {
public:
    explicit DCInfo(unsigned flags = 0) : flags_(flags) {}
    bool isWritable() const { return (flags_ & 0x100) != 0; }
    bool isGC() const { return (flags_ & 0x4) != 0; }
    unsigned flags() const { return flags_; }

private:
    unsigned flags_;
};

class DCLocator {
public:
    // Domain controllers of a domain, best first: the "dc.<domain>" setting,
    // DNS SRV records (global catalog: _gc._tcp.<forest>), else the domain
    // name itself.
    static std::vector<std::string> getDCsForDomain(const std::string& domain, bool gc);
    static std::string getDCForDomain(const std::string& domain, int serviceType, bool gc,
                                      const std::string& site, bool force);
};

} // namespace vorn

// A get-initial-credentials callback: (krb5_context, krb5_creds* out,
// krb5_principal client, data, start time, service or null,
// krb5_get_init_creds_opt* or null), answering 0 or a Kerberos code.
typedef int (*GetCredCallback)(void*, void*, void*, void*, int, const char*, void*);
typedef int (*CredDataCopy)(void*, void**);
typedef void (*CredDataFree)(void*);

// The password callback: its data is a Shredder holding the password.
int gic_with_password_callback(void* context, void* creds, void* client, void* data, int startTime,
                               const char* service, void* options);
// Copy and release of that data.
int gic_shredder_callback_data_copy_function(void* from, void** to);
void gic_shredder_callback_data_free_function(void* data);
// No callback data.
inline const std::shared_ptr<void> EMPTY_CBDATA;
typedef int (*ServerLocator)(void*, const void*, void*, int, int, const char*, int);

// Held by a shared pointer as a rule: what is known of a binding object
// (its forest's schema) is filed by a weak reference to it, which a freed
// binding's address taken by another cannot pass for.
class ADBinding : public LDAPBinding, public std::enable_shared_from_this<ADBinding> {
public:
    ADBinding(const char* domain, const char* ccName, bool gc, const char* server, const char* site,
              ServerLocator locator);

    // Connects to server, else to the server this binding was connected to,
    // else to a located domain controller of the domain (the first that
    // answers; a writable one when the thread asked for writable).
    void connect(const std::string& server, const std::string& site, int flags) override;
    // Learns the domain's controllers for connectToWritable.
    void prepareWritable();
    // Stays when the current server is writable, else moves to a writable
    // one; throws when there is none.
    void connectToWritable();
    // Whether the connected server takes writes. Throws when it cannot tell
    // (its own settings object unreadable): that is no writable server.
    bool isWritable();

    // While a callback is installed, a connect whose credential cache holds
    // no valid ticket-granting ticket gets one through it for the cache's
    // principal. A null callback removes it.
    void setGetCredCallback(GetCredCallback cb, std::shared_ptr<void> data, CredDataCopy copy,
                            CredDataFree free);
    bool hasGetCredCallback() const { return credCb_ != nullptr; }

protected:
    void prepareCredentials() override;

private:
    // Connects to the first of dcs that answers and takes writes.
    void connectWritableOf(const std::vector<std::string>& dcs);

    std::string site_;
    ServerLocator locator_;
    std::vector<std::string> candidates_;
    GetCredCallback credCb_ = nullptr;
    std::shared_ptr<void> credData_;
    CredDataCopy credCopy_ = nullptr;
    CredDataFree credFree_ = nullptr;
};
