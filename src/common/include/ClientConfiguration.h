// ClientConfiguration: the configuration object of one configuration run.
//
// It owns its agents and the user account for the Corvane service login, takes
// a declaration string apart (declare), checks it (preconfigureCheck) and
// applies it (configure). Status codes: 0 success; preconfigureCheck gives 2
// when the login is required and account details are missing (with one
// "WARN:CLIENTCFG:<KEY>_MISSING\n" line each in the message text), 1 or an
// agent's own code when an agent's check fails; configure gives 1 when any
// step failed; validateCorvaneLogin gives 1321 (0x529) for missing groups.
// The message text is only ever appended to. The password is never written
// anywhere by the library.
//
// Also here: UserAccount (the account record) and searchGroups / StringNBool
// (a list of group names with a found flag each).
#ifndef CVCLIENTCFG_CLIENTCONFIGURATION_H
#define CVCLIENTCFG_CLIENTCONFIGURATION_H

#include <string>
#include <vector>

#include "FileSystem.h"
#include "SupportedApp.h"
#include "cvclientcfg_export.h"

class CVCLIENTCFG_EXPORT UserAccount {
public:
    UserAccount() = default;

    // Each returns a copy of its field.
    std::wstring getUsername() const;
    std::wstring getPassword() const;
    std::wstring getDomain() const;

private:
    friend class ClientConfiguration;

    std::wstring username_;
    std::wstring password_;
    std::wstring domain_;
};

// One entry of a group list: a name and whether an account check found it.
class CVCLIENTCFG_EXPORT StringNBool {
public:
    explicit StringNBool(std::wstring groupName);
    StringNBool(const StringNBool&) = default;
    StringNBool& operator=(const StringNBool&) = default;
    StringNBool(StringNBool&&) = default;
    StringNBool& operator=(StringNBool&&) = default;
    virtual ~StringNBool();

    std::wstring name;
    bool found;
};

// An ordered list of distinct group names (compared exactly, letter case
// included). Entries are only appended; found flags are only ever set.
class CVCLIENTCFG_EXPORT searchGroups {
public:
    searchGroups();
    searchGroups(const searchGroups&) = default;
    searchGroups& operator=(const searchGroups&) = default;
    searchGroups(searchGroups&&) = default;
    searchGroups& operator=(searchGroups&&) = default;
    virtual ~searchGroups();

    // Appends the name with a clear found flag unless it is already present.
    void addString(std::wstring name);
    // Whether an entry has exactly this name (no wildcard).
    bool contains(std::wstring name);
    // Flags the first entry that matches the name and returns true; false if
    // none does. An entry "<prefix>\*" matches every name that starts with the
    // prefix and has another character there that is not a backslash.
    bool checkFor(const std::wstring& name);
    // Adds to `missing` the names of this list's entries not yet found.
    void getMissingGrps(searchGroups& missing);

    const std::vector<StringNBool>& getEntries() const;

private:
    std::vector<StringNBool> entries_;
};

class CVCLIENTCFG_EXPORT ClientConfiguration {
public:
    ClientConfiguration();
    ~ClientConfiguration();
    ClientConfiguration(const ClientConfiguration&) = delete;
    ClientConfiguration& operator=(const ClientConfiguration&) = delete;
    ClientConfiguration(ClientConfiguration&&) = delete;
    ClientConfiguration& operator=(ClientConfiguration&&) = delete;

    // Pointers to this object's agents, in a fixed order; owns nothing.
    std::vector<SupportedApp*> getApplications();
    // Lets every agent discover itself. Returns 0.
    int discover();
    // The agents' UID texts, the empty ones left out, joined by "\n".
    std::wstring getUIDs();

    // Splits text in place (writes NULs into it) into key/value pairs that
    // point into it. Records are ended by the separator; a record without "="
    // gives no pair. A null text gives an empty list.
    KVPList kvpsplit(wchar_t separator, wchar_t* text);
    // Takes a declaration string (first character: the separator): sets the
    // force flag (FORCE_CONFIGURE=YES) and the account (CVUSER_DOMAIN,
    // CVUSER_NAME, CVUSER_PWD), then gives every agent the pairs. Returns 0;
    // the message text is not touched.
    int declare(std::wstring declaration, std::wstring& message);
    int preconfigureCheck(std::wstring& message);
    int configure(std::wstring& message);
    // The first phases of a run, as configureClient runs them: declare, then
    // the pre-check if declare returned 0; never the configure step, whatever
    // the force flag says. Returns the status of the last phase that ran; the
    // pre-check's warning lines are appended to the message text.
    int declareAndPrecheck(std::wstring declaration, std::wstring& message);
    // Whether any agent, enabled or not, requires the service login.
    bool isCorvaneLoginRequired();
    unsigned long configureCorvaneLogin();

    // Sets the service account; note the order: domain, user, password.
    void setCorvaneUser(std::wstring domain, std::wstring user, std::wstring password);
    // Checks the account against the groups that the enabled agents require;
    // on status 1321 appends the groups not found to *missing (may be null).
    unsigned long validateCorvaneLogin(searchGroups* missing);

    bool isForceConfigure() const;
    UserAccount getUserAccount() const;

private:
    bool forceConfigure_;
    FileSystem fileSystem_;
    UserAccount account_;
};

#endif  // CVCLIENTCFG_CLIENTCONFIGURATION_H
