/*
 * Turns the host's passwd records into Tcl lists by way of an enumerator bound to its scope.
 * getpwent and getpwnam return storage that a later call may overwrite, so each record is copied
 * into a PasswdEntry of its own before the next read. The position in the database belongs to the
 * whole process, so two enumerators living at once would disturb each other.
 */
#include "mlk_util.h"

#include "directory_funcs.h"

#include "zel/vorn_exception.h"

#include <pwd.h>

PasswdEntryPtr CopyPasswdRecord(const struct passwd* pw)
{
    if (!pw)
        return PasswdEntryPtr();
    PasswdEntryPtr e = std::make_shared<PasswdEntry>();
    e->uid = pw->pw_uid;
    e->gid = pw->pw_gid;
    // A std::string must not be built from a null pointer, so a field the system left null becomes
    // an empty string.
    e->name = pw->pw_name ? pw->pw_name : "";
    e->shell = pw->pw_shell ? pw->pw_shell : "";
    e->home = pw->pw_dir ? pw->pw_dir : "";
    e->gecos = pw->pw_gecos ? pw->pw_gecos : "";
    e->password = pw->pw_passwd ? pw->pw_passwd : "";
    return e;
}

PasswdEnumerator::PasswdEnumerator() { setpwent(); }

PasswdEnumerator::~PasswdEnumerator() { endpwent(); }

PasswdEntryPtr PasswdEnumerator::getNext() { return CopyPasswdRecord(getpwent()); }

PasswdEntryPtr PasswdEnumerator::getByName(const std::string& name)
{
    // A NUL would cut the name short and find another account.
    if (name.find('\0') != std::string::npos)
        return PasswdEntryPtr();
    return CopyPasswdRecord(getpwnam(name.c_str()));
}

Tcl::object MakePasswdEntry(const PasswdEntryPtr& e)
{
    Tcl::object list;
    list.append(Tcl::object(e->name));
    list.append(Tcl::object(e->password));
    // Ids above 2147483647 come out negative: 4294967294 is listed as -2.
    list.append(Tcl::object(static_cast<int>(e->uid)));
    list.append(Tcl::object(static_cast<int>(e->gid)));
    list.append(Tcl::object(e->gecos));
    list.append(Tcl::object(e->home));
    list.append(Tcl::object(e->shell));
    return list;
}

Tcl::object GetentPasswd()
{
    Tcl::object result;
    PasswdEnumerator en;
    while (PasswdEntryPtr e = en.getNext())
        result.append(MakePasswdEntry(e));
    return result;
}

Tcl::object GetPwNam(const std::string& name)
{
    PasswdEnumerator en;
    PasswdEntryPtr e = en.getByName(name);
    if (!e)
        THROW_NOT_FOUND(0, "User not found");
    return MakePasswdEntry(e);
}
