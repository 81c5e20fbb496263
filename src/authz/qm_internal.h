// Helpers shared by the authorization store's sources.
#pragma once

#include "authz/qm.h"
#include "directory/mybinding.h"
#include "zel/adobject.h"
#include "zel/constants.h"
#include "zel/vorn_exception.h"

#include <exception>
#include <string>
#include <vector>

namespace qm {

// The object's msDS-AzApplicationData, "" when absent.
inline std::string AppData(const vorn::ADObject& obj) { return obj.getString(AZ_APP_DATA, ""); }

// Runs a decoder over the object's data; refused text is reported with the
// object it came from.
template <class F> void Decode(const vorn::ADObject& obj, F decode)
{
    try {
        decode(AppData(obj));
    } catch (const vorn::BadDataException& e) {
        THROW_BAD_DATA(0, "Bad authorization data in %s: %s", obj.dn().c_str(), e.what());
    }
}

// The kind of a right object (its msDS-AzOperationID's top byte).
uint32_t RightType(const vorn::ADObject& obj);

// Every value of a multi-valued attribute, the rest loaded through the
// binding when the read returned only a range of them.
std::vector<std::string> AllValues(MyBinding& binding, vorn::ADObject& obj, const char* attr);

// The object at dn with every attribute.
vorn::ADObject ReadAll(MyBinding& binding, const std::string& dn);
// Replaces obj by its stored form; a failed read keeps obj as written.
void ReadBack(MyBinding& binding, vorn::ADObject& obj);
// Whether the object at dn exists; only "no such object" counts as absent,
// every other failure of the read passes through.
bool Exists(MyBinding& binding, const std::string& dn);

// Whether a failed read means the object is not there (LDAP noSuchObject or
// a not-found answer).
bool Absent(const std::exception& e);

// The applications of the PAM rights a new classic store is filled with.
std::vector<std::string> ClassicDefaultPamApps();

// A member of a list that cannot be read: a line on standard error.
void WarnUnreadable(const std::string& what, const std::string& dn, const std::string& owner,
                    const std::exception& e);

// Puts an object's contents back as they were unless the change is kept,
// so that a failed write leaves the object in memory unchanged.
class ObjectRestore {
public:
    explicit ObjectRestore(vorn::ADObject& obj);
    ~ObjectRestore();
    ObjectRestore(const ObjectRestore&) = delete;
    ObjectRestore& operator=(const ObjectRestore&) = delete;
    void keep() { kept_ = true; }

private:
    vorn::ADObject obj_;
    vorn::ADObject saved_;
    bool kept_ = false;
};

// The DN of the child named cn, spelled as the directory spells it.
std::string ChildDN(const std::string& parentDn, const std::string& cn);
// DNs are equal without regard to case, as the directory compares them.
bool SameDN(const std::string& a, const std::string& b);

// The cn of the DN `levels` levels above dn.
std::string CnAbove(const std::string& dn, int levels);
// text without its first n characters; "" when it is shorter.
std::string DropPrefix(const std::string& text, size_t n);

// Runs work as one change of the store: the change times are written once
// at its end, also when it fails part-way after writing something (the
// first failure is the one reported). With done, the work wrote the object
// at dn, and a failure of the times says so (QMStore::changesDoneAfter).
template <class F> void OneChange(QMStore& store, F work, const char* done = nullptr, const std::string& dn = "");

} // namespace qm

// Holds a store's change-time writes back while a store is being filled;
// the creator writes them once at the end.
class TimesHold {
public:
    explicit TimesHold(QMStore& store) : store_(store) { ++store_.holdTimes; }
    ~TimesHold() { --store_.holdTimes; }
    TimesHold(const TimesHold&) = delete;
    TimesHold& operator=(const TimesHold&) = delete;

private:
    QMStore& store_;
};

template <class F> void qm::OneChange(QMStore& store, F work, const char* done, const std::string& dn)
{
    std::exception_ptr failure;
    {
        TimesHold hold(store);
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        try {
            store.changesDone();
        } catch (const std::exception&) {
            // reported below is the failure of the work itself
        }
        std::rethrow_exception(failure);
    }
    if (done)
        store.changesDoneAfter(done, dn);
    else
        store.changesDone();
}
