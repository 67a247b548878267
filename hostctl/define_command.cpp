// hostctl define NAME FILE: writes the file definition filedefs/NAME.FIL from a description.
#include <fstream>
#include <iostream>
#include <sstream>

#include "host/bounded_read.h"
#include "host/conversions.h"
#include "hostctl/command_registry.h"
#include "hostctl/definitions.h"
#include "values/field_types.h"

namespace hostctl {

namespace {

// Turns a text description into the stored definition of a data file and prints a one-line summary
// of it. Control runs straight down: help, argument count, name check, reading the text,
// ParseDefinitionText, then WriteDefinition, and each failure ends the run at once. Wrong usage
// returns 2, while a file that cannot be read, a bad description or a failed write returns 1. The
// name is checked before the description file is opened, so a bad name is reported even if that
// file does not exist.
int RunDefine(const CommandArgs& args) {
  if (WantsHelp(args.words)) {
    std::cout << "usage: hostctl define NAME FILE\n"
                 "Writes the file definition filedefs/NAME.FIL of the base directory from the description\n"
                 "in FILE, one item a line ('#' starts a comment):\n"
                 "  description TEXT...                  the file's description\n"
                 "  field NAME TYPE LENGTH [DECIMALS]    a field in record order; TYPE 0..22; DECIMALS are the\n"
                 "                                       decimal places of types 2 and 5, the storage size of 19, 20\n"
                 "  key N FIELD,FIELD... [unique]        sort key N (1..8) of the fields named\n"
                 "An existing definition of NAME is replaced.\n";
    return 0;
  }
  if (args.words.size() != 2) {
    std::cerr << "hostctl define: give the data file name and the description file: hostctl define NAME FILE\n";
    return 2;
  }
  const std::string& name = args.words[0];
  const std::string& file = args.words[1];
  if (!IsDataFileName(name)) {
    std::cerr << "hostctl define: \"" << name << "\" is not a data file name (1 to 8 characters, no extension)\n";
    return 2;
  }
  std::string text, problem;
  if (host::ReadBoundedFile(file, host::kDescriptionFileLimit, text, problem) != host::BoundedRead::kRead) {
    std::cerr << "hostctl define: " << file << ": cannot be read: " << problem << "\n";
    return 1;
  }
  FileDefinition def;
  std::string error;
  // The result is kept rather than tested here, so that one branch below reports a failed parse
  // and a failed write alike.
  bool parsed = ParseDefinitionText(text, file, def, error);
  // An account field given no length is as long as the data set's account text.
  for (FieldDefinition& f : def.fields)
    if (f.type == values::kGLAccount && f.length == 0) f.length = static_cast<std::int16_t>(host::HostAccountTextWidth());
  // The || stops at a failed parse, so WriteDefinition never sees a half-read definition and error
  // still holds the parser's message.
  if (!parsed || !WriteDefinition(name, def, error)) {
    std::cerr << "hostctl define: " << error << "\n";
    return 1;
  }
  std::cout << DefinitionPath(name) << ": " << def.fields.size() << " fields, " << def.keys.size() << " keys, "
            << def.recordLength << " bytes a record\n";
  return 0;
}

const CommandRegistrar kDefine{"define", "write a file definition: define NAME FILE", RunDefine};

}  // namespace

}  // namespace hostctl
