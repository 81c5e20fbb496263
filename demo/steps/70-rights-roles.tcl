# Who may do what: privileged commands, PAM rights, restricted environments
# with their commands (classic zones) and roles that bundle them, in a tree
# zone and in a classic zone with QM on; listed, shown and removed again.

set base $env(MARLOK_DC_BASE)
set ou "OU=marlok-demo-roles,$base"
set tree "CN=demo-tree,$ou"
set classic "CN=demo-classic,$ou"

section "Two zones to hold them"
step {new_object $ou}
step {set_object_field objectClass organizationalUnit}
step {save_object}
step {create_zone -nonisserversgroup tree $tree std}
step {create_zone -nonisserversgroup classic $classic std}
step {select_zone $classic}
step {manage_qm -on}

foreach kind {tree classic} {
    set zone [set $kind]
    # a classic PAM right is named by its application
    set app [expr {$kind eq "tree" ? "webssh" : "sshd-web"}]
    section "A privileged command in the $kind zone"
    step {select_zone $zone}
    step {new_qm_command restart-web}
    step {set_qmc_field cmd "/usr/sbin/service httpd *"}
    step {set_qmc_field qmdo_runas root}
    step {set_qmc_field umask 022}
    step {set_qmc_field umask 0999} error
    step {set_qmc_field path bin} error
    step {set_qmc_field description "restart the web server"}
    step {save_qm_command}
    step {get_qmc_field path}
    step {list_qm_commands}

    section "A PAM right in the $kind zone"
    step {new_pam_app webssh}
    step {set_pam_field application sshd-web}
    step {set_pam_field description "ssh to the web hosts"}
    step {save_pam_app}
    step {get_pam_field application}

    if {$kind eq "classic"} {
        section "A restricted environment with a command"
        step {new_rs_env webshell}
        step {set_rse_field description "what web operators may run"}
        step {save_rs_env}
        step {new_rs_command tail}
        step {set_rsc_field cmd "/usr/bin/tail -f /var/log/httpd/*"}
        step {save_rs_command}
        step {get_rsc_field qmsh_runas}
        step {list_rs_commands}
        step {get_rse_cmds}
    }

    section "A role with those rights in the $kind zone"
    step {new_role web-operators}
    step {set_role_field description "operators of the web servers"}
    step {set_role_field timebox ffffffffffffffffffffffffffffffffffffffffff}
    if {$kind eq "tree"} {
        step {set_role_field auditLevel AuditRequired}
        step {set_role_field sysrights many} error
    } else {
        step {set_role_field visible no} error
    }
    step {add_command_to_role restart-web}
    step {add_pamapp_to_role $app}
    step {add_command_to_role restart-web} error
    step {save_role}
    step {select_role web-operators}
    step {get_role_field auditlevel}
    step {get_role_commands}
    step {get_role_apps}
    step {list_role_rights}
    step {list_roles}
    step {show}
    step {new_role web-operators} error
    if {$kind eq "classic"} {
        section "A role with the restricted environment"
        step {new_role web-shell}
        step {add_pamapp_to_role $app}
        step {set_rs_env_for_role webshell}
        step {save_role}
        step {get_role_rs_env}
        step {get_role_rs_commands}
        step {list_role_rights}
        step {show role}
        step {show rse}
        step {delete_role}
        step {select_role web-operators}
    }

    section "Removing them from the $kind zone"
    step {delete_role}
    step {select_pam_app $app}
    step {delete_pam_app}
    step {select_qm_command restart-web}
    step {delete_qm_command}
    if {$kind eq "classic"} {
        step {select_rs_env webshell}
        step {delete_rs_env}
        step {get_rs_envs}
    }
}

section "Removing the zones"
step {select_zone $tree}
step {delete_zone}
step {select_zone $classic}
step {delete_zone}
step {select_object $ou}
step {delete_sub_tree $ou}
