#include "platform/dos_error.h"

#include <cerrno>

#include "platform/env.h"

namespace confmerge::platform {

int dos_error(int err, bool writing) {
  if (err == 0) return 0;
  if (err == kLockConflict || err == EAGAIN) return 32;  // sharing violation
  switch (err) {
    case ENOENT:
      return 2;
    case ENOTDIR:
      return 3;
    case EMFILE:
    case ENFILE:
      return 4;
    case ENOMEM:  // the system had no memory for the call
      return 8;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP:  // a symbolic link refused where a plain file must be
      return 5;
    case EROFS:
      return 19;
    case EIO:
      return writing ? 29 : 30;
    case ENOSPC:
    case EDQUOT:  // the user's quota: as full a disk to this user
    case EFBIG:   // the file-size limit: no more room for this file
      return 39;
    default:
      return 31;
  }
}

}  // namespace confmerge::platform
