#include <nlohmann/json.hpp>

#include "cli/cache_scan.h"
#include "cli/exit_codes.h"
#include "cli/text_helpers.h"

namespace ondrel::cli {
int runCaches(CommandContext& context) {
  DesktopSession session(context.host.messenger(), context.args.paths, LocationRole::caches, context.stateFiles);
  CacheScanResult scan = scanCaches(context, session);
  if (scan.stopped) {
    context.warn("Scan stopped. Your previous results are still available.");
    return kExitInterrupted;
  }
  if (context.args.json) {
    nlohmann::ordered_json out;
    out["folders"] = nlohmann::ordered_json::array();
    for (const auto& folder : scan.folders) {
      out["folders"].push_back(folder.toJson());
    }
    out["skipped"] = scan.skipped;
    // A skipped folder's name may not be UTF-8, which JSON cannot hold: its bad bytes become
    // U+FFFD. Everything else is UTF-8 already and comes out as it is.
    context.io.out << out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    return kExitDone;
  }
  if (scan.folders.empty()) {
    context.io.out << "No generated folders found\n";
  } else {
    printFolderTable(context.io.out, scan.folders);
  }
  if (!scan.skipped.empty()) {
    context.io.out << counted(static_cast<std::int64_t>(scan.skipped.size()), "folder", "folders") << " skipped\n";
  }
  return kExitDone;
}

}  // namespace ondrel::cli
