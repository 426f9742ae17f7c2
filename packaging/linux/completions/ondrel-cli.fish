# fish completion for ondrel-cli

set -l commands status caches files clean help

function __ondrel_cli_cleaning --argument-names what
    # True when the line so far says "clean WHAT".
    set -l words (commandline -opc)
    set -l index (contains -i -- clean $words)
    or return 1
    set -l next (math $index + 1)
    test (count $words) -ge $next; and test "$words[$next]" = $what
end

complete -c ondrel-cli -f
complete -c ondrel-cli -s h -l help -d 'Show help'
complete -c ondrel-cli -s q -l quiet -d 'No progress and no per-item lines'
complete -c ondrel-cli -n "not __fish_seen_subcommand_from $commands" -l version -d 'Print the version'

complete -c ondrel-cli -n "not __fish_seen_subcommand_from $commands" -a status -d 'Storage, cleaned-up total, saved folders and the last scans'
complete -c ondrel-cli -n "not __fish_seen_subcommand_from $commands" -a caches -d 'List build caches (Flutter, Gradle, Xcode)'
complete -c ondrel-cli -n "not __fish_seen_subcommand_from $commands" -a files -d 'Walk your files for duplicates and large files'
complete -c ondrel-cli -n "not __fish_seen_subcommand_from $commands" -a clean -d 'Remove build caches or duplicate files'
complete -c ondrel-cli -n "not __fish_seen_subcommand_from $commands" -a help -d 'Show help on a command'

complete -c ondrel-cli -n "__fish_seen_subcommand_from help; and not __fish_seen_subcommand_from status caches files clean" -a 'status caches files clean'

complete -c ondrel-cli -n "__fish_seen_subcommand_from status" -l json -d 'One JSON object instead of text'

complete -c ondrel-cli -n "__fish_seen_subcommand_from caches; and not __fish_seen_subcommand_from clean" -l json -d 'JSON instead of a table'
complete -c ondrel-cli -n "__fish_seen_subcommand_from caches; and not __fish_seen_subcommand_from clean" -l threads -x -d 'Folders measured at once' -a '1 2 4 8'
complete -c ondrel-cli -n "__fish_seen_subcommand_from caches; and not __fish_seen_subcommand_from help" -a '(__fish_complete_directories)'

complete -c ondrel-cli -n "__fish_seen_subcommand_from files" -l duplicates -d 'Compare files of equal size by SHA-256'
complete -c ondrel-cli -n "__fish_seen_subcommand_from files" -l large -d 'List files of at least SIZE (default 100M)'
complete -c ondrel-cli -n "__fish_seen_subcommand_from files" -l downloads -d 'Only files in your Downloads folder'
complete -c ondrel-cli -n "__fish_seen_subcommand_from files" -l json -d 'The whole library record as JSON'
complete -c ondrel-cli -n "__fish_seen_subcommand_from files; or __ondrel_cli_cleaning duplicates" -l threads -x -d 'Files compared at once' -a '1 2 4 8'
complete -c ondrel-cli -n "__fish_seen_subcommand_from files" -a '(__fish_complete_directories)'

complete -c ondrel-cli -n "__fish_seen_subcommand_from clean; and not __fish_seen_subcommand_from caches duplicates" -a caches -d 'Remove build caches'
complete -c ondrel-cli -n "__fish_seen_subcommand_from clean; and not __fish_seen_subcommand_from caches duplicates" -a duplicates -d 'Remove extra copies of duplicate files'
complete -c ondrel-cli -n "__ondrel_cli_cleaning caches" -l kind -x -d 'Only this kind' \
    -a "'Flutter build' 'Dart cache' 'Gradle cache' 'Gradle build' 'Gradle project cache' 'Xcode build' 'Gradle shared cache' 'Gradle downloads' 'Xcode DerivedData' 'Xcode shared cache'"
complete -c ondrel-cli -n "__ondrel_cli_cleaning caches" -l category -x -d 'Only Flutter, Gradle or Xcode caches' -a 'Flutter Gradle Xcode'
complete -c ondrel-cli -n "__fish_seen_subcommand_from clean" -l permanent -d 'Delete permanently instead of moving to the Trash'
complete -c ondrel-cli -n "__fish_seen_subcommand_from clean" -l yes -d 'Really remove'
complete -c ondrel-cli -n "__fish_seen_subcommand_from clean; and __fish_seen_subcommand_from caches duplicates" -a '(__fish_complete_directories)'
