/*
 * Folds errno values into the fewer DOS statuses with one stateless switch; several errors share a
 * status, so the errno cannot be recovered from the result.
 */
#include "host/store/dos_status.h"

#include <cerrno>

#include "host/status_codes.h"

namespace host::store {

Status StatusOfErrno(int error) {
  switch (error) {
    case 0: return status::kOk;
    case ENOENT: return status::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return status::kPathNotFound;
    case EMFILE:
    case ENFILE: return status::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY: return status::kAccessDenied;
    case EBADF: return status::kInvalidHandle;
    case ENOMEM: return 8;
    case EIO:
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return status::kNotReady;
    case EBUSY:
    case ETXTBSY: return 32;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names have one value, as on Linux, a second case label would not compile.
    case EWOULDBLOCK:
#endif
      return 33;
    case EEXIST: return 80;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return status::kDiskFull;
    // An errno not listed above still gives a failure, never kOk.
    default: return status::kStoreError;
  }
}

}  // namespace host::store
