#pragma once

namespace ondrel {

// The words pages put into their texts for the platform this application serves.
inline constexpr const char* desktopDeviceName = "PC";
inline constexpr const char* desktopFileManager = "File Explorer";
inline constexpr const char* desktopBinName = "Recycle Bin";
// Where installed apps are removed, and the system's own view of what fills the disk.
inline constexpr const char* desktopSettingsName = "Windows Settings";
inline constexpr const char* desktopStorageTool = "Windows Storage settings";

}  // namespace ondrel
