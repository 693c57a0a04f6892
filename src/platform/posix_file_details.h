// The parts of the POSIX file system beyond plain transfers: reading an input whole
// so that a change under the run is an error, carrying a file's owner and attributes
// over to its replacement, following symbolic links, keeping a backup by copying, and
// the lock file of a data directory.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace hv::posix {

FileIdentity IdentityOf(const struct stat& st);

// The whole of the open regular file `fd` (which stays the caller's), read rather than
// mapped: a mapping of a file that another program cuts short kills the process. The
// file must be the same version after the read as before it; otherwise EReadError
// "%s changed while it was read". Read failures raise "Cannot read %s: %s".
std::unique_ptr<FileMapping> ReadWholeInput(int fd, const std::string& shown_as);

// Gives `to` the owner and group of `from` where this process may, its extended
// attributes (its access lists among them) where `to`'s file system takes them, and
// then its permission bits. Returns 0 or the errno of the first failure that matters.
int CopyOwnerAndAttributes(const std::string& from, const struct stat& from_st, const std::string& to);

// The file at the end of a chain of symbolic links, which need not exist; throws
// EFCreateError naming `path` for a chain that loops.
std::string ResolveLinks(const std::string& path);

// Copies the whole of `from` into a new file `to`, made durable, for file systems that
// have no hard links. Failures raise EFileStreamError "Cannot keep a backup of %s: %s"
// naming `from`, the user's file, and leave no `to`.
void CopyForBackup(const std::string& from, const std::string& to);

// The hold on `directory/hvconvert.lock`, exclusive for a run (`kind` LOCK_EX), shared
// for a reader (LOCK_SH): -1 when a holder keeps it from us, -2 when there is none to
// hold (no lock file can be made there, the folder being read only; or, for a reader,
// none is there: a reader makes nothing), or the descriptor that holds it.
int TakeLockFile(const std::string& directory, int kind);
// Lets the lock file go; a run's exclusive hold removes it first.
void ReleaseLockFile(const std::string& directory, int fd, int kind);

}  // namespace hv::posix
