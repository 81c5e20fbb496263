// Client of the host's directory-integration service over a UNIX stream
// socket.
//
// Wire protocol (version 1). The client connects to the socket and sends one
// request line; the service answers with exactly one response line; the
// client may then send the next request on the same connection or close it.
// A line is a list of fields separated by one TAB and ended by one LF. Every
// field is percent-escaped: "%", TAB, CR, LF and every byte outside printable
// ASCII (below 0x20 or above 0x7e) is written as "%" and two upper-case hex
// digits; nothing else is escaped. An empty field is allowed. The receiver
// refuses a "%" that is not followed by two hex digits.
//
// The first field of a request names the operation; the first field of a
// response is "OK" followed by the operation's result fields, or "ERR"
// followed by a kind ("notfound" or "error") and a message.
//
//   PING                                 -> OK <service version>
//   GETUSER <name> <flags>               -> OK <unix name> <upn> <sAMAccountName>
//                                             <dns domain> <dn> <group sid>...
//   GETGROUP <sid> <flags>               -> OK <group name> <group sid>
//   VALIDATE <user> <recursive 0|1> <flags> <group>...
//                                        -> OK <code>   (0: the user is a member
//                                             of one of the groups)
//
// <flags> is decimal: GROUP_MEMBERSHIP asks GETUSER for the group SIDs and
// resolves <name> as a principal name (account@domain or UPN); UNIX_ONLY
// resolves <name> as a UNIX login name and may leave the group list empty.
// A line longer than 1 MiB is refused, as is a response that does not come
// within the session's time-out.
#pragma once

#include <string>
#include <vector>

namespace vorn {

// Query flags of GETUSER and VALIDATE.
const unsigned GROUP_MEMBERSHIP = 1;
const unsigned UNIX_ONLY = 2;

// The directory identity behind a host-service user.
class ADUser {
public:
    ADUser() = default;
    ADUser(const std::string& sam, const std::string& domain, const std::string& dn)
        : sam_(sam), domain_(domain), dn_(dn) {}
    // The account's Kerberos principal: sAMAccountName, "@", the upper-cased
    // DNS domain as realm.
    std::string getWinKerberosName() const;
    const std::string& samAccountName() const { return sam_; }
    const std::string& domain() const { return domain_; }
    const std::string& dn() const { return dn_; }

private:
    std::string sam_;
    std::string domain_;
    std::string dn_;
};

class User {
public:
    std::vector<std::string>& groups() { return groups_; } // group SIDs, S-1- text
    std::string adUpn() const { return upn_; }
    std::string unixName() const { return unixName_; }
    const ADUser& adUser() const { return adUser_; }

private:
    friend class LocalRpcSession;
    std::string unixName_;
    std::string upn_;
    ADUser adUser_;
    std::vector<std::string> groups_;
};

class Group {
public:
    std::string name() const { return name_; }
    std::string sid() const { return sid_; }

private:
    friend class LocalRpcSession;
    std::string name_;
    std::string sid_;
};

class LocalRpcSession {
public:
    // connectNow: connect in the constructor (and throw there) instead of on
    // the first request. retryOnce: when the connection turns out to be closed
    // at the start of a request, connect again once.
    explicit LocalRpcSession(const std::string& socketPath, bool connectNow = false, bool retryOnce = false);
    ~LocalRpcSession();
    LocalRpcSession(const LocalRpcSession&) = delete;
    LocalRpcSession& operator=(const LocalRpcSession&) = delete;

    // Seconds to wait for the service at each step; default 30.
    void setTimeout(int seconds) { timeout_ = seconds; }

    std::string ping();
    User getUser(const std::string& name, unsigned flags);
    Group getGroup(const std::string& sid, unsigned flags);
    int validateUserGroup(const std::string& user, const std::vector<std::string>& groups, bool recursive,
                          unsigned flags);
    void close();

    // The field escaping of the protocol, shared with the test service.
    static std::string escapeField(const std::string& raw);
    static std::string unescapeField(const std::string& field); // throws on a bad escape
    static std::string joinLine(const std::vector<std::string>& fields);
    static std::vector<std::string> splitLine(const std::string& line);

private:
    void connect();
    std::vector<std::string> call(const std::vector<std::string>& request);
    void sendAll(const std::string& data);
    bool readLine(std::string& line);

    std::string path_;
    bool retry_;
    int fd_ = -1;
    int timeout_ = 30;
    std::string pending_;
};

} // namespace vorn
