# Role assignments: a role given to the domain's Administrator, to a group
# and to all AD users, in a tree zone and in a classic zone with QM on;
# listed, shown and removed again.

set domain $env(MARLOK_DC_DOMAIN)
set base $env(MARLOK_DC_BASE)
set ra_ou "OU=marlok-demo-assignments,$base"
set ra_tree "CN=demo-assign-tree,$ra_ou"
set ra_classic "CN=demo-assign-classic,$ra_ou"

section "Zones for the assignments"
step {new_object $ra_ou}
step {set_object_field objectClass organizationalUnit}
step {save_object}
step {create_zone tree $ra_tree std}
step {create_zone classic $ra_classic std}

section "A role given to a user, a group and all AD users in a tree zone"
step {select_zone $ra_tree}
step {new_role operators}
step {save_role}
step {new_role_assignment Administrator@$domain}
step {set_role_assignment_field role operators}
step {set_role_assignment_field from [clock scan "2024-01-01 00:00:00" -gmt 1]}
# A date past 2038 stays as it was set.
step {set_role_assignment_field to [clock scan "2100-01-01 00:00:00" -gmt 1]}
step {set_role_assignment_field description "on call"}
step {save_role_assignment}
step {get_role_assignment_field to}
step {new_role_assignment "Domain Admins@$domain"}
step {set_role_assignment_field role operators}
step {save_role_assignment}
step {new_role_assignment "All AD Users"}
step {set_role_assignment_field role operators}
step {save_role_assignment}
step {set_role_assignment_field from soon} error
step {new_role_assignment Administrator@$domain}
step {set_role_assignment_field role operators}
step {save_role_assignment} error

section "Listed and shown"
step {list_role_assignments}
step {get_role_assignments}
step {get_role_assignments -user}
step {get_role_assignments -group}
step {get_role_assignments -visible}
step {select_role_assignment Administrator@$domain/operators}
step {show assignment}
step {get_role_assignment_field description}

section "Removed"
foreach ra_text [list Administrator@$domain/operators "Domain Admins@$domain/operators" "all ad users/operators"] {
    step [list select_role_assignment $ra_text]
    step {delete_role_assignment}
}
step {get_role_assignments}
step {select_role operators}
step {delete_role}

section "The same in a classic zone with QM on"
step {select_zone $ra_classic}
step {manage_qm -on}
step {new_role operators}
step {save_role}
step {new_role_assignment Administrator@$domain}
step {set_role_assignment_field role operators}
step {save_role_assignment}
step {new_role_assignment "Domain Admins@$domain"}
step {set_role_assignment_field role operators}
step {save_role_assignment}
# A classic zone gives roles to directory users and groups only.
step {new_role_assignment "All AD Users"}
step {set_role_assignment_field role operators}
step {save_role_assignment} error
step {list_role_assignments}
step {get_role_assignments -visible} error
step {select_role_assignment "Domain Admins@$domain/operators"}
step {show assignment}
foreach ra_text [list Administrator@$domain/operators "Domain Admins@$domain/operators"] {
    step [list select_role_assignment $ra_text]
    step {delete_role_assignment}
}
step {get_role_assignments}
step {select_role operators}
step {delete_role}

section "Removing the zones"
step {delete_zone}
step {select_zone $ra_tree}
step {delete_zone}
step {delete_sub_tree $ra_ou}
step {select_object $ra_ou} error
