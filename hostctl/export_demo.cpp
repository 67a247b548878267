// The demo data set's saved export definition: the sample data file CUSTOMER exported to
// Delimited text with every field, so that "recouter CUSTOMER" on the demo runs unattended.
#include <iostream>
#include <string>

#include "export/definition_builder.h"
#include "hostctl/command_registry.h"

namespace {

bool MakeDemoDefinition(const std::string& /*baseDir*/, const std::string& /*dataDir*/) {
  recouter::DefinitionChoices choices;
  choices.fileName = "CUSTOMER";
  choices.format = 1;  // Delimited
  std::string error;
  if (!recouter::WriteDefinition(choices, error)) {
    std::cerr << "hostctl demo: the export definition of CUSTOMER: " << error << "\n";
    return false;
  }
  return true;
}

hostctl::DemoStepRegistrar exportDefinitionStep{50, "export definition", MakeDemoDefinition};

}  // namespace
