// The exception family of the directory library. Every failure travels as one
// of these; the Tcl layer shows what() to the user.
#pragma once

#include <cassert>
#include <exception>
#include <string>
#include <type_traits>
#include <typeinfo>

// Every class of the family names itself so: an error passed on with new
// text (what a command wrote, what it left) keeps its kind. A class that
// forgets it would be passed on as its parent: the kinds listed at the end
// of this file are held to it when compiled, and any class when it is
// passed on in a build with assertions.
#define VORN_SAME_KIND \
    [[noreturn]] void throwWithText(const std::string& text) const override { throwCopy(*this, text); }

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
    // Throws a copy of this exception, of its most derived kind, with its
    // code and class name, and text as its message.
    [[noreturn]] virtual void throwWithText(const std::string& text) const { throwCopy(*this, text); }

protected:
    template <class E> [[noreturn]] static void throwCopy(const E& e, const std::string& text)
    {
        assert(typeid(e) == typeid(E) && "a class of the exception family lacks VORN_SAME_KIND");
        E copy(e);
        static_cast<VORNException&>(copy).message_ = text;
        throw copy;
    }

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
    VORN_SAME_KIND
};

class KerberosException : public ZELException {
public:
    KerberosException(int rc, const char* msg, const char* file, int line, const char* className);
    int classID() const noexcept override { return 2; }
    VORN_SAME_KIND
};

class BaseException : public ZELException {
public:
    BaseException(int rc, const char* msg, const char* file, int line, const char* className)
        : ZELException(file, line, msg, className, rc) {}
    int classID() const noexcept override { return 3; }
    VORN_SAME_KIND
};

// Carries the LDAP result code as rc() and the server's text in the message.
class LDAPException : public ZELException {
public:
    LDAPException(int rc, const char* msg, const char* file, int line, const char* className = "LDAPException")
        : ZELException(file, line, msg, className, rc) {}
    int classID() const noexcept override { return 4; }
    VORN_SAME_KIND
};

// A write whose answer did not come in time and whose outcome could not be
// learned afterwards either: the directory may hold it or not. Nothing that
// depends on the write being refused (an undo) may follow it.
class OutcomeUnknownException : public LDAPException {
public:
    using LDAPException::LDAPException;
    VORN_SAME_KIND
};

// A write that went out and whose answer did not come: too late, or lost
// with its connection. The server may have performed it. It carries the
// time-out's or the lost connection's code and text.
class UnansweredWriteException : public LDAPException {
public:
    using LDAPException::LDAPException;
    VORN_SAME_KIND
};

// A write answered too late, or whose answer was lost, that the directory
// did not show when it was read back: refused, or not applied yet. It
// carries the time-out (or the lost connection) as its code and text.
class WriteNotSeenException : public LDAPException {
public:
    using LDAPException::LDAPException;
    VORN_SAME_KIND
};

namespace vorn {

class Base_Exception : public VORNException {
public:
    Base_Exception(const char* file, int line, const char* msg, const char* className, int rc)
        : VORNException(file, line, msg, className, rc) {}
    int classID() const noexcept override { return 10; }
    VORN_SAME_KIND
};

// Refused input or an impossible state.
class BadDataException : public Base_Exception {
public:
    BadDataException(int rc, const char* msg, const char* file, int line,
                     const char* className = "vorn::BadDataException")
        : Base_Exception(file, line, msg, className, rc) {}
    int classID() const noexcept override { return 11; }
    VORN_SAME_KIND
};

// A missing object or entry.
class NotFoundException : public Base_Exception {
public:
    NotFoundException(int rc, const char* msg, const char* file, int line,
                      const char* className = "vorn::NotFoundException")
        : Base_Exception(file, line, msg, className, rc) {}
    int classID() const noexcept override { return 12; }
    VORN_SAME_KIND
};

// A broken internal invariant.
class SystemException : public Base_Exception {
public:
    SystemException(int rc, const char* msg, const char* file, int line,
                    const char* className = "SystemException")
        : Base_Exception(file, line, msg, className, rc) {}
    int classID() const noexcept override { return 13; }
    VORN_SAME_KIND
};

// Whether E declares throwWithText itself (VORN_SAME_KIND), rather than
// inheriting its parent's, which would pass it on sliced to the parent.
template <class C, class R, class... A> C DeclaringClass(R (C::*)(A...) const);
template <class E>
inline constexpr bool KeepsItsKind = std::is_same_v<decltype(DeclaringClass(&E::throwWithText)), E>;

// Every class of the family; a class added to it goes here too.
template <class... E> struct ExceptionKinds {
    static constexpr bool eachKeepsItsKind = (KeepsItsKind<E> && ...);
};
using EveryExceptionKind =
    ExceptionKinds<VORNException, ZELException, KerberosException, BaseException, LDAPException,
                   OutcomeUnknownException, UnansweredWriteException, WriteNotSeenException, Base_Exception,
                   BadDataException, NotFoundException, SystemException>;
static_assert(EveryExceptionKind::eachKeepsItsKind, "a class of the exception family lacks VORN_SAME_KIND");

// e again with text as its message, of e's kind and with its code, so that
// whoever tells kinds apart (an outcome unknown, an absence) still can. An
// exception from outside the family passes on as a BaseException.
[[noreturn]] void RethrowWithText(const std::exception& e, const std::string& text);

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
