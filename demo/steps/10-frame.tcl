# The frame: help texts, the saved-selection stack, the LDAP time-out and the
# temporary directory.

section "Every command with its usage and help"
step {help *}

section "Help for a pattern, under a name or an abbreviation"
step {help *temp*}

section "The LDAP time-out for new bindings"
step {set_ldap_timeout 60}
step {set_ldap_timeout soon} error

section "Saving and restoring the selection"
step {push}
step {pop}
step {pop} error

section "Temporary directories"
step {get_temp_dir -nonsecure}
step {get_temp_dir -secure}
step {get_temp_dir}
