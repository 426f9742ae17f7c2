#pragma once

namespace ondrel {

// The words pages put into their texts for the platform this application serves.
inline constexpr const char* desktopDeviceName = "PC";
inline constexpr const char* desktopFileManager = "File Explorer";
inline constexpr const char* desktopBinName = "Recycle Bin";

}  // namespace ondrel
