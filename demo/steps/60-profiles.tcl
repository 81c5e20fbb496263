# UNIX profiles: a seeded user and group given profiles in a tree zone and a
# classic zone, a local user and group, listed, shown and removed again.

set base $env(MARLOK_DC_BASE)
set domain $env(MARLOK_DC_DOMAIN)
set ou "OU=marlok-profiles,$base"
set tree "CN=demo-tree,$ou"
set classic "CN=demo-classic,$ou"
# Left over from an interrupted run against the same DC.
catch {delete_sub_tree $ou}

section "Accounts and zones to work with"
step {new_object $ou}
step {set_object_field objectClass organizationalUnit}
step {save_object}
step {new_object "CN=Ann Example,$ou"}
step {set_object_field objectClass user}
step {set_object_field sAMAccountName demo-ann}
step {set_object_field userPrincipalName demo-ann@$domain}
step {save_object}
step {new_object "CN=demo-eng,$ou"}
step {set_object_field objectClass group}
step {set_object_field sAMAccountName demo-eng}
step {save_object}
step {create_zone tree $tree std}
step {create_zone classic $classic rfc}

section "A zone user and a zone group in the tree zone"
step {select_zone $tree}
step {new_zone_user demo-ann@$domain}
step {set_zone_user_field uid 20001}
step {set_zone_user_field uname ann}
step {set_zone_user_field home /home/ann}
step {set_zone_user_field shell /bin/bash}
step {set_zone_user_field gecos "Ann Example"}
step {set_zone_user_field uid 20001x} error
step {set_zone_user_field home home/ann} error
step {get_zone_user_field uid}
step {save_zone_user}
step {new_zone_group demo-eng@$domain}
step {set_zone_group_field gid 20100}
step {set_zone_group_field name eng}
step {set_zone_group_field required yes}
step {save_zone_group}

section "A local user and a local group"
step {new_local_user_profile ops}
step {set_local_user_profile_field uid 30001}
step {set_local_user_profile_field gid 30100}
step {set_local_user_profile_field home /home/ops}
step {set_local_user_profile_field profileflag 2}
step {set_local_user_profile_field profileflag enable} error
step {save_local_user_profile}
step {new_local_group_profile opsgrp}
step {set_local_group_profile_field gid 30100}
step {set_local_group_profile_field member ops}
step {set_local_group_profile_field profileflag 1}
step {save_local_group_profile}

section "Listed, and the current selection shown"
step {list_zone_users}
step {get_zone_users -upn}
step {list_zone_groups}
step {list_local_users_profile}
step {list_local_groups_profile}
step {show}

section "The same user in the classic zone"
step {select_zone $classic}
step {new_zone_user demo-ann@$domain}
step {set_zone_user_field uid 20001}
step {set_zone_user_field uname ann}
step {save_zone_user} error
step {set_zone_user_field gid 20100}
step {set_zone_user_field home /home/ann}
step {set_zone_user_field shell /bin/bash}
step {set_zone_user_field enabled yes}
step {save_zone_user}
step {list_zone_users}
step {new_local_user_profile ops} error

section "Removing it all"
step {delete_zone_user}
step {select_zone $tree}
step {select_zone_user demo-ann@$domain}
step {delete_zone_user}
step {select_zone_group -unix eng}
step {delete_zone_group}
step {select_local_user_profile ops}
step {delete_local_user_profile}
step {select_local_group_profile opsgrp}
step {delete_local_group_profile}
step {get_zone_users}
step {get_local_groups_profile}
step {delete_zone}
step {select_zone $classic}
step {delete_zone}
step {delete_sub_tree $ou}
