# Zones: a tree zone and a classic zone with their fields, a computer role,
# UNIX ids from SIDs, a computer joined to the classic zone; listed, shown
# and removed again.

set domain $env(MARLOK_DC_DOMAIN)
set base $env(MARLOK_DC_BASE)
set zones "OU=marlok-zones,$base"
set tree "CN=demo-tree,$zones"
set classic "CN=demo-classic,$zones"

section "A place for the zones"
step {new_object $zones}
step {set_object_field objectClass organizationalUnit}
step {save_object}

section "A tree zone and a classic zone"
step {create_zone tree $tree std}
step {create_zone classic $classic rfc}
step {create_zone forest "CN=demo-other,$zones"} error
step {get_zones $domain}

section "Fields of the tree zone, saved and read afresh"
step {select_zone $tree}
step {get_zone_field type}
step {get_zone_field schema}
step {set_zone_field defaultshell /bin/zsh}
step {set_zone_field nssvar shell=/bin/zsh}
step {set_zone_field sid2iddomainmap $domain=7}
step {set_zone_field sid2iddomainmap $domain=512} error
step {set_zone_field colour blue} error
step {save_zone}
step {select_zone -nc $tree}
step {get_zone_field defaultshell}
step {get_zone_nss_vars}

section "UNIX ids from SIDs"
step {sid_to_uid $admin_sid}
step {sid_to_id -domainidmap $admin_sid}

section "A computer role in the tree zone"
step {create_computer_role $tree/webservers "Domain Admins@$domain"}
step {get_child_zones}
step {select_zone $tree/webservers}
step {get_zone_field computers}
step {show zone}

section "The classic zone and its authorization store"
step {select_zone $classic}
step {is_qm_enabled}
step {manage_qm -on}
step {is_qm_enabled}

section "A computer account joined to the classic zone"
step {new_object "CN=demo-pc,$zones"}
step {set_object_field objectClass computer}
step {set_object_field sAMAccountName DEMO-PC\$}
step {set_object_field dNSHostName demo-pc.$domain}
step {save_object}
step {new_zone_computer DEMO-PC\$@$domain}
step {set_zone_computer_field cpus 4}
step {set_zone_computer_field cpus four} error
step {set_zone_computer_field enabled yes}
step {set_zone_computer_field agentVersion 5.0} error
step {save_zone_computer}
step {list_zone_computers}
step {get_zone_computers}
step {select_zone_computer DEMO-PC\$@$domain}
step {get_zone_computer_field dnsname}
step {get_zone_computer_field enabled}
step {show computer}
step {delete_zone_computer}
step {get_zone_computers}
step {get_zone_computer_field cpus} error

section "Removing the zones"
step {select_zone $tree}
step {delete_zone}
step {select_zone $classic}
step {delete_zone}
step {get_zone_field type} error
step {delete_sub_tree $zones}
step {select_object $zones} error
