#!/usr/bin/env bash
# Copies from the fetched CMU dictionary the entries of the words in
# tests/data/tfe/subset-words.txt (all entries of each word, in dictionary
# order, after its "MNCL" head) into tests/data/tfe/cmudict-subset.out,
# which the unit tests use instead of the download. Words of the list that
# the dictionary lacks are named on stderr.
#   tools/cmulex/pick-subset.sh [DICT]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
dict="${1:-$root/.deps/festlex-cmu/usr/share/festival/dicts/cmu/cmudict-0.4.out}"
words="$root/tests/data/tfe/subset-words.txt"
out="$root/tests/data/tfe/cmudict-subset.out"
if [ ! -f "$dict" ]; then
  echo "pick-subset: no dictionary at $dict (run scripts/install-packages)" >&2
  exit 1
fi
LC_ALL=C awk '
  FNR == NR {
    sub(/#.*/, ""); gsub(/[ \t\r]/, "")
    if ($0 != "") want[tolower($0)] = 1
    next
  }
  FNR == 1 && $0 == "MNCL" { print; next }
  {
    if (match($0, /^\("[^"]*"/)) {
      w = tolower(substr($0, 3, RLENGTH - 3))
      if (w in want) { print; seen[w] = 1 }
    }
  }
  END {
    for (w in want) if (!(w in seen)) print "pick-subset: not in the dictionary: " w | "sort >&2"
  }
' "$words" "$dict" > "$out.part"
mv "$out.part" "$out"
