/* libcvclientcfg: the statuses of fixed value, those the library's own code
 * gives, with what each means. Any other status is an agent's own pre-check
 * code that configureClient passes on unchanged, or an errno value (EINVAL,
 * EILSEQ, ENOSPC). libcvclientcfg(3) gives the long form of each meaning,
 * getStatusName(3) the fixed name of each status. C and C++ alike;
 * cvclientcfg.h includes it.
 */
#ifndef CVCLIENTCFG_STATUS_H
#define CVCLIENTCFG_STATUS_H

enum cvclientcfg_status {
    CVCLIENTCFG_STATUS_OK = 0,                 /* success */
    CVCLIENTCFG_STATUS_AGENT_FAILED = 1,       /* a pre-check gave 1, or configuring the login or an agent failed */
    CVCLIENTCFG_STATUS_ACCOUNT_INCOMPLETE = 2, /* the login is needed and its domain, user name or password is empty */
    CVCLIENTCFG_STATUS_MISSING_GROUP = 1321    /* validateCorvaneLogin: groups were not found */
};

#endif /* CVCLIENTCFG_STATUS_H */
