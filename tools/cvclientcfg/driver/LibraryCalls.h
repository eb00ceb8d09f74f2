// The library calls behind the tool's commands: each calls the library and
// gives back its status and the text it handed out, exactly as handed out.
#ifndef CVCLIENTCFG_TOOL_LIBRARYCALLS_H
#define CVCLIENTCFG_TOOL_LIBRARYCALLS_H

#include <string>

namespace cvclientcfg::tool {

struct LibraryAnswer {
    unsigned long status = 0;
    // The message text (configure, check) or the UID list with one line end
    // after each UID (uids); empty when the library handed out none.
    std::string text;
};

// getDiscoveredUIDs.
LibraryAnswer runUids();

// configureClient.
LibraryAnswer runConfigure(const std::string& declaration);

// The dry run: declare and pre-check on a configuration object, nothing
// configured whatever the force flag says. It takes the declaration as the
// tool converted it (the status of that conversion, and the wide text),
// as configureClient would have converted it.
LibraryAnswer runCheck(int conversionStatus, std::wstring declaration);

}  // namespace cvclientcfg::tool

#endif  // CVCLIENTCFG_TOOL_LIBRARYCALLS_H
