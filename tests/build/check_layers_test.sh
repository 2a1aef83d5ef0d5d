#!/usr/bin/env bash
# The layer check: the source tree passes; a small tree of every layer passes as it is and fails
# for each include planted in it that points up or sideways.
# Usage: check_layers_test.sh CHECKER SOURCE_ROOT
set -uo pipefail

checker=${1:?usage: check_layers_test.sh CHECKER SOURCE_ROOT}
source_root=${2:?usage: check_layers_test.sh CHECKER SOURCE_ROOT}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# One file of each layer, each including what lies below it: "file|include|include...". Skipping
# layers downward is allowed (app reaches platform/rtl), as are system headers whose path starts
# like a layer (<net/if.h>). tests/ is above the layers and may include anything.
fixture=(
    'platform/rtl/Error.h'
    'platform/winsock/Socket.h|<sys/socket.h>|<net/if.h>'
    'platform/registry/Store.h|"platform/rtl/Error.h"'
    'platform/ui/Box.h|"platform/rtl/Error.h"'
    'net/Socket.h|"platform/winsock/Socket.h"|"platform/ui/Box.h"'
    'settings/Values.h|"platform/registry/Store.h"'
    'resources/Pictures.h|<QPixmap>'
    'io/Writer.h|<thread>'
    'controls/Widget.h|"io/Writer.h"|"platform/ui/Box.h"'
    'dialogs/Dialog.h|"controls/Widget.h"|"settings/Values.h"|"resources/Pictures.h"'
    'dialogs/Dialog.cpp|"dialogs/Dialog.h"'
    'replay/Replay.h|"net/Socket.h"|"platform/winsock/Socket.h"'
    'app/Window.h|"dialogs/Dialog.h"|"replay/Replay.h"|"net/Socket.h"'
    'app/Window.cpp|"app/Window.h"|"platform/rtl/Error.h"'
    'tests/support/Ui.h|"app/Window.h"'
)

make_fixture() {
    local tree=$1 entry file include
    for entry in "${fixture[@]}"; do
        IFS='|' read -r -a parts <<<"$entry"
        file=$tree/${parts[0]}
        mkdir -p "$(dirname "$file")"
        echo "// ${parts[0]}" >"$file"
        for include in "${parts[@]:1}"; do
            echo "#include $include" >>"$file"
        done
    done
}

# Each include planted in the fixture must fail the check, and the report must name its line:
# "file|include".
planted=(
    'controls/Widget.h|"app/Window.h"'
    'io/Writer.h|"controls/Widget.h"'
    'platform/rtl/Error.h|"platform/ui/Box.h"'
    'platform/winsock/Socket.h|"platform/ui/Box.h"'
    'controls/Widget.h|"settings/Values.h"'
    'dialogs/Dialog.cpp|"net/Socket.h"'
    'net/Socket.h|"tests/support/Ui.h"'
    'dialogs/Dialog.cpp|"../app/Window.h"'
    'net/Socket.h|<app/Window.h>'
    'settings/Values.h|"Values.h"'
    'net/Socket.h|"replay/Replay.h"'
    'replay/Replay.h|"controls/Widget.h"'
    'dialogs/Dialog.cpp|"replay/Replay.h"'
)

if ! report=$(bash "$checker" "$source_root"); then
    fail "the source tree: $report"
fi

make_fixture "$scratch/clean"
if ! report=$(bash "$checker" "$scratch/clean"); then
    fail "the fixture as it is: $report"
fi

case=0
for entry in "${planted[@]}"; do
    case=$((case + 1))
    file=${entry%%|*}
    include=${entry#*|}
    tree=$scratch/planted-$case
    make_fixture "$tree"
    echo "#include $include" >>"$tree/$file"
    line=$(wc -l <"$tree/$file")
    if report=$(bash "$checker" "$tree"); then
        fail "$file including $include passed"
    elif [[ $report != *"$file:$line:"* ]]; then
        fail "$file including $include: the report does not name $file:$line: $report"
    fi
done

((failures == 0)) && echo "source tree and fixture clean; ${#planted[@]} planted includes caught"
exit $((failures > 0))
