// The sift criteria of the export run: compiled once against the data file's fields with
// the operands bound into the run's record buffer (FakeToken), evaluated once per record,
// released after the run. Including this header builds the compiler into the export run.
#pragma once

#include "export/sift_selection.h"
