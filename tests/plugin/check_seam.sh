#!/bin/sh
# The plugin shell and the editor include each other through one interface header
# each: plugin/ includes only gui/editor.h, gui/ includes only plugin/editor_port.h
# (also not by a bare name the other folder's include path would resolve). Prints every
# other include across the seam and fails when there is one.
set -eu
root=$1
bad=$(grep -rnE '#include *"(gui|plugin)/' "$root/plugin" "$root/gui" --include='*.cpp' --include='*.h' |
  grep -vE "^$root/plugin/[^:]*:[0-9]+:#include *\"(gui/editor\.h|plugin/)" |
  grep -vE "^$root/gui/[^:]*:[0-9]+:#include *\"(plugin/editor_port\.h|gui/)" || true)
for side in plugin:gui gui:plugin; do
  here=${side%%:*} there=${side##*:}
  for f in "$root/$here"/*.cpp "$root/$here"/*.h; do
    for h in $(sed -nE 's/^#include *"([^"/]+)".*/\1/p' "$f"); do
      if [ ! -e "$root/$here/$h" ] && [ -e "$root/$there/$h" ]; then bad="$bad
$f: #include \"$h\" (in $there/)"; fi
    done
  done
done
if [ -n "$bad" ]; then
  echo "includes across the plugin/editor seam other than its two interface headers:"
  echo "$bad" | sed "/^$/d"
  exit 1
fi
