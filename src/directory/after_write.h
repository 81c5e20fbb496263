// Steps that follow a write the command has done: the read again after a
// rename or move, a store's change time, the clean-up of an object left
// unfinished. Their failure must not pass for a failure of the write, or the
// user repeats a write that was made and meets "Already exists" or "No such
// object": the error says what was written.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace vorn {
class ADObject;
}
class MyBinding;
struct FirstWrite;

// Runs later, a step after a write that was done: done says what was
// written ("Saved <DN>"), step what later does ("read it again"). Its
// failure becomes "<done>, but could not <step>: <error>".
void AfterWrite(const std::string& done, const std::string& step, const std::function<void()>& later);

// The change time written after the write that done describes:
// "<done>, but could not write the change time: <error>".
void ChangeTimeAfter(const std::string& done, const std::function<void()>& write);

// Whether nothing is at dn, as the directory holds it now (past every
// cache); only "no such object" counts as free, any other failure of the
// read passes on.
bool IsFree(MyBinding& binding, const std::string& dn);

// The first write of an object this command makes, of the kind what names
// ("zone", "QM store", "scope"), at a DN of its own: one found free just
// before (IsFree), or named by a GUID made now. An add of unknown outcome is
// dropped again as DropMaybeAdded does.
void AddNewObject(MyBinding& binding, vorn::ADObject& object, const char* what);

// Runs the steps that complete an object this command has just added. When
// one fails, the object goes again with everything below it and the step's
// error passes on (nothing of it is left, so it no longer ends "; it may
// have been applied"); when it cannot be removed either, the error goes on
// with "; the unfinished <what> <DN> was left in the directory:
// delete_sub_tree <DN> removes it", before "; it may have been applied" when
// it ends so. An object that lies within one whose steps are still running
// is left to that one's clean-up, which takes it along.
void CompleteNewObject(MyBinding& binding, const std::string& dn, const char* what,
                       const std::function<void()>& steps);

// Called while failure is handled, the failure of the command's add of an
// object at dn that may have been applied all the same (the DN being the
// command's own, no one else's): the object goes again if it is there, and
// failure passes on as in CompleteNewObject; when that cannot be learned,
// with "; the unfinished <what> <DN> may have been left in the directory:
// delete_sub_tree <DN> removes it".
[[noreturn]] void DropMaybeAdded(MyBinding& binding, const std::string& dn, const char* what,
                                 const std::exception& failure);

// The write of the object a save is about: added while isNew, after which it
// is no longer new (here and nowhere else: a later write of the same save
// that fails leaves it as written, and the save run again completes what is
// missing instead of adding it again); else replaced, as the second write of
// the save (MyBinding::updateFollowing) when first, a write of the same save
// before it, stands.
void WriteSaveStep(MyBinding& binding, vorn::ADObject& object, bool& isNew, const FirstWrite* first = nullptr);
