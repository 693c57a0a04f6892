// Every message text of the structured storage, in one table. Patterns are filled with
// hv::Format. "Storage" texts are raised as ERvStructuredStorage, "general" texts as
// hv::Exception, as each comment says.
#pragma once

#include "core/errors.h"

namespace hv {

// The structured storage's own error class.
HV_EXCEPTION_CLASS(ERvStructuredStorage, Exception);

}  // namespace hv

namespace hv::storage {

// Opening and the interface (storage errors unless noted).
inline constexpr const char* kAlreadyInitialized = "Already initialized";
inline constexpr const char* kFailedToLoadHeader = "Failed to load header.";
inline constexpr const char* kInvalidVersion = "Invalid version (%x, expected %x).";
inline constexpr const char* kFailedToCreateHeader = "Failed to create structured storage header.";
inline constexpr const char* kRelativePath = "Relative paths are not supported: %s";
inline constexpr const char* kInvalidFolderName = "TRvStructuredStorage: Invalid folder name %s";  // general
inline constexpr const char* kResultNotAssigned = "TRvStructuredStorage: Result is not assigned";  // general
inline constexpr const char* kFolderAlreadyExists = "Folder %s already exists";
inline constexpr const char* kFailedToCreateFolder = "Failed to create folder %s";
inline constexpr const char* kFileDoesNotExist = "File %s doesn't exist.";
inline constexpr const char* kSourceFolderMissing = "Source folder %s does not exist";
inline constexpr const char* kSourceObjectMissing = "Source object %s does not exist";
inline constexpr const char* kDestinationExists = "Destination object %s already exists";
inline constexpr const char* kMoveIntoItself = "Cannot move folder %s to %s, which lies inside it";
inline constexpr const char* kNotInitialized = "Structured storage is not initialized";

// Allocation table (general errors).
inline constexpr const char* kAllocateInternalError = "TRvStructuredFAT.AllocateBlock: internal error";
inline constexpr const char* kBlockNotLast = "TRvStructuredStorage: Block %d is not last in a FAT chain.";
inline constexpr const char* kFailedToResolveOffset =
    "TRvStructuredStorage: Failed to resolve offset %d inside chain %d.";

// Chain streams (general errors).
inline constexpr const char* kSeekBeforeStart =
    "TRvStructuredStorage: Trying to seek before the first byte (%d) in file %s.";
inline constexpr const char* kSeekPastEnd =
    "TRvStructuredStorage: Trying to seek past the end of file (%d; %d) in file %s.";
inline constexpr const char* kUpdateSizeUnexistent =
    "TRvStructuredStorage: Trying to update size for unexistent file %s";

// Folders and the folder cache.
inline constexpr const char* kEmptyEntryName = "Trying to access entry with empty name";  // assertion
inline constexpr const char* kDifferentAttributes = "Entry %s already exists with different attributes.";
inline constexpr const char* kOpenEmptyName = "Trying to open file with empty name";
inline constexpr const char* kDeleteAllFailed = "TRvStructuredFolder.DeleteAll: Failed to delete %s";
inline constexpr const char* kDetachFailed = "Failed to detach entry %s";
inline constexpr const char* kRenameFailed = "Failed to rename entry %s";
inline constexpr const char* kInsertionProblem = "TRvStructuredStorage: Folder insertion problem; %s <> %s.";  // general
inline constexpr const char* kAlreadyCached =
    "TRvStructuredStorage: Folder %s/%s is already stored in the cache.";  // general
// Kept for the interface's table of messages only: holds are FolderRefs, so a count
// cannot fall below 0 and nothing releases a folder the cache does not hold.
inline constexpr const char* kAccessCountBelowZero =
    "TRvStructuredStorage: Trying do decrement access count for folder %s below 0.";  // general
inline constexpr const char* kNotCached = "TRvStructuredStorage: Folder %s is not stored in the cache.";  // general

// Attributes.
inline constexpr const char* kStorageDestroyed = "Structured storage is already destroyed";
inline constexpr const char* kFailedToCreateAttributeFile =
    "TRvStructuredStorage(%s): Failed to create attribute file %s.";  // general
inline constexpr const char* kNoSuchFile = "File '%s' does not exist.";

// Damaged files (storage errors): what a sound file never holds.
inline constexpr const char* kChainCycle = "Chain %d is longer than the storage's %d data blocks: it runs in a cycle.";
inline constexpr const char* kChainBadBlock = "Chain %d runs through block %d, which is no data block of the storage.";
inline constexpr const char* kEntryListOverrun = "Entry list of folder '%s' runs past the end of its stream.";
inline constexpr const char* kBadEntrySize = "Entry '%s' has the invalid size %d.";
inline constexpr const char* kAttributeOverrun =
    "Attribute file of '%s' holds a length of %d that runs past its end.";
inline constexpr const char* kNameWithSeparator = "Folder '%s' holds the entry '%s', whose name contains a path separator.";
inline constexpr const char* kFolderLoop = "Folder '%s' contains itself.";
inline constexpr const char* kFreeListDamaged = "The free list runs through block %d, which it cannot hold.";

}  // namespace hv::storage
