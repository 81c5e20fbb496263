# Directory objects: make an OU and a user in it, read, change, rename, move,
# search and remove them; descriptors as SDDL text.

set base $env(MARLOK_DC_BASE)
set ou "OU=marlok-demo,$base"

section "A new organizational unit"
step {new_object $ou}
step {set_object_field objectClass organizationalUnit}
step {set_object_field description "made by the marlok demo"}
step {save_object}
step {new_object $ou} error

section "A user in it"
step {new_object "CN=demo-user,$ou"}
step {set_object_field objectClass user}
step {set_object_field sAMAccountName demo-user}
step {save_object}
step {select_object "CN=demo-user,$ou"}
step {get_object_field sAMAccountName}
step {get_object_field dn}
step {set_object_field sid S-1-5-32-544} error

section "Changing, renaming and moving"
step {set_object_field otherTelephone 555-0100 555-0101}
step {save_object}
step {get_object_field otherTelephone}
step {rename_object demo-renamed}
step {get_object_field dn}
step {new_object "OU=inner,$ou"}
step {set_object_field objectClass organizationalUnit}
step {save_object}
step {select_object "CN=demo-renamed,$ou"}
step {move_object "OU=inner,$ou"}
step {get_object_field dn}

section "Searching"
step {get_objects -depth sub $ou (objectClass=*)}
step {get_objects -depth sideways $ou (objectClass=*)} error

section "Its security descriptor, explained"
step {set sd [get_object_field sd]}
step {explain_sd $sd}
step {add_sd_ace "O:DAG:DAD:(A;;RPWP;;;DA)" "A;;RC;;;AU"}
step {remove_sd_ace "O:DAG:DAD:(A;;RPWP;;;DA)(A;;RC;;;AU)" "A;;RC;;;AU"}
step {add_sd_ace "O:DAG:DAD:" "A;;RC;;;nobody"} error

section "Removing it all"
step {delete_object}
step {delete_sub_tree $ou}
step {select_object $ou} error
