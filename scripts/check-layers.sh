#!/usr/bin/env bash
# Fails when a file includes a header of a room above its own, or a room the order does not
# allow beside it. The order (low to high), the same as the libraries' links in src/CMakeLists.txt:
#   foundation < models < platform (interfaces) < services < speech, polish < dictation, meeting < ui < app
# The backends under platform/<tech>/ may include foundation, models, the interfaces and each
# other; platform/fake/ only itself. Nothing else but app includes a backend.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root/src"

rank() {
    case $1 in
    foundation) echo 0 ;; models) echo 1 ;; platform) echo 2 ;; services) echo 3 ;;
    speech | polish) echo 4 ;; dictation | meeting) echo 5 ;; ui) echo 6 ;; app) echo 7 ;;
    *) echo 99 ;;
    esac
}

status=0
while IFS= read -r file; do
    room=${file%%/*}
    own=$(rank "$room")
    if [ "$own" = 99 ]; then
        echo "check-layers: $file lies in no known room" >&2
        status=1
        continue
    fi
    # A backend file: platform/<tech>/...
    backend=""
    if [ "$room" = platform ] && [ "$(dirname "$file")" != platform ]; then
        backend=$(echo "$file" | cut -d/ -f2)
    fi
    while IFS= read -r included; do
        target=${included%%/*}
        [ "$target" = "$included" ] && continue # same-folder or generated header
        theirs=$(rank "$target")
        [ "$theirs" = 99 ] && continue # not one of ours (a system or library header)
        bad=""
        if [ "$theirs" -gt "$own" ]; then
            bad="a room above $room"
        elif [ "$theirs" = "$own" ] && [ "$target" != "$room" ]; then
            bad="a room beside $room"
        elif [ "$target" = platform ]; then
            sub=$(echo "$included" | cut -d/ -f2)
            if [ "$sub" != "${included#platform/}" ]; then # a header under platform/<tech>/
                # The real backends are one library and may use each other; the fakes stand alone.
                if [ "$room" != app ] && [ "$sub" != "$backend" ] &&
                    { [ -z "$backend" ] || [ "$backend" = fake ] || [ "$sub" = fake ]; }; then
                    bad="a backend ($sub) from outside app"
                fi
            fi
        fi
        if [ -n "$bad" ]; then
            echo "check-layers: $file includes \"$included\": $bad" >&2
            status=1
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -name '*.h' -o -name '*.cpp' | sed 's#^\./##' | sort)

[ $status -eq 0 ] && echo "check-layers: every include points down"
exit $status
