// The default objects a new store is filled with.
#include "authz/qm.h"

#include "authz/qm_internal.h"
#include "directory/mybinding.h"
#include "zel/constants.h"
#include "zel/dn.h"
#include "zel/samparser.h"

#include <map>

namespace {

struct PamDefault {
    const char* application;
    const char* description;
};

// A classic store's PAM applications, one per common PAM service name.
const PamDefault kClassicPamApps[] = {
    {"ftp", "PAM application for ftp on Solaris, HP-UX, Debian, IRIX, CentOS, Ubuntu"},
    {"login",
     "PAM application for: telnet - on Debian, Ubuntu, HPUX, SuSE. rlogin - on HPUX, SuSE 11. rsh - on HPUX"},
    {"remote", "PAM application for: telnet - on RedHat, Fedora, CentOS, ESX 3.5, Oracle Linux, Scientific Linux. "
               "rlogin - on RedHat, Fedora, CentOS. rsh - on RedHat, Fedora, CentOS"},
    {"sshd-kbdint", "PAM application for ssh on Solaris 10."},
    {"dtlogin",
     "PAM application for logging in from the UI on Solaris and HP-UX for the Common Desktop Environment (CDE)"},
    {"pure-ftpd", "PAM application for ftp on SuSE 9"},
    {"gdm", "PAM application for logging in from the UI on RedHat 9, Debian 4, RedHat Enterprise Desktop 5.2, "
            "Oracle Linux 5, Fedora, CentOS, Scientific Linux. Ubuntu"},
    {"vsftpd", "PAM application for ftp on RedHat 9, RedHat Enterprise Desktop 5.2, ESX 3.5, Oracle Linux 5, "
               "Fedora, Scientific Linux"},
    {"rlogin", "PAM application for: rlogin - on SuSE, Solaris. rsh - on SuSE, Solaris"},
    {"xdm", "PAM application for logging in from the UI on IRIX and SuSE 9."},
    {"sshd", "PAM application for: ssh - on all Linux and UNIX systems except Debian, AIX, and Ubuntu 6, 7"},
    {"ssh", "PAM application for: ssh - on Debian, Ubuntu 6, 7"},
    {"gdm-password", "PAM application for logging in from the UI on RHEL6.x"},
    {"su", "PAM application for su on all Linux and UNIX servers."},
};

struct PamRightDefault {
    const char* cn;
    const char* data; // written as it stands: "app=" and the pattern
    const char* description;
};

const PamRightDefault kNGPamRights[] = {
    {"pam-login-all", "app=*", "Predefined global PAM permission. Do not delete"},
    {"pam-ssh", "app=ssh", "PAM application for: ssh - on Ubuntu 6, 7"},
    {"pam-sshd", "app=sshd", "PAM application for: ssh - on all Linux and UNIX systems except Ubuntu 6, 7"},
    {"pam-qmssh-all", "app=qmssh-*", "All of ssh services"},
    {"pam-qmssh-shell", "app=qmssh-shell", "Terminal tty/pty"},
    {"pam-qmssh-exec", "app=qmssh-exec", "Command execution"},
    {"pam-qmssh-scp", "app=qmssh-scp", "scp"},
    {"pam-qmssh-sftp", "app=qmssh-sftp", "sftp"},
    {"pam-qmssh-direct-tcpip", "app=qmssh-direct-tcpip", "Local/Dynamic port forwarding, ssh -L, ssh -D"},
    {"pam-qmssh-tcpip-forward", "app=qmssh-tcpip-forward", "Remote port forwarding, ssh -R"},
    {"pam-qmssh-tunnel", "app=qmssh-tunnel", "Tunnel device forwarding"},
    {"pam-qmssh-x11-forwarding", "app=qmssh-x11-forwarding", "X11 forwarding"},
    {"pam-qmssh-subsystem", "app=qmssh-subsystem", "External subsystem, except subsystem sftp"},
};

struct RoleDefault {
    const char* cn;
    uint32_t sysrights; // 0x40: always permit login
    bool allowLocalUser;
    bool visible;
    std::vector<const char*> rights; // cns of the rights above, in order
    const char* description;
};

const RoleDefault kNGRoles[] = {
    {"role-listed", 0, false, true, {}, "Predefined system role for visible but non-login users."},
    {"role-local listed", 0, true, true, {}, "Predefined system role for visible local users."},
    {"role-always permit login", 0x40, true, true, {},
     "Predefined system role for users who are allowed to log in even when Logvane is not functioning."},
    {"role-require MFA for login", 0x200, false, true, {},
     "Predefined system role for multi-factor authentication of users during login. Users must be enrolled in the "
     "Halvorin Cloud."},
    {"role-Windows Login", 0x580, true, false, {}, "Predefined system role for general Windows login users."},
    {"role-UNIX Login", 0xb, false, true, {"pam-login-all"}, "Predefined system role for general UNIX login users."},
    {"role-scp", 0xb, false, true, {"pam-ssh", "pam-sshd", "pam-qmssh-scp"},
     "Predefined system role for granting scp right without explicit SSH login."},
    {"role-sftp", 0xb, false, true, {"pam-ssh", "pam-sshd", "pam-qmssh-sftp"},
     "Predefined system role for granting sftp right without explicit SSH login."},
    {"role-winscp", 0xb, false, true, {"pam-ssh", "pam-sshd", "pam-qmssh-shell"},
     "Predefined system role for granting winscp right."},
};

} // namespace

vorn::ADObject CreatePamRightObject(MyBindingPtr binding, const vorn::ADObject& operationContainer,
                                    const std::string& cn, const std::string& data, const std::string& description)
{
    vorn::ADObject o(qm::ChildDN(operationContainer.dn(), cn));
    o[AD_CN] = cn;
    o[AD_OBJECT_CLASS] = "msDS-AzOperation";
    o[AZ_OPERATION_ID] = static_cast<long long>(OP_PAM_APP | 1u);
    o[AZ_APP_DATA] = data;
    o[AD_DESCRIPTION] = description;
    binding->add(o);
    return o;
}

vorn::ADObject CreateRoleObject(MyBindingPtr binding, const vorn::ADObject& taskContainer, const std::string& cn,
                                const std::vector<std::string>& rights, const std::string& description,
                                uint32_t sysrights, bool allowLocalUser, bool visible)
{
    vorn::ADObject o(qm::ChildDN(taskContainer.dn(), cn));
    o[AD_CN] = cn;
    o[AD_OBJECT_CLASS] = "msDS-AzTask";
    o[AZ_TASK_IS_ROLE] = true;
    for (const std::string& dn : rights)
        o[AZ_TASK_OPS].addVal(dn, true, false);
    o[AZ_APP_DATA] = sam::SamParser::WriteV2RoleData("", sysrights, allowLocalUser, visible, "");
    o[AD_DESCRIPTION] = description;
    binding->add(o);
    return o;
}

std::vector<std::string> qm::ClassicDefaultPamApps()
{
    std::vector<std::string> apps;
    for (const PamDefault& d : kClassicPamApps)
        apps.push_back(d.application);
    return apps;
}

void QMClassicStore::createPamAppHelper(const std::string& name, const std::string& description)
{
    PamAppPtr app = newPamApp(name);
    app->setDescription(description);
    savePamApp(app);
}

void QMClassicStore::createDefaultObjects(vorn::ADObject&, vorn::ADObject&)
{
    for (const PamDefault& d : kClassicPamApps)
        createPamAppHelper(d.application, d.description);
}

void QMNGStore::createDefaultObjects(vorn::ADObject& operationContainer, vorn::ADObject& taskContainer)
{
    std::map<std::string, std::string> rightDn;
    for (const PamRightDefault& r : kNGPamRights)
        rightDn[r.cn] = CreatePamRightObject(binding, operationContainer, r.cn, r.data, r.description).dn();
    for (const RoleDefault& role : kNGRoles) {
        std::vector<std::string> rights;
        for (const char* cn : role.rights)
            rights.push_back(rightDn.at(cn));
        CreateRoleObject(binding, taskContainer, role.cn, rights, role.description, role.sysrights,
                         role.allowLocalUser, role.visible);
    }
}
