#!/usr/bin/env bash
# Fails when a file includes a header of a room above its own, or a room the order does not
# allow beside it. The order (low to high), the same as the libraries' links in src/CMakeLists.txt:
#   foundation < models < platform (interfaces) < services < speech, polish < dictation, meeting < ui < app
# The backends under platform/<tech>/ may include foundation, models, the interfaces and each
# other; platform/fake/ only itself. Nothing else but app includes a backend.
# Inside ui/ the rooms have an order of their own:
#   common < meeting, onboarding, recordingpanel, menubar < main
# main (the settings window) hosts the meeting and onboarding pages; the wizard's test
# recording shows the recording panel, so onboarding may also include recordingpanel.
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

uirank() {
    case $1 in
    common) echo 0 ;; meeting | onboarding | recordingpanel | menubar) echo 1 ;; main) echo 2 ;;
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
    uiroom=""
    if [ "$room" = ui ]; then
        uiroom=$(echo "$file" | cut -d/ -f2)
        if [ "$(uirank "$uiroom")" = 99 ]; then
            echo "check-layers: $file lies in no known room of ui" >&2
            status=1
            continue
        fi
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
        elif [ -n "$uiroom" ] && [ "$target" = ui ]; then
            sub=$(echo "$included" | cut -d/ -f2)
            mine=$(uirank "$uiroom")
            other=$(uirank "$sub")
            if [ "$other" -gt "$mine" ]; then
                bad="a room above ui/$uiroom"
            elif [ "$other" = "$mine" ] && [ "$sub" != "$uiroom" ] &&
                ! { [ "$uiroom" = onboarding ] && [ "$sub" = recordingpanel ]; }; then
                bad="a room beside ui/$uiroom"
            fi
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
