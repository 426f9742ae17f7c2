#pragma once

#include <array>
#include <string>
#include <string_view>

namespace ondrel::folder_kind {

// The closed set of generated-folder kinds, stored as their display texts.
inline constexpr const char* kFlutterBuild = "Flutter build";
inline constexpr const char* kDartCache = "Dart cache";
inline constexpr const char* kGradleCache = "Gradle cache";
inline constexpr const char* kGradleBuild = "Gradle build";
inline constexpr const char* kGradleProjectCache = "Gradle project cache";
inline constexpr const char* kXcodeBuild = "Xcode build";
inline constexpr const char* kGradleSharedCache = "Gradle shared cache";
inline constexpr const char* kGradleDownloads = "Gradle downloads";
inline constexpr const char* kXcodeDerivedData = "Xcode DerivedData";
inline constexpr const char* kXcodeSharedCache = "Xcode shared cache";

inline constexpr std::array<const char*, 10> kAll = {
    kFlutterBuild, kDartCache,         kGradleCache,     kGradleBuild,      kGradleProjectCache,
    kXcodeBuild,   kGradleSharedCache, kGradleDownloads, kXcodeDerivedData, kXcodeSharedCache};

// The children of DerivedData that are shared caches whatever they hold.
inline constexpr std::array<const char*, 4> kXcodeSharedCacheNames = {"ModuleCache.noindex", "CompilationCache.noindex",
                                                                      "SDKStatCaches.noindex", "SymbolCache.noindex"};

bool isKnown(std::string_view kind);
// "Xcode", "Gradle" or "Flutter".
std::string category(std::string_view kind);

}  // namespace ondrel::folder_kind
