// The error numbers the failure report prints. The tool's users know the
// numbers of the environment it serves (2 for a missing file, 32 for a file
// in use), so platform errors are shown in those terms.
#pragma once

namespace confmerge::platform {

// Maps an errno value to the DOS error number shown in "(DOS Error n)".
// ENOENT 2, ENOTDIR 3, EMFILE/ENFILE 4, ENOMEM 8, EACCES/EPERM/EISDIR 5, EROFS 19,
// EIO 29 when writing and 30 when reading, a lock conflict 32, ENOSPC,
// EDQUOT and EFBIG 39 (disk full: a full disk, a quota or a file-size limit
// reached), anything else 31 (general failure). 0 stays 0.
int dos_error(int err, bool writing = false);

}  // namespace confmerge::platform
