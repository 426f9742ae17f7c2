#pragma once

namespace ondrel::platform {

// Every word a user-facing text uses for the bin, the file manager, the device, the system or
// its settings, for the one platform this build serves. Texts are built from these entries and
// never spell a platform's word themselves, so a Linux build cannot tell its user about a
// Windows tool. The table sits below every layer because the hosts' error replies use it too.
// Where a sentence needs more than a swapped word (an article, a different verb), the whole
// sentence is an entry.
struct Words {
  const char* device;             // "Files are processed on this <device>"
  const char* scanDevice;         // the Overview headline button
  const char* storageLabel;       // the label of the volume the host measures
  const char* fileManager;        // "Show in <fileManager>"
  const char* inFileManager;      // "Review this item in <inFileManager>."
  const char* bin;                // "Move to <bin>", "3 folders moved to <bin>."
  const char* binNote;            // the privacy note about getting removed items back
  const char* systemSettings;     // the system's own settings
  const char* storageSettings;    // the system's own view of what fills the disk
  const char* storageUnreadable;  // the host could not read the volume's figures
  const char* removalRefused;     // the host's reply when a removal was refused or undone
  const char* notRemoved;         // a removal that answered anything but success
  const char* binMissing;         // why an item could not go to the bin of its file system
  const char* binUnusable;        // followed by what is wrong with the bin's folder
};

#ifdef _WIN32
inline constexpr Words kWords{
    .device = "PC",
    .scanDevice = "Scan PC",
    .storageLabel = "PC storage",
    .fileManager = "File Explorer",
    .inFileManager = "File Explorer",
    .bin = "Recycle Bin",
    .binNote = "Restore recycled items from the Windows Recycle Bin.",
    .systemSettings = "Windows Settings",
    .storageSettings = "Windows Storage settings",
    .storageUnreadable = "Windows could not read storage capacity.",
    .removalRefused =
        "Not removed. Contents or access changed, or Windows denied the operation. Review in File Explorer.",
    .notRemoved = "Not removed. Review this item in File Explorer.",
    .binMissing = "no usable Recycle Bin on this drive",
    .binUnusable = "The Recycle Bin cannot be used: ",
};
#else
inline constexpr Words kWords{
    .device = "computer",
    .scanDevice = "Scan your computer",
    .storageLabel = "Computer storage",
    .fileManager = "file manager",
    .inFileManager = "your file manager",
    .bin = "Trash",
    .binNote = "Restore removed items from the Trash. Empty it to free space.",
    .systemSettings = "system settings",
    .storageSettings = "disk usage analyser",
    .storageUnreadable = "Could not read storage capacity.",
    .removalRefused =
        "Not removed. Contents or access changed, or the system denied the operation. Review in your file manager.",
    .notRemoved = "Not removed. Review this item in your file manager.",
    .binMissing = "no usable Trash on this file system",
    .binUnusable = "The Trash folder cannot be used: ",
};
#endif

}  // namespace ondrel::platform
