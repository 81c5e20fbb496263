# The object cache kept in a file from one run to the next. The form is
# chosen once per interpreter, so each use here has an interpreter of its
# own, as each run of a script would.

set cachefile [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] marlok-demo-[pid].cache]

proc demo_interp {name} {
    interp create $name
    $name eval [list load $::lib Marlok]
    $name eval [list bind $::domain]
}

section "The object cache in a file, kept from one run to the next"
step {demo_interp first}
step {first eval [list cache -file $cachefile on]}
step {first eval [list principal_to_dn administrator@$domain]}
step {file attributes $cachefile -permissions}
step {demo_interp second}
step {second eval [list cache -file $cachefile -keep -trace on]}
step {second eval [list principal_to_dn administrator@$domain]}

section "A cache file that another user could write is not read"
step {file attributes $cachefile -permissions 0666}
step {demo_interp third}
step {third eval [list cache -file $cachefile -keep on]} error
step {third eval [list principal_to_dn administrator@$domain]}
step {foreach i {first second third} { interp delete $i }; file delete $cachefile}
