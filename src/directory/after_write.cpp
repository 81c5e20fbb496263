#include "directory/after_write.h"

#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "directory/write_check.h"
#include "zel/adobject.h"
#include "zel/constants.h"
#include "zel/text.h"
#include "zel/vorn_exception.h"

#include <vector>

void AfterWrite(const std::string& done, const std::string& step, const std::function<void()>& later)
{
    try {
        later();
    } catch (const std::exception& e) {
        vorn::RethrowWithText(e, done + ", but could not " + step + ": " + e.what());
    }
}

void ChangeTimeAfter(const std::string& done, const std::function<void()>& write)
{
    AfterWrite(done, "write the change time", write);
}

bool IsFree(MyBinding& binding, const std::string& dn)
{
    return !FindsObject([&] { binding.fetchHeld(dn, nullptr, AD_ALL_OBJECTS); });
}

namespace {

// The start of the clause that names what a clean-up left.
const std::string LEFT = "; the unfinished ";

// The objects whose completing steps are running on this thread, outermost
// first.
thread_local std::vector<std::string> completing;

class Completing {
public:
    explicit Completing(const std::string& dn) { completing.push_back(lower(dn)); }
    ~Completing() { completing.pop_back(); }
    Completing(const Completing&) = delete;
    Completing& operator=(const Completing&) = delete;
};

// Whether dn lies within an object whose steps are running: its clean-up
// removes dn along with it, and names itself when it cannot.
bool WithinCompleting(const std::string& dn)
{
    const std::string d = lower(dn);
    for (const std::string& outer : completing)
        if (d == outer || endsWith(d, "," + outer))
            return true;
    return false;
}

// Removes the object at dn with everything below it; true when it is gone
// or was never there.
bool Removed(MyBinding& binding, const std::string& dn)
{
    try {
        vorn::ADObject made(dn);
        binding.remove(made, true);
        return true;
    } catch (const std::exception& e) {
        return IsAbsence(e);
    }
}

// Left half-made it would open as whole and block the name: the user must
// learn where it is. The clause goes before "; it may have been applied",
// which stays the last words.
[[noreturn]] void ThrowLeft(const std::exception& e, const std::string& dn, const char* what, const char* left)
{
    std::string text = e.what();
    const bool maybe = endsWith(text, MAYBE_APPLIED);
    if (maybe)
        text.resize(text.size() - MAYBE_APPLIED.size());
    vorn::RethrowWithText(e, text + LEFT + what + " " + dn + " " + left + " in the directory: delete_sub_tree " +
                                 dn + " removes it" + (maybe ? MAYBE_APPLIED : ""));
}

// Called while failure is handled, once the clean-up removed the object: a
// write whose outcome was unknown is gone with it, unless the error names
// an object left elsewhere (a scope outside a computer zone), which may
// hold it.
[[noreturn]] void PassOnRemoved(const std::exception& failure)
{
    const std::string text = failure.what();
    auto* unknown = dynamic_cast<const OutcomeUnknownException*>(&failure);
    if (unknown && endsWith(text, MAYBE_APPLIED) && text.find(LEFT) == std::string::npos)
        throw LDAPException(unknown->rc(), text.substr(0, text.size() - MAYBE_APPLIED.size()).c_str(), __FILE__, __LINE__,
                            unknown->className());
    throw;
}

} // namespace

void AddNewObject(MyBinding& binding, vorn::ADObject& object, const char* what)
{
    try {
        binding.add(object);
    } catch (const OutcomeUnknownException& e) {
        DropMaybeAdded(binding, object.dn(), what, e);
    }
}

void CompleteNewObject(MyBinding& binding, const std::string& dn, const char* what,
                       const std::function<void()>& steps)
{
    try {
        Completing running(dn);
        steps();
    } catch (const std::exception& e) {
        if (WithinCompleting(dn))
            throw;
        if (!Removed(binding, dn))
            ThrowLeft(e, dn, what, "was left");
        PassOnRemoved(e);
    }
}

void DropMaybeAdded(MyBinding& binding, const std::string& dn, const char* what, const std::exception& failure)
{
    if (WithinCompleting(dn))
        throw;
    if (!Removed(binding, dn))
        ThrowLeft(failure, dn, what, "may have been left");
    PassOnRemoved(failure);
}

void WriteSaveStep(MyBinding& binding, vorn::ADObject& object, bool& isNew, const FirstWrite* first)
{
    if (isNew) {
        binding.add(object);
        isNew = false;
    } else if (first) {
        binding.updateFollowing(object, 2, *first);
    } else {
        binding.update(object, 2);
    }
}
