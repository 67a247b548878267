// RECOUTER: exports the records of a data file to an interchange file.
#include "export/program_entry.h"
#include "host/startup.h"

int main(int argc, char** argv) { return host::RunProgram(argc, argv, "RECOUTER", recouter::RecouterEntry); }
