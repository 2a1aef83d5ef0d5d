#!/usr/bin/env bash
# Checks that the program's includes point down its layers only: check_layers.sh SOURCE_ROOT.
#
# The layers, top down, with the folders each one includes directly:
#
#   app        -> dialogs, replay (and what those reach)
#   replay     -> net
#   dialogs    -> controls, settings, resources
#   controls   -> io, platform/ui
#   io         -> nothing of ours (Qt Core and POSIX)
#   resources  -> nothing of ours
#   settings   -> platform/registry
#   net        -> platform/winsock, platform/ui
#   platform/registry, platform/ui -> platform/rtl
#   platform/winsock, platform/rtl -> nothing of ours
#
# Read upward: platform/rtl; platform/winsock, platform/registry, platform/ui; net, settings,
# resources, io; replay, controls; dialogs; app. A file may include headers of its own folder and of every
# folder its folder reaches by the arrows. Folders the arrows do not join know nothing of each
# other, though one may stand higher: net and settings, controls and net or settings, dialogs and
# net, replay and everything but net and what it reaches, the platform layers above rtl. tests/ and bench/ stand above everything and are not checked.
# Includes are written from the source root ("net/Socket.h"), in quotes; an include that does not
# name a folder of the tree that way cannot be checked and fails.
set -euo pipefail

root=${1:?usage: check_layers.sh SOURCE_ROOT}

declare -A arrows=(
    [app]="dialogs replay"
    [replay]="net"
    [dialogs]="controls settings resources"
    [controls]="io platform/ui"
    [io]=""
    [resources]=""
    [settings]="platform/registry"
    [net]="platform/winsock platform/ui"
    [platform/registry]="platform/rtl"
    [platform/ui]="platform/rtl"
    [platform/winsock]=""
    [platform/rtl]=""
)
# Folders above the layers, which an include may name but no layer may include.
above="tests bench"

# The folders a folder reaches, itself included.
reach() {
    local folder=$1 next
    echo "$folder"
    for next in ${arrows[$folder]}; do
        reach "$next"
    done
}

# The layer folder that holds a path (the longest that is a prefix of it), or nothing.
layer_of() {
    local path=$1 folder found=""
    for folder in "${!arrows[@]}" $above; do
        if [[ $path == "$folder"/* && ${#folder} -gt ${#found} ]]; then
            found=$folder
        fi
    done
    echo "$found"
}

declare -A allowed
for folder in "${!arrows[@]}"; do
    allowed[$folder]=" $(reach "$folder" | sort -u | tr '\n' ' ')"
done

include_line='^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"])([^">]+)[">]'
failures=0
while IFS= read -r -d '' file; do
    relative=${file#"$root"/}
    folder=$(layer_of "$relative")
    [[ -n $folder && -n ${arrows[$folder]+set} ]] || continue
    number=0
    while IFS= read -r line || [[ -n $line ]]; do
        number=$((number + 1))
        [[ $line =~ $include_line ]] || continue
        quote=${BASH_REMATCH[1]}
        header=${BASH_REMATCH[2]}
        # <...> is a system or Qt header unless it names a file of the tree.
        if [[ $quote == "<" && ! -f $root/$header ]]; then
            continue
        fi
        target=$(layer_of "$header")
        if [[ $quote == "<" ]]; then
            echo "$relative:$number: <$header> is a header of the tree: include it in quotes"
            failures=$((failures + 1))
        elif [[ -z $target || $header == *..* ]]; then
            echo "$relative:$number: \"$header\" is not a header named from the source root"
            failures=$((failures + 1))
        elif [[ ${allowed[$folder]} != *" $target "* ]]; then
            echo "$relative:$number: $folder includes \"$header\", from $target, not below it"
            failures=$((failures + 1))
        fi
    done <"$file"
done < <(find "$root" \( -path "$root/build*" -o -path "$root/.git" \) -prune -o \
    -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.h.in' \) -print0 | sort -z)

if ((failures > 0)); then
    echo "$failures include(s) point up or sideways across the layers"
    exit 1
fi
