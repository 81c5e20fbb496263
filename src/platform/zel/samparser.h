// Encoders (Write*, returning the text) and decoders (Parse*, filling the
// reference arguments) of the authorization data that stores, applications,
// scopes, rights, roles and assignments keep in msDS-AzApplicationData.
// V1 is the classic generation's data, V2 the hierarchical one's.
//
// Text format: "key=value" pairs joined by ";", each record kind writing its
// keys in the fixed order below. In a value, "%", ";", "=" and every byte
// outside printable ASCII (0x20-0x7e) is written as "%" and two upper-case
// hexadecimal digits, so that no value can forge a key or a separator.
// Integers and times are decimal, booleans "0" or "1", the timebox its 21
// bytes as 42 hexadecimal digits (an empty timebox an empty value).
//
//   V1 role         timebox [sysrights]          (the encoder writes no sysrights)
//   V2 role         timebox;sysrights;allowlocal;visible;customattr
//   V1/V2 PAM       app                          ("app=" + the pattern)
//   V1 command      cmd;form;runas;priority;umask;keep;del;path;add;flags
//   V2 command      cmd;form;qmdorunas;qmshrunas;priority;umask;keep;del;path;
//                   add;flags;selinuxrole;selinuxtype;digest
//   V1 assignment   from;to
//   V2 assignment   from;to;ptype;customattr     (holds "ptype=<code>")
//   V2 scope        group;customattr
//   V2 store        assignments;roles;rights     (FILETIME counts)
//   V1 application  qmenabled
//
// A decoder accepts the keys of its kind in any order, each at most once; a
// key that is absent (so all of them for "") gives its default: empty text,
// 0, false, except visible, which defaults to true (a role is visible unless
// it says otherwise). Unknown or repeated keys, a pair without "=", a bad
// escape, an unescaped "=" or byte outside printable ASCII, and a value that
// is not of its field's form throw vorn::BadDataException.
#pragma once

#include "zel/int64.h"

#include <cstdint>
#include <string>

namespace sam {

class SamParser {
public:
    static std::string WriteV1RoleData(const std::string& timebox);
    static void ParseV1RoleData(const std::string& text, std::string& timebox, uint32_t& sysrights);
    static std::string WriteV2RoleData(const std::string& timebox, uint32_t sysrights, bool allowLocalUser,
                                       bool visible, const std::string& customAttr);
    static void ParseV2RoleData(const std::string& text, std::string& timebox, uint32_t& sysrights,
                                bool& allowLocalUser, bool& visible, std::string& customAttr);

    static std::string WriteV1PamData(const std::string& application);
    static void ParseV1PamData(const std::string& text, std::string& application);
    static std::string WriteV2PamData(const std::string& application);
    static void ParseV2PamData(const std::string& text, std::string& application);

    static std::string WriteV1CommandData(const std::string& command, int form, const std::string& runAs,
                                          int priority, int umask, const std::string& keep, const std::string& del,
                                          const std::string& path, const std::string& add, int flags);
    static void ParseV1CommandData(const std::string& text, std::string& command, int& form, std::string& runAs,
                                   int& priority, int& umask, std::string& keep, std::string& del, std::string& path,
                                   std::string& add, int& flags);
    static std::string WriteV2CommandData(const std::string& command, int form, const std::string& qmdoRunAs,
                                          const std::string& qmshRunAs, int priority, int umask,
                                          const std::string& keep, const std::string& del, const std::string& path,
                                          const std::string& add, int flags, const std::string& selinuxRole,
                                          const std::string& selinuxType, const std::string& digest);
    static void ParseV2CommandData(const std::string& text, std::string& command, int& form, std::string& qmdoRunAs,
                                   std::string& qmshRunAs, int& priority, int& umask, std::string& keep,
                                   std::string& del, std::string& path, std::string& add, int& flags,
                                   std::string& selinuxRole, std::string& selinuxType, std::string& digest);

    static std::string WriteV1AssignmentData(int64_t from, int64_t to);
    static void ParseV1AssignmentData(const std::string& text, int64_t& from, int64_t& to);
    static std::string WriteV2AssignmentData(int64_t from, int64_t to, const std::string& ptype,
                                             const std::string& customAttr);
    static void ParseV2AssignmentData(const std::string& text, int64_t& from, int64_t& to, std::string& ptype,
                                      std::string& customAttr);

    static std::string WriteV2ScopeData(const std::string& group, const std::string& customAttr);
    static void ParseV2ScopeData(const std::string& text, std::string& group, std::string& customAttr);

    static std::string WriteV2StoreData(const Int64& assignments, const Int64& roles, const Int64& rights);
    static void ParseV2StoreData(const std::string& text, Int64& assignments, Int64& roles, Int64& rights);

    static std::string WriteV1ApplicationData(bool qmEnabled);
    static void ParseV1ApplicationData(const std::string& text, bool& qmEnabled);
};

// The named bits of a role's system rights word. Bits 0x30 hold the audit
// level: neither bit "audit if possible", 0x10 "audit not requested", 0x20
// "audit required"; both bits name no level.
inline constexpr uint32_t SYSRIGHTS_AUDIT_MASK = 0x30;
inline constexpr uint32_t SYSRIGHTS_AUDIT_NOT_REQUESTED = 0x10;
inline constexpr uint32_t SYSRIGHTS_AUDIT_REQUIRED = 0x20;
inline constexpr uint32_t SYSRIGHTS_ALWAYS_PERMIT_LOGIN = 0x40;

enum AuditLevel { AUDIT_IF_POSSIBLE = 0, AUDIT_NOT_REQUESTED = 1, AUDIT_REQUIRED = 2, AUDIT_UNDEFINED = 3 };

AuditLevel GetAuditLevelFromSysRights(uint32_t sysrights);
// "AuditIfPossible", "AuditNotRequested", "AuditRequired" (the words the
// role commands take), "AuditUndefined" for both bits.
std::string AuditLevelToString(AuditLevel level);
bool IsAlwaysPermitLogin(uint32_t sysrights);

} // namespace sam
