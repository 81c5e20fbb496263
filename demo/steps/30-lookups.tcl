# Principal names, DNs, SIDs and ids.

set domain $env(MARLOK_DC_DOMAIN)
set base $env(MARLOK_DC_BASE)

section "From a principal to its DN and SID, and back"
step {set admin_dn [principal_to_dn Administrator@$domain]}
step {set admin_sid [principal_to_sid Administrator@$domain]}
step {dn_to_principal $admin_dn}
step {principal_from_sid $admin_sid}
step {principal_to_id Administrator@$domain}
step {principal_to_dn nobody-here@$domain} error

section "Text forms of a SID"
step {sid_to_escaped_string $admin_sid}
step {sid_to_escaped_string S-1-banana} error

section "DN helpers"
step {get_parent_dn $admin_dn}
step {get_rdn $admin_dn}
step {domain_from_dn $admin_dn}
step {dn_from_domain $domain}
step {forest_from_domain $domain}

section "Group membership"
step {get_group_members "Domain Admins@$domain"}
# The joined_* commands ask the host's directory-integration service, which
# this throwaway set-up does not run.
step {joined_user_in_group Administrator@$domain "Domain Admins@$domain"} error

section "Schema names"
step {get_schema_guid user}
