// The exception family of the directory library. Every failure travels as one
// of these; the Tcl layer shows what() to the user.
#pragma once

#include <exception>
#include <string>

class VORNException : public std::exception {
public:
    VORNException(const char* file, int line, const char* msg, const char* className, int rc);
    VORNException(const VORNException&) = default;
    VORNException& operator=(const VORNException&) = default;
    ~VORNException() override;

    const char* what() const noexcept override { return message_.c_str(); }
    virtual int rc() const noexcept { return rc_; }
    virtual const char* className() const noexcept { return className_.c_str(); }
    virtual int classID() const noexcept { return 0; }

private:
    std::string message_;
    std::string className_;
    int rc_;
};

class ZELException : public VORNException {
public:
    ZELException(const char* file, int line, const char* msg, const char* className, int rc)
        : VORNException(file, line, msg, className, rc) {}
    int classID() const noexcept override { return 1; }
};

class KerberosException : public ZELException {
public:
    KerberosException(int rc, const char* msg, const char* file, int line, const char* className);
    int classID() const noexcept override { return 2; }
};

class BaseException : public ZELException {
public:
    BaseException(int rc, const char* msg, const char* file, int line, const char* className)
        : ZELException(file, line, msg, className, rc) {}
    int classID() const noexcept override { return 3; }
};

// Carries the LDAP result code as rc() and the server's text in the message.
class LDAPException : public ZELException {
public:
    LDAPException(int rc, const char* msg, const char* file, int line, const char* className = "LDAPException")
        : ZELException(file, line, msg, className, rc) {}
    int classID() const noexcept override { return 4; }
};

// A write whose answer did not come in time and whose outcome could not be
// learned afterwards either: the directory may hold it or not. Nothing that
// depends on the write being refused (an undo) may follow it.
class OutcomeUnknownException : public LDAPException {
public:
    using LDAPException::LDAPException;
};

// A write that went out and whose answer did not come: too late, or lost
// with its connection. The server may have performed it. It carries the
// time-out's or the lost connection's code and text.
class UnansweredWriteException : public LDAPException {
public:
    using LDAPException::LDAPException;
};

// A write answered too late, or whose answer was lost, that the directory
// did not show when it was read back: refused, or not applied yet. It
// carries the time-out (or the lost connection) as its code and text.
class WriteNotSeenException : public LDAPException {
public:
    using LDAPException::LDAPException;
};

namespace vorn {

class Base_Exception : public VORNException {
public:
    Base_Exception(const char* file, int line, const char* msg, const char* className, int rc)
        : VORNException(file, line, msg, className, rc) {}
    int classID() const noexcept override { return 10; }
};

// Refused input or an impossible state.
class BadDataException : public Base_Exception {
public:
    BadDataException(int rc, const char* msg, const char* file, int line,
                     const char* className = "vorn::BadDataException")
        : Base_Exception(file, line, msg, className, rc) {}
    int classID() const noexcept override { return 11; }
};

// A missing object or entry.
class NotFoundException : public Base_Exception {
public:
    NotFoundException(int rc, const char* msg, const char* file, int line,
                      const char* className = "vorn::NotFoundException")
        : Base_Exception(file, line, msg, className, rc) {}
    int classID() const noexcept override { return 12; }
};

// A broken internal invariant.
class SystemException : public Base_Exception {
public:
    SystemException(int rc, const char* msg, const char* file, int line,
                    const char* className = "SystemException")
        : Base_Exception(file, line, msg, className, rc) {}
    int classID() const noexcept override { return 13; }
};

// Formats into the 512-byte message buffer every throw site uses.
std::string formatMessage(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace vorn

// Throw helpers: the message is formatted like printf and cut at 511 characters.
#define THROW_BAD_DATA(rc, ...) \
    throw vorn::BadDataException((rc), vorn::formatMessage(__VA_ARGS__).c_str(), __FILE__, __LINE__)
#define THROW_NOT_FOUND(rc, ...) \
    throw vorn::NotFoundException((rc), vorn::formatMessage(__VA_ARGS__).c_str(), __FILE__, __LINE__)
#define THROW_SYSTEM(rc, ...) \
    throw vorn::SystemException((rc), vorn::formatMessage(__VA_ARGS__).c_str(), __FILE__, __LINE__)
#define THROW_KERBEROS(rc, ...) \
    throw KerberosException((rc), vorn::formatMessage(__VA_ARGS__).c_str(), __FILE__, __LINE__, "KerberosException")
#define THROW_BASE(rc, ...) \
    throw BaseException((rc), vorn::formatMessage(__VA_ARGS__).c_str(), __FILE__, __LINE__, "BaseException")
