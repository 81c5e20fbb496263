// The system's handle to one domain or one forest's global catalog: the
// library's binding, the forest and domain SID read once, and the credential
// cache it was made with. Reads go through the interpreter's object cache
// (unless they say they read past it), writes drop the object from it
// first, and an operation that fails while the connection has dropped is
// repeated once on a new connection to the same server, except a write that
// may have gone out (see write_check.h).
#pragma once

#include "zel/adobject.h"
#include "zel/adobjectlist.h"
#include "zel/sid.h"

#include <functional>
#include <memory>
#include <string>

class ADBinding;
typedef std::shared_ptr<ADBinding> ADBindingPtr;

// The first write of a save (a rename, an add), as a refusal of the save's
// second write takes it back: undo does so; stands says what stays when it
// cannot ("the profile stays renamed u1 → u1x"), undoing what undo does
// ("renaming it back"), undone what is then told ("the profile was renamed
// back u1x → u1").
struct FirstWrite {
    std::function<void()> undo;
    std::string stands;
    std::string undoing;
    std::string undone;
};

class MyBinding {
public:
    explicit MyBinding(ADBindingPtr binding);

    ADBindingPtr getBinding() const { return binding; }
    void setBinding(ADBindingPtr b) { binding = std::move(b); }
    std::string getCCName() const { return ccName; }
    void setCCName(const std::string& name) { ccName = name; }

    std::string getDomain() const;
    // The domain controller this binding talks to.
    std::string getServer() const;
    int domainLevel() const;
    int forestLevel() const;
    bool isGC() const;

    std::string getForest();
    vorn::SID getDomainSid();
    void getRoot();

    vorn::ADObject fetch(const std::string& dn, const char** attrs, const std::string& filter);
    vorn::ADObjectList search(const std::string& filter, const std::string& base, const char** attrs, int scope,
                              int limit);
    // The same search in one unpaged request, for result sets known to stay
    // far below the server's size limit (a server's refusal is an error).
    vorn::ADObjectList searchAtOnce(const std::string& filter, const std::string& base, const char** attrs,
                                    int scope);
    vorn::ADObjectList children(const vorn::ADObject& obj, const char** attrs);
    // The same reads past every cache, for the checks that decide what a
    // command may remove or must name (a DN free, a store or scope left
    // unfinished): what the directory holds now. What they read is filed in
    // the object cache anew, and a DN they find no object at is dropped
    // from it.
    vorn::ADObject fetchHeld(const std::string& dn, const char** attrs, const std::string& filter);
    vorn::ADObjectList searchHeld(const std::string& filter, const std::string& base, const char** attrs, int scope);
    void add(vorn::ADObject& obj);
    void update(vorn::ADObject& obj, int flags);
    // The second write of a save whose first write stands. It never fails
    // on the strength of a time-out alone: a replace that the directory does
    // not show after one is sent once more and checked; once a send went out
    // unanswered, what is then still not known, or a repeat that fails,
    // throws OutcomeUnknownException and the first write stays. Only a
    // refusal with an answer (or a write that never went out) takes the
    // first write back, and passes on, of its own kind, with what became of
    // the first: "<error>; <first.undone>", or when the undo fails too
    // "<error>; <first.stands>: <first.undoing> failed: <its error>".
    void updateFollowing(vorn::ADObject& obj, int flags, const FirstWrite& first);
    void rename(vorn::ADObject& obj, const std::string& newName);
    void remove(vorn::ADObject& obj, bool recursive);
    void move(vorn::ADObject& obj, const std::string& newParent);
    void getAttributeValues(vorn::ADObject& obj, const std::string& attr);

private:
    vorn::ADObjectList searchPaged(const std::string& filter, const std::string& base, const char** attrs, int scope,
                                   int limit, int pageSize, bool cached = true);

    ADBindingPtr binding;
    std::string forest;
    vorn::SID domainSid;
    std::string ccName;
};

typedef std::shared_ptr<MyBinding> MyBindingPtr;

// Files every object of list in the current interpreter's cache under attrs.
void LoadCache(const vorn::ADObjectList& list, const char** attrs);
