// The host's own account database, read as passwd records.
#pragma once

#include "tcl/cpptcl.h"

#include <cstdint>
#include <memory>
#include <string>

struct passwd;

class PasswdEntry {
public:
    uint32_t uid = 0;
    uint32_t gid = 0;
    std::string home;
    std::string shell;
    std::string password;
    std::string gecos;
    std::string name;
};

typedef std::shared_ptr<PasswdEntry> PasswdEntryPtr;

// Copies a system record; a null record gives an empty pointer.
PasswdEntryPtr CopyPasswdRecord(const struct passwd* pw);

// Opens the account database for enumeration and closes it again when it goes
// out of scope.
class PasswdEnumerator {
public:
    PasswdEnumerator();
    ~PasswdEnumerator();
    PasswdEnumerator(const PasswdEnumerator&) = delete;
    PasswdEnumerator& operator=(const PasswdEnumerator&) = delete;

    PasswdEntryPtr getNext();
    PasswdEntryPtr getByName(const std::string& name);
};

// name, password field, uid, gid, gecos, home, shell; ids as signed integers.
Tcl::object MakePasswdEntry(const PasswdEntryPtr& entry);

Tcl::object GetentPasswd();
Tcl::object GetPwNam(const std::string& name);
