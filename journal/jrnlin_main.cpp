// JRNLIN: imports general journal entries from an interchange file into the general ledger.
#include "host/startup.h"
#include "journal/journal_entry.h"

int main(int argc, char** argv) {
  host::ProgramEntry entry = jrnlin::JrnlInMain;
  return host::RunProgram(argc, argv, "JRNLIN", entry);
}
