# The object cache kept in a file from one run to the next. The form is
# chosen once per interpreter, so each use here has an interpreter of its
# own, as each run of a script would; a run's entries are all in the file
# once it ends. The file goes in the user's private
# temporary directory (made 0700 when missing, refused when it is anything
# else), where no other user can take its name first.

set cachefile [file join [get_temp_dir -secure] demo-[pid].cache]

proc demo_interp {name} {
    interp create $name
    $name eval [list load $::lib Marlok]
    $name eval [list bind $::domain]
}

section "The object cache in a file, kept from one run to the next"
step {file attributes [file dirname $cachefile] -permissions}
step {demo_interp first}
step {first eval [list cache -file $cachefile on]}
step {first eval [list principal_to_dn administrator@$domain]}
step {interp delete first}
step {file attributes $cachefile -permissions}
step {demo_interp second}
step {second eval [list cache -file $cachefile -keep -trace on]}
step {second eval [list principal_to_dn administrator@$domain]}

section "A cache file that another user could write is not read"
step {file attributes $cachefile -permissions 0666}
step {demo_interp third}
step {third eval [list cache -file $cachefile -keep on]} error
step {third eval [list principal_to_dn administrator@$domain]}

section "Nor one in a directory where another user may rename it"
step {file mkdir [set opendir [file join [file dirname $cachefile] demo-open-[pid]]]}
step {file attributes $opendir -permissions 0777}
step {demo_interp fourth}
step {fourth eval [list cache -file [file join $opendir objects.cache] on]} error
step {foreach i {second third fourth} { interp delete $i }; file delete -force $opendir}
step {file delete $cachefile $cachefile-wal $cachefile-shm}
