// Named constants of the directory library: attribute names, filters and
// markers. Never change a value once data has been written with it.
#pragma once

#include <string>

// The empty text.
inline const std::string EMPTY_STRING;

// A filter that every object matches.
inline constexpr char AD_ALL_OBJECTS[] = "(objectClass=*)";

// Pseudo-attributes: kept on objects, never written to the directory. The
// DN lives under the name of the directory's own read-only DN attribute, so
// a read that asks for that attribute lands on the same entry.
inline constexpr char AD_DN[] = "distinguishedName";
inline constexpr char VORN_SID[] = "_SID";
inline constexpr char VORN_OBJECT_CATEGORY[] = "_objectCategory";
inline constexpr char VORN_GROUPS[] = "_groups";

// Directory attributes. Constants that name the same directory attribute
// share its text (AD_DISTINGUISHED_NAME and AD_DN, AD_GROUP_MEMBERS and
// LOCAL_GROUP_MEMBERS, AD_CN and the profile-name constants).
inline constexpr char AD_CN[] = "cn";
inline constexpr char AD_NAME[] = "name";
inline constexpr char AD_DESCRIPTION[] = "description";
inline constexpr char AD_DISPLAY_NAME[] = "displayName";
inline constexpr char AD_DISTINGUISHED_NAME[] = "distinguishedName";
inline constexpr char AD_DNS_NAME[] = "dNSHostName";
inline constexpr char AD_GROUP_MEMBERS[] = "member";
inline constexpr char AD_NT_SECDESC[] = "nTSecurityDescriptor";
inline constexpr char AD_OBJECT_CATEGORY[] = "objectCategory";
inline constexpr char AD_OBJECT_CLASS[] = "objectClass";
inline constexpr char AD_OBJECT_GUID[] = "objectGUID";
inline constexpr char AD_OBJECT_SID[] = "objectSid";
inline constexpr char AD_ROOT_NAMING_CTX[] = "rootDomainNamingContext";
inline constexpr char AD_USN_CHANGED[] = "uSNChanged";
inline constexpr char AD_USN_CREATED[] = "uSNCreated";
inline constexpr char AD_WBEM_PATH[] = "wbemPath";
inline constexpr char AD_WHEN_CHANGED[] = "whenChanged";
inline constexpr char AD_WHEN_CREATED[] = "whenCreated";
inline constexpr char AZ_APP_DATA[] = "msDS-AzApplicationData";
inline constexpr char AZ_APP_NAME[] = "msDS-AzApplicationName";
inline constexpr char AZ_APP_VERSION[] = "msDS-AzApplicationVersion";
inline constexpr char AZ_MAJOR_VERSION[] = "msDS-AzMajorVersion";
inline constexpr char AZ_MINOR_VERSION[] = "msDS-AzMinorVersion";
inline constexpr char AZ_OPERATION_ID[] = "msDS-AzOperationID";
inline constexpr char AZ_ROLE_MEMBERS[] = "msDS-MembersForAzRole";
inline constexpr char AZ_ROLE_TASKS[] = "msDS-TasksForAzRole";
inline constexpr char AZ_SCOPE_NAME[] = "msDS-AzScopeName";
inline constexpr char AZ_TASK_IS_ROLE[] = "msDS-AzTaskIsRoleDefinition";
inline constexpr char AZ_TASK_OPS[] = "msDS-OperationsForAzTask";
inline constexpr char AZ_TASK_TASKS[] = "msDS-TasksForAzTask";
// The attribute whose value is a classic profile's current name (its cn).
inline constexpr char VORN_USERNAME[] = "cn";
inline constexpr char VORN_GROUPNAME[] = "cn";
// The crammed key that holds a local group's member list.
inline constexpr char LOCAL_GROUP_MEMBERS[] = "member";

// Object categories: the first RDN value of objectCategory.
inline constexpr char AD_USER_CATEGORY[] = "Person";
inline constexpr char AD_GROUP_CATEGORY[] = "Group";
inline constexpr char AD_COMPUTER_CATEGORY[] = "Computer";
inline constexpr char AD_FOREIGN_PRINCIPAL_CATEGORY[] = "Foreign-Security-Principal";

// The well-known GUID of a domain's System container ("<WKGUID=...,dn>").
inline constexpr char AD_GUID_SYSTEM_CONTAINER[] = "AB1D30F3768811D1ADED00C04FD8D5CD";

// The crammed-attribute schema version of the dynamic schema.
inline constexpr char SCHEMA_KZV_V2_0[] = "$VornKzvSchema2.0";

// NIS maps: the entry marker (an entry's displayName) and the GUID text of
// each map type (the map's description). Every value is distinct.
inline constexpr char NETGROUP_VERSION[] = "$VornNisNetgroup1";
inline constexpr char PROTOCOL_VERSION[] = "$VornNisProtocols1";
inline constexpr char RPC_VERSION[] = "$VornNisRpc1";
inline constexpr char HOST_VERSION[] = "$VornNisHosts1";
inline constexpr char ETHER_VERSION[] = "$VornNisEthers1";
inline constexpr char NET_VERSION[] = "$VornNisNetworks1";
inline constexpr char NETMASK_VERSION[] = "$VornNisNetmasks1";
inline constexpr char ALIAS_VERSION[] = "$VornNisAliases1";
inline constexpr char SERVICE_VERSION[] = "$VornNisServices1";
inline constexpr char AUUSER_VERSION[] = "$VornNisAuditUser1";
inline constexpr char PROFATTR_VERSION[] = "$VornNisProfAttr1";
inline constexpr char EXECATTR_VERSION[] = "$VornNisExecAttr1";
inline constexpr char AUTHATTR_VERSION[] = "$VornNisAuthAttr1";
inline constexpr char USERATTR_VERSION[] = "$VornNisUserAttr1";
inline constexpr char BOOTPARAMS_VERSION[] = "$VornNisBootparams1";
inline constexpr char PRINTER_VERSION[] = "$VornNisPrinters1";
inline constexpr char PROJECT_VERSION[] = "$VornNisProject1";
inline constexpr char AUTOMASTER_VERSION[] = "$VornNisAutoMaster1";
inline constexpr char AUTOMOUNT_VERSION[] = "$VornNisAutomount1";
// The map marker (displayName) of an automount map.
inline constexpr char AUTOMOUNT_MAP_VERSION[] = "$VornNisAutomountMap1";

inline constexpr char NETGROUP_VERSION_GUID[] = "83aded23-9562-436b-b9f1-da17e6d4d572";
inline constexpr char PROTOCOL_VERSION_GUID[] = "7221394e-3bb4-4e5a-a7e5-fdd6bc33e8d5";
inline constexpr char RPC_VERSION_GUID[] = "25c01f5b-4fa0-41ce-b251-f2b6176f8563";
inline constexpr char HOST_VERSION_GUID[] = "5a1be2b2-c5e7-4135-b8e6-839f52c3306c";
inline constexpr char ETHER_VERSION_GUID[] = "243f5acb-1d0c-40d0-991f-ade505ccbfca";
inline constexpr char NET_VERSION_GUID[] = "ef7ccc1f-c251-4265-85a0-8372e5711c0e";
inline constexpr char NETMASK_VERSION_GUID[] = "54cdc831-239e-4b6e-ad00-da03d743f2ab";
inline constexpr char ALIAS_VERSION_GUID[] = "35eeb60a-2c4d-4203-8f15-be24fd7d0c03";
inline constexpr char SERVICE_VERSION_GUID[] = "82c6f0a1-8bb3-4b26-bbcf-42cc8e6d1ea0";
inline constexpr char AUUSER_VERSION_GUID[] = "af32924a-0f90-4165-9104-8cda5ebe8694";
inline constexpr char PROFATTR_VERSION_GUID[] = "52db0251-aabd-4761-a267-9e6346308218";
inline constexpr char EXECATTR_VERSION_GUID[] = "0b562674-8930-4a46-a741-609658ed2aa0";
inline constexpr char AUTHATTR_VERSION_GUID[] = "fe00f8b0-124c-48b3-965b-bb090e258d19";
inline constexpr char USERATTR_VERSION_GUID[] = "90e3c1ab-e801-4e3f-9c52-8c34e66d9eab";
inline constexpr char BOOTPARAMS_VERSION_GUID[] = "89689783-bf6a-4026-88b3-0cad3b7b37cc";
inline constexpr char PRINTER_VERSION_GUID[] = "6c9bc6c8-a822-4832-bff8-318cc64c5126";
inline constexpr char PROJECT_VERSION_GUID[] = "e59a626d-2190-4769-ab15-9ba7df774422";
inline constexpr char AUTOMASTER_VERSION_GUID[] = "8e03b091-5c98-4841-b4a4-672f71e6100e";
inline constexpr char AUTOMOUNT_VERSION_GUID[] = "967d0017-bdc4-44a8-9ce2-2801da480fee";
// The GUID text of a map of no known type.
inline constexpr char GENERIC_VERSION_GUID[] = "643148fd-efa5-49a4-a655-4098212d0ffd";
