// The one place where failures of the operating system become DOS status codes.
#pragma once

#include "host/types.h"

namespace host::store {

// The DOS status of an errno value: 2 file not found, 3 path not found, 4 too many open
// files, 5 access denied, 6 invalid handle, 8 not enough memory, 18 no more files,
// 21 not ready, 32 sharing violation, 33 lock violation, 80 file exists, 104 disk full.
Status StatusOfErrno(int error);

}  // namespace host::store
