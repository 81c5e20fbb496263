// Small fixtures shared by the unit tests: interpreters with the library
// loaded, scratch directories and the test DC's environment.
#pragma once

#include "directory/cache.h"
#include "marlok.h"
#include "tcl/cpptcl.h"
#include "zel/vorn_exception.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

// An interpreter with the library loaded.
class LoadedInterp {
public:
    Tcl_Interp* ip;
    LoadedInterp() : ip(Tcl_CreateInterp()) { EXPECT_EQ(TCL_OK, Marlok_Init(ip)); }
    virtual ~LoadedInterp() { Tcl_DeleteInterp(ip); }
    LoadedInterp(const LoadedInterp&) = delete;
    LoadedInterp& operator=(const LoadedInterp&) = delete;

    int eval(const std::string& s) { return Tcl_Eval(ip, s.c_str()); }
    std::string result() const { return Tcl_GetStringResult(ip); }
    // The error text of s, else "no error: " and its result.
    std::string errorOf(const std::string& s)
    {
        int rc = eval(s);
        return rc == TCL_ERROR ? result() : "no error: " + result();
    }
    // Sets a global variable to exactly these bytes, for values no script
    // quoting could carry.
    void setVar(const char* name, const std::string& value)
    {
        Tcl_SetVar2Ex(ip, name, nullptr, Tcl_NewStringObj(value.data(), static_cast<int>(value.size())), 0);
    }
    Context& ctx() { return GetContextTabOf(ip)->context; }
    Cache& cache() { return GetContextTabOf(ip)->cache; }
};

// As LoadedInterp, and the current interpreter until it is deleted, for code
// that finds its state through the current interpreter.
class CurrentInterp : public LoadedInterp {
public:
    CurrentInterp() { SetCurrentInterp(ip); }
    ~CurrentInterp() override { SetCurrentInterp(nullptr); }
};

// As CurrentInterp, for scripts that must succeed: eval fails the test
// otherwise. Commands may switch the current interpreter; eval makes this
// one current again.
class CheckedInterp : public CurrentInterp {
public:
    void eval(const std::string& s)
    {
        int rc = Tcl_Eval(ip, s.c_str());
        SetCurrentInterp(ip);
        ASSERT_EQ(TCL_OK, rc) << s << ": " << Tcl_GetStringResult(ip);
    }
};

// A directory of its own under /tmp, removed with everything in it.
class TempDir {
public:
    explicit TempDir(const std::string& prefix)
    {
        std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("cannot make a directory from " + tmpl);
        path_ = tmpl;
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Writes content to the named file in the directory; returns its path.
    std::string file(const std::string& name, const std::string& content) const
    {
        const std::string p = path_ + "/" + name;
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// An environment variable, empty when unset.
inline std::string env(const char* name)
{
    const char* v = getenv(name);
    return v ? v : "";
}

// The message of f's failure; "" when it returns.
inline std::string Failure(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// As Failure, but "no error" when f returns, where a refusal is expected.
inline std::string Refusal(const std::function<void()>& f)
{
    const std::string message = Failure(f);
    return message.empty() ? "no error" : message;
}

// "message/code" of a refused value (BadDataException), "other: message"
// of any other failure, "no error" when f returns: the code is part of what
// a refusal promises.
inline std::string BadData(const std::function<void()>& f)
{
    try {
        f();
    } catch (const vorn::BadDataException& e) {
        return std::string(e.what()) + "/" + std::to_string(e.rc());
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "no error";
}
