#!/bin/sh
# The plugin library exports clap_entry and nothing else.
set -eu
syms=$(nm -D --defined-only "$1" | awk '{print $NF}' | sort)
if [ "$syms" != "clap_entry" ]; then
  echo "defined dynamic symbols of $1:"
  echo "$syms"
  exit 1
fi
nm -D --defined-only "$1" | grep -Eq '^[0-9a-f]+ [DR] clap_entry$'
