// Look-ups of directory objects by DN, principal name and SID across every
// binding of the current interpreter, and a few helpers built on them.
#pragma once

#include "zel/adobject.h"
#include "zel/adobjectlist.h"
#include "zel/sid.h"

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

class MyBinding;
typedef std::shared_ptr<MyBinding> MyBindingPtr;

// The binding of the domain that the DN's DC components name.
MyBindingPtr GetBindingForDN(const std::string& dn);
// The object at dn with all attributes.
vorn::ADObject GetADObjectByDN(const std::string& dn);
// Whether the object at dn is a group; false on any failure.
bool IsGroup(const std::string& dn);

// Principal names are "account@domain" or a user principal name.
vorn::ADObject GetADUser(const std::string& name);
vorn::ADObject GetADGroup(const std::string& name);
vorn::ADObject GetADComputer(const std::string& name);
// User, else group, else computer.
vorn::ADObject GetPrincipal(const std::string& name);

// The objects of found that hold value in attr, without regard to case.
// The directory compares text only up to a NUL, so its answer for a value
// holding one may include objects holding only the start; for any other
// value found is returned as it is.
vorn::ADObjectList HoldersOf(const vorn::ADObjectList& found, const std::string& attr, const std::string& value);

// The object carrying sid in objectSid or sidHistory; null when none.
vorn::ADObject InternalGetObjectBySid(MyBindingPtr binding, vorn::SID& sid);
vorn::ADObject GetPrincipalBySid(vorn::SID& sid);

// While one lives, GetPrincipalBySid answers the SIDs it was made with from
// a few searches that each ask for many of them, made here in the order the
// look-up asks the bindings, in place of a search per SID: the listings of
// zone profiles read their accounts so. A server that will not answer so
// many at once leaves every SID to be looked up one by one, as if there were
// no batch; any other failure of the directory is thrown at once.
class PrincipalsBySid {
public:
    explicit PrincipalsBySid(const std::vector<vorn::SID>& sids);
    ~PrincipalsBySid();
    PrincipalsBySid(const PrincipalsBySid&) = delete;
    PrincipalsBySid& operator=(const PrincipalsBySid&) = delete;

    // The batch of the running look-ups, or null.
    static const PrincipalsBySid* active();
    // Whether the batch knows the SID: its object, or (null) that no binding
    // has it.
    bool answer(const vorn::SID& sid, vorn::ADObject& object) const;

private:
    void resolve(const std::vector<vorn::SID>& sids);

    std::map<std::string, vorn::ADObject> answers_; // SID text -> object, null when none has it
    PrincipalsBySid* previous_;
};

// While one lives, GetADObjectByDN answers the DNs it was made with from
// searches that each ask for many of them, in place of a read per DN, and
// the principals that foreign security principals among them stand for
// come from a PrincipalsBySid batch: the role assignment listings read
// their assignees so. A DN that no search returned, or of a domain without
// a binding, is read alone, as if there were no batch, and meets its own
// answer or error there. A server that will not answer so many at once
// leaves every DN to be read alone, as PrincipalsBySid leaves its SIDs; any
// other failed search fails the batch: no listing goes on from part of its
// principals.
class ObjectsByDn {
public:
    explicit ObjectsByDn(const std::vector<std::string>& dns);
    ~ObjectsByDn();
    ObjectsByDn(const ObjectsByDn&) = delete;
    ObjectsByDn& operator=(const ObjectsByDn&) = delete;

    // The batch of the running look-ups, or null.
    static const ObjectsByDn* active();
    // Whether the batch read the object at dn, and that object.
    bool answer(const std::string& dn, vorn::ADObject& object) const;

private:
    std::map<std::string, vorn::ADObject> answers_; // lower-cased DN -> object
    std::unique_ptr<PrincipalsBySid> foreign_;
    ObjectsByDn* previous_;
};

// "account@domain" of a group, domain lower-cased.
std::string GetGroupName(vorn::ADObject group);
// Every value of a multi-valued attribute, loaded from the directory when
// the object holds none or only a range of them.
vorn::ADAttribute& GetAttributeValues(vorn::ADObject& obj, const std::string& attr);
// After a write: the object at dn as the directory now holds it, all
// attributes, into `into`. A failed read leaves `into` as it was: the write
// went through, and the next read serves as well.
void ReadBackInto(MyBinding& binding, const std::string& dn, vorn::ADObject& into);
// Removes everything below obj, deepest first; obj itself stays.
void DeleteTree(MyBindingPtr binding, vorn::ADObject obj);
// Whether an object below base may name ownerDn in managedBy: such a value
// is always a DN, and an object of base's own domain lists every object that
// names it so in its managedObjects backlink, read here. Where not, the
// profile look-ups leave their managedBy term out: no index serves that
// attribute, and a DC reads its whole database to answer it. A backlink that
// cannot be read keeps the term.
bool MayBeManagedBelow(const std::string& ownerDn, const std::string& base);
// The same for an owner in hand: one read with all its attributes answers
// without another request.
bool MayBeManagedBelow(const vorn::ADObject& owner, const std::string& base);
// A zone's profile object for a principal, in the child container
// containerName of parent, by the principal's SID or its owner DN.
vorn::ADObject FindScpBySid(MyBindingPtr binding, vorn::ADObject parent, vorn::SID sid,
                            const std::string& containerName, const std::string& ownerDn);

// Whether a failed look-up means the thing is not there (a not-found
// answer, or LDAP's noSuchObject) rather than that the directory could not
// answer.
bool IsAbsence(const std::exception& e);

// Whether a failed read of one entry of a listing is the entry's own: it is
// not there, or its data cannot be decoded. Such an entry is left out with a
// warning; a directory that cannot answer (a lost connection, a time-out, a
// refused read) ends the listing instead, never leaving a short list.
bool IsAbsentOrUndecodable(const std::exception& e);

// Whether the read finds what it looks for. Only an answer that it is not
// there counts as absence: a directory that cannot answer is reported,
// never taken for a free name.
template <class Read> bool FindsObject(Read read)
{
    try {
        read();
        return true;
    } catch (const std::exception& e) {
        if (!IsAbsence(e))
            throw;
    }
    return false;
}

// What the read returns, or a null object when what it looks for is not
// there; like FindsObject, other failures reach the caller.
template <class Read> vorn::ADObject ObjectOrNull(Read read)
{
    try {
        return read();
    } catch (const std::exception& e) {
        if (!IsAbsence(e))
            throw;
    }
    return vorn::ADObject();
}

// The object's category text ("Person", "Group", "Computer",
// "Foreign-Security-Principal").
std::string ObjectCategoryText(const vorn::ADObject& obj);
