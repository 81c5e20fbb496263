#include "directory/after_write.h"

#include "directory/ldap_lookup.h"
#include "directory/mybinding.h"
#include "zel/adobject.h"
#include "zel/vorn_exception.h"

void RethrowWithText(const std::exception& e, const std::string& text)
{
    if (auto* v = dynamic_cast<const VORNException*>(&e))
        v->throwWithText(text);
    throw BaseException(0, text.c_str(), __FILE__, __LINE__, "BaseException");
}

void AfterWrite(const std::string& done, const std::string& step, const std::function<void()>& later)
{
    try {
        later();
    } catch (const std::exception& e) {
        RethrowWithText(e, done + ", but could not " + step + ": " + e.what());
    }
}

void ChangeTimeAfter(const std::string& done, const std::function<void()>& write)
{
    AfterWrite(done, "write the change time", write);
}

namespace {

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
// learn where it is.
[[noreturn]] void ThrowLeft(const std::exception& e, const std::string& dn, const char* what, const char* left)
{
    RethrowWithText(e, std::string(e.what()) + "; the unfinished " + what + " " + dn + " " + left +
                           " in the directory: delete_sub_tree " + dn + " removes it");
}

} // namespace

void CompleteNewObject(MyBinding& binding, const std::string& dn, const char* what,
                       const std::function<void()>& steps)
{
    try {
        steps();
    } catch (const std::exception& e) {
        if (!Removed(binding, dn))
            ThrowLeft(e, dn, what, "was left");
        throw;
    }
}

void DropMaybeAdded(MyBinding& binding, const std::string& dn, const char* what, const std::exception& failure)
{
    if (!Removed(binding, dn))
        ThrowLeft(failure, dn, what, "may have been left");
    throw;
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
