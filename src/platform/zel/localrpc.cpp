/*
 * Sends one request line to the host's service over a UNIX stream socket and turns the answer into
 * fields, a result object or an exception. Each public query hands a field list to call(), which
 * connects if needed, sends with sendAll(), reads with readLine() and takes off the status field
 * before the query uses the rest. Calls share fd_, where -1 means not connected, and pending_, the
 * bytes received but not yet consumed; close() resets both. No lock is taken, so two threads must
 * not use one session at once.
 */
#include "localrpc.h"

#include "text.h"
#include "vorn_exception.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vorn {

namespace {

// Limit on bytes buffered without an LF (1048576), so a service that never ends its line cannot
// fill memory.
const size_t MAX_LINE = 1 << 20;

} // namespace

std::string ADUser::getWinKerberosName() const { return sam_ + "@" + upper(domain_); }

std::string LocalRpcSession::escapeField(const std::string& raw)
{
    std::string out;
    out.reserve(raw.size());
    for (unsigned char c : raw) {
        // Escaping TAB and LF keeps a field from splitting or ending the line; an unescaped "%"
        // would make unescapeField() read the plain text "%41" as "A".
        if (c == '%' || c < 0x20 || c > 0x7e) {
            out += '%' + Uint8ArrayToHex(&c, 1, true);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string LocalRpcSession::unescapeField(const std::string& field)
{
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        // Both digits must lie inside the field: for "%41" i + 2 is 2 and the size 3, which
        // passes; "%4" gives -1 and is refused.
        int hi = i + 2 < field.size() ? hexDigitValue(field[i + 1]) : -1;
        int lo = i + 2 < field.size() ? hexDigitValue(field[i + 2]) : -1;
        if (hi < 0 || lo < 0)
            THROW_BAD_DATA(0, "Malformed escape in host service message");
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::string LocalRpcSession::joinLine(const std::vector<std::string>& fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += '\t';
        line += escapeField(fields[i]);
    }
    line += '\n';
    return line;
}

std::vector<std::string> LocalRpcSession::splitLine(const std::string& line)
{
    std::vector<std::string> raw;
    // Splitting comes before unescaping, so that a TAB escaped inside a field is not taken for a
    // separator.
    split(line, '\t', raw);
    std::vector<std::string> fields;
    fields.reserve(raw.size());
    for (const std::string& f : raw)
        fields.push_back(unescapeField(f));
    return fields;
}

LocalRpcSession::LocalRpcSession(const std::string& socketPath, bool connectNow, bool retryOnce)
    : path_(socketPath), retry_(retryOnce)
{
    if (connectNow)
        connect();
}

LocalRpcSession::~LocalRpcSession() { close(); }

void LocalRpcSession::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // Bytes left from the old connection would otherwise be read as the start of the next one's
    // answer.
    pending_.clear();
}

void LocalRpcSession::connect()
{
    close();
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path must leave room for the closing NUL, which the memset above has already put there.
    if (path_.empty() || path_.size() >= sizeof addr.sun_path)
        THROW_SYSTEM(0, "Invalid host service socket path: %s", path_.c_str());
    std::memcpy(addr.sun_path, path_.data(), path_.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        THROW_SYSTEM(0, "Cannot create socket: %s", std::strerror(errno));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // ::close() may change errno, so the cause is saved first.
        int err = errno;
        ::close(fd);
        THROW_SYSTEM(0, "Cannot connect to host service at %s: %s", path_.c_str(), std::strerror(err));
    }
    fd_ = fd;
}

void LocalRpcSession::sendAll(const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        pollfd p{fd_, POLLOUT, 0};
        // The wait starts afresh for each chunk and after each EINTR, so timeout_ limits one
        // stall, not the whole send.
        int r = ::poll(&p, 1, timeout_ * 1000);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            THROW_SYSTEM(0, "Host service does not accept requests");
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE,
        // which by default ends the process.
        ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            THROW_SYSTEM(0, "Cannot send to host service: %s", std::strerror(errno));
        }
        done += static_cast<size_t>(n);
    }
}

// False when the service closed the connection before a whole line came.
bool LocalRpcSession::readLine(std::string& line)
{
    for (;;) {
        // Looked for before reading, since an earlier recv() may have brought the line already;
        // bytes after the LF stay in pending_.
        size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return true;
        }
        if (pending_.size() > MAX_LINE)
            THROW_SYSTEM(0, "Host service response too long");
        pollfd p{fd_, POLLIN, 0};
        int r = ::poll(&p, 1, timeout_ * 1000);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            THROW_SYSTEM(0, "Cannot read from host service: %s", std::strerror(errno));
        if (r == 0)
            THROW_SYSTEM(0, "Host service did not answer in time");
        char buf[4096];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            THROW_SYSTEM(0, "Cannot read from host service: %s", std::strerror(errno));
        }
        if (n == 0)
            return false;
        pending_.append(buf, static_cast<size_t>(n));
    }
}

std::vector<std::string> LocalRpcSession::call(const std::vector<std::string>& request)
{
    bool fresh = false;
    if (fd_ < 0) {
        connect();
        fresh = true;
    }
    std::string out = joinLine(request);
    std::string line;
    bool got = false;
    try {
        sendAll(out);
        got = readLine(line);
    } catch (const SystemException&) {
        if (fresh || !retry_)
            throw;
    }
    // A connection kept from an earlier call may have been closed meanwhile, seen as a
    // SystemException or as end of stream; both leave got false. The whole request is then sent
    // again, so a request must be harmless to repeat. connect() first drops any half answer, and a
    // failure of this second try reaches the caller.
    if (!got && !fresh && retry_) {
        connect();
        sendAll(out);
        got = readLine(line);
    }
    if (!got) {
        close();
        THROW_SYSTEM(0, "Host service closed the connection");
    }
    std::vector<std::string> fields = splitLine(line);
    if (fields.empty() || (fields[0] != "OK" && fields[0] != "ERR"))
        THROW_BAD_DATA(0, "Malformed host service response");
    if (fields[0] == "ERR") {
        std::string kind = fields.size() > 1 ? fields[1] : "";
        std::string msg = fields.size() > 2 ? fields[2] : "Host service error";
        // The service's text is passed as an argument, so a percent sign in it is not read as a
        // format.
        if (kind == "notfound")
            THROW_NOT_FOUND(0, "%s", msg.c_str());
        THROW_BAD_DATA(0, "%s", msg.c_str());
    }
    fields.erase(fields.begin());
    return fields;
}

std::string LocalRpcSession::ping()
{
    std::vector<std::string> r = call({"PING"});
    return r.empty() ? std::string() : r[0];
}

User LocalRpcSession::getUser(const std::string& name, unsigned flags)
{
    std::vector<std::string> r = call({"GETUSER", name, std::to_string(flags)});
    if (r.size() < 5)
        THROW_BAD_DATA(0, "Malformed host service response");
    User u;
    u.unixName_ = r[0];
    u.upn_ = r[1];
    u.adUser_ = ADUser(r[2], r[3], r[4]);
    u.groups_.assign(r.begin() + 5, r.end());
    return u;
}

Group LocalRpcSession::getGroup(const std::string& sid, unsigned flags)
{
    std::vector<std::string> r = call({"GETGROUP", sid, std::to_string(flags)});
    if (r.size() < 2)
        THROW_BAD_DATA(0, "Malformed host service response");
    Group g;
    g.name_ = r[0];
    g.sid_ = r[1];
    return g;
}

int LocalRpcSession::validateUserGroup(const std::string& user, const std::vector<std::string>& groups,
                                       bool recursive, unsigned flags)
{
    std::vector<std::string> req{"VALIDATE", user, recursive ? "1" : "0", std::to_string(flags)};
    req.insert(req.end(), groups.begin(), groups.end());
    std::vector<std::string> r = call(req);
    // At most nine digits, up to 999999999, fit an int, so std::stoi cannot overflow.
    if (r.size() != 1 || !isNumeric(r[0]) || r[0].size() > 9)
        THROW_BAD_DATA(0, "Malformed host service response");
    return std::stoi(r[0]);
}

} // namespace vorn
