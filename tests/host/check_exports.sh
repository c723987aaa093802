#!/bin/sh
# Every dynamic symbol the library defines must be one of its avu exports.
set -eu
lib="$1"
others=$(nm -D --defined-only "$lib" | awk '{print $3}' | grep -v '^avu' || true)
if [ -n "$others" ]; then
  echo "symbols besides the avu exports:"; echo "$others"; exit 1
fi
echo "exports:"; nm -D --defined-only "$lib" | awk '{print $3}'
