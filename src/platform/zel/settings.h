// Process settings: "key = value" lines from the configuration file named by
// MARLOK_CONFIG, else /etc/marlok.conf. Keys are compared without case; a
// missing file leaves every setting at its default.
#pragma once

#include "zel/lock.h"

#include <map>
#include <string>

namespace vorn {

struct StringCaseLessThan {
    bool operator()(const std::string& a, const std::string& b) const;
};

class Properties {
public:
    std::string getProperty(const std::string& key, const std::string& dflt) const;
    std::string getProperty(const std::string& key) const;
    // "true"/"yes"/"1" and "false"/"no"/"0" in any case; anything else is dflt.
    bool getBool(const std::string& key, bool dflt) const;
    bool hasProperty(const std::string& key) const;

    void setProperty(const std::string& key, const std::string& value);
    void removeProperty(const std::string& key);
    void clear();

    // Replaces the content with the settings of text. source names the text
    // in error messages. Malformed text throws vorn::BadDataException and
    // leaves the content as it was.
    void parse(const std::string& text, const std::string& source);
    // Replaces the content with the file's settings. A missing file empties
    // the content and answers false; an unreadable or malformed one throws.
    bool loadFile(const std::string& path);

private:
    mutable Mutex mutex_;
    std::map<std::string, std::string, StringCaseLessThan> map_;
};

// The configuration file in force: $MARLOK_CONFIG, else /etc/marlok.conf.
std::string configFilePath();

// The process settings, loaded from the configuration file on first use.
// reload reads the file again; required makes a missing file an error.
// A file that cannot be read or parsed throws vorn::BadDataException naming
// it, on this and every later call until it can be loaded.
Properties& Props(bool reload = false, bool required = false);

// One setting of the process, or dflt when it is absent.
std::string GetSetting(const std::string& key, const std::string& dflt, bool reload = false);
// One setting of the process, empty when absent.
std::string loadSetting(const std::string& key, bool reload = false, bool required = false);

// Keys of the Kerberos settings.
namespace PN {
inline const std::string KRB5_CONFFILE_NAME = "krb5.conf";
inline const std::string KRB5_ALLOW_WEAK_CRYPTO = "krb5.allow_weak_crypto";
inline const std::string MACHINE_KEYTAB = "machine.keytab";
inline const std::string MACHINE_PRINCIPAL = "machine.principal";
inline const std::string LOG_LEVEL = "log.level";
inline const std::string LOG_FILE = "log.file";
inline const std::string HOST_SERVICE_SOCKET = "hostservice.socket";
// "dc.<domain>": domain controllers to use for a domain, comma-separated.
inline const std::string DC_PREFIX = "dc.";
} // namespace PN

inline const std::string DEFAULT_KRB5_CONFFILE = "/etc/krb5.conf";
inline const std::string DEFAULT_MACHINE_KEYTAB = "/etc/krb5.keytab";
inline const std::string DEFAULT_HOST_SERVICE_SOCKET = "/var/quorbel/daemon";

} // namespace vorn

// The joined domain, zone and host.
inline const std::string SETTING_DOMAIN_NAME = "domain";
inline const std::string SETTING_ZONE_REALNAME = "zone";
inline const std::string SETTING_HOST_NAME = "host";
