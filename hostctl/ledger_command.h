// Setting up a general ledger from a text description (hostctl ledger init), shared with
// the demo step that gives the demo data set its ledger.
#pragma once

#include <string>
#include <string_view>

namespace hostctl {

// Reads the ledger description of text (named source in messages), and when it is good
// writes the ledger into the host's data set: GLSTATUS, GLFINCAL, GLBAL, GLSUM, the GJ and
// SE journal files, their file definitions in filedefs/ and the account part lengths in
// the host settings. A data set that has a ledger is refused unless replace is set. False,
// with error naming the line and nothing written, for a bad description.
bool InitLedger(std::string_view text, std::string_view source, bool replace, std::string& error);

// Prints the ledger of the host's data set: status, calendar, accounts with their summaries.
bool ShowLedger(std::string& error);

}  // namespace hostctl
