// LDAP result codes as LDAPException::rc() carries them, named for the code
// above this folder, which never includes ldap.h. The server's codes are the
// protocol's. A failure on the client side comes as libldap reports it (a
// negative code) or under its number of the classic C API (80 and up),
// which the in-memory directory of the tests uses; a check for one such
// failure takes both.
#pragma once

namespace ldap_code {

// Sent by the server.
inline constexpr int SUCCESS = 0;
inline constexpr int OPERATIONS_ERROR = 1;
inline constexpr int PROTOCOL_ERROR = 2;
inline constexpr int TIME_LIMIT_EXCEEDED = 3;
inline constexpr int SIZE_LIMIT_EXCEEDED = 4;
inline constexpr int ADMIN_LIMIT_EXCEEDED = 11;
inline constexpr int UNAVAILABLE_CRITICAL_EXTENSION = 12;
inline constexpr int NO_SUCH_ATTRIBUTE = 16;
inline constexpr int UNDEFINED_TYPE = 17;
inline constexpr int CONSTRAINT_VIOLATION = 19;
inline constexpr int TYPE_OR_VALUE_EXISTS = 20;
inline constexpr int INVALID_SYNTAX = 21;
inline constexpr int NO_SUCH_OBJECT = 32;
inline constexpr int INVALID_DN_SYNTAX = 34;
inline constexpr int INVALID_CREDENTIALS = 49;
inline constexpr int INSUFFICIENT_ACCESS = 50;
inline constexpr int BUSY = 51;
inline constexpr int UNAVAILABLE = 52;
inline constexpr int UNWILLING_TO_PERFORM = 53;
inline constexpr int NAMING_VIOLATION = 64;
inline constexpr int OBJECT_CLASS_VIOLATION = 65;
inline constexpr int NOT_ALLOWED_ON_NONLEAF = 66;
inline constexpr int NOT_ALLOWED_ON_RDN = 67;
inline constexpr int ALREADY_EXISTS = 68;
inline constexpr int OTHER = 80;

// The client side, classic C API numbers.
inline constexpr int SERVER_DOWN = 81;
inline constexpr int LOCAL_ERROR = 82;
inline constexpr int TIMEOUT = 85;
inline constexpr int FILTER_ERROR = 87;
inline constexpr int CONNECT_ERROR = 91;

// The client side as libldap reports it.
inline constexpr int LIBLDAP_SERVER_DOWN = -1;
inline constexpr int LIBLDAP_LOCAL_ERROR = -2;
inline constexpr int LIBLDAP_DECODING_ERROR = -4;
inline constexpr int LIBLDAP_TIMEOUT = -5;
inline constexpr int LIBLDAP_FILTER_ERROR = -7;
inline constexpr int LIBLDAP_PARAM_ERROR = -9;
inline constexpr int LIBLDAP_CONNECT_ERROR = -11;

} // namespace ldap_code

// A time-out: libldap's own code, or the LDAP result code of the same name.
inline constexpr bool IsTimeoutCode(int rc) { return rc == ldap_code::LIBLDAP_TIMEOUT || rc == ldap_code::TIMEOUT; }
