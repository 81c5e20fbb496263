// Delegation of the system's administrative tasks: each task is a fixed,
// ordered list of ACE templates that are composed for one trustee and added
// to an object's descriptor in memory (the caller writes the object).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vorn {
class ADObject;
}

struct DelegationRow {
    const char* task;
    bool schemaType2Only; // added after the task's other rows under schema type 2 only
    const char* type;     // "A" or "OA"
    const char* flags;
    const char* rights;
    const char* objectType;          // schema common name, or ""
    const char* inheritedObjectType; // schema common name, or ""
    bool ownerRights;                // trustee is the Owner Rights SID, not the principal
};

extern const DelegationRow gDelegationRows[];
extern const size_t gDelegationRowsCount;

// The rows of a task in the order they are granted; empty for an unknown
// task (names compare exactly).
std::vector<const DelegationRow*> DelegationRowsFor(const std::string& task, int schemaType);

// The seven pieces joined; with an empty seventh piece the text must hold
// exactly five ";" (else vorn::BadDataException "Bad ACE format: (%s)").
std::string ComposeACEStr(const std::string& p1, const std::string& p2, const std::string& p3,
                          const std::string& p4, const std::string& p5, const std::string& p6,
                          const std::string& p7);

// Adds the ACEs of task `right` for `principal` (a principal name; empty
// means the owner of the object's descriptor) to the object's descriptor.
void DelegateRightBySDDL(vorn::ADObject& object, const std::string& right, std::string principal,
                         int schemaType);

// Adds each ACE text, in order, to the object's descriptor and stores it
// back in the object.
void AddAcesToCont(vorn::ADObject& object, const std::vector<std::string>& aces);
