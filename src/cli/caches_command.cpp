#include <nlohmann/json.hpp>

#include "cli/cache_scan.h"
#include "cli/exit_codes.h"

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
    context.io.out << out.dump() << '\n';
  } else if (scan.folders.empty()) {
    context.io.out << "No generated folders found\n";
  } else {
    printFolderTable(context.io.out, scan.folders);
  }
  return kExitDone;
}

}  // namespace ondrel::cli
