#!/bin/bash
# Checks avu_espeak_label and labels.awk against outside tools:
# - the samples are the espeak-ng program's for the same voice, rate and
#   pitch (its -w output starts with the same samples; it may add silence);
# - the phoneme events rise, lie within the samples and are all in
#   espeak-phones.tsv;
# - the labels of the sox-converted file are contiguous from 0 to the
#   length soxi gives, with codes 0 or 2-49;
# - labels.awk stops at a phone missing from its table.
#
#   check-espeak-label.sh AVU_ESPEAK_LABEL
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

text="The young dog jumped over the garden fence, and the cheerful girl waved."
# voice+variant, rate (- for the voice's own), pitch (- likewise)
while read -r voice rate pitch; do
  args=(--voice "$voice" --text "$text" --raw "$work/a.raw" --events "$work/a.txt")
  cli=(-v "$voice")
  [ "$rate" = - ] || { args+=(--rate "$rate"); cli+=(-s "$rate"); }
  [ "$pitch" = - ] || { args+=(--pitch "$pitch"); cli+=(-p "$pitch"); }
  "$tool" "${args[@]}" || { fail "$voice: avu_espeak_label failed"; continue; }
  espeak-ng "${cli[@]}" -w "$work/cli.wav" "$text"
  count=$(( $(stat -c %s "$work/a.raw") / 2 ))
  [ "$count" -gt 0 ] && [ "$(soxi -s "$work/cli.wav")" -ge "$count" ] || fail "$voice: $count samples"
  sox "$work/cli.wav" -t raw -e signed-integer -b 16 -L "$work/cli.raw" trim 0 "${count}s"
  cmp -s "$work/a.raw" "$work/cli.raw" || fail "$voice: samples differ from espeak-ng -w"
  awk -v table="$here/espeak-phones.tsv" -v voice="$voice" '
    BEGIN { while ((getline l < table) > 0) if (l !~ /^#/) { split(l, f, "\t"); known[f[1]] = 1 } }
    $1 == "phoneme" {
      if ($2 < last) { print voice ": phoneme event goes back at " $2; bad = 1 }
      last = $2; phones++
      if (!($3 in known)) { print voice ": mnemonic " $3 " not in espeak-phones.tsv"; bad = 1 }
    }
    $1 == "end" { if ($2 < last) { print voice ": event past the end"; bad = 1 }; ended = 1 }
    END { if (phones < 20 || !ended) { print voice ": " phones " phonemes"; bad = 1 }; exit bad }' "$work/a.txt" ||
    fail "$voice: events"
  sox -R -D -t raw -r 22050 -e signed-integer -b 16 -c 1 -L "$work/a.raw" -r 16000 -b 16 -c 1 "$work/a.wav" \
    gain -2 rate 16000
  total=$(soxi -D "$work/a.wav")
  awk -v format=espeak -v total="$total" -f "$here/labels.awk" "$here/espeak-phones.tsv" "$work/a.txt" \
    > "$work/a.lab" || { fail "$voice: labels.awk failed"; continue; }
  awk -v total="$total" -v voice="$voice" '
    NR == 1 && $1 != "0.0000" { print voice ": labels start at " $1; bad = 1 }
    NR > 1 && $1 != prev { print voice ": gap before line " NR; bad = 1 }
    $2 + 0 <= $1 + 0 { print voice ": empty segment at line " NR; bad = 1 }
    $3 !~ /^[0-9]+$/ || $3 == 1 || $3 > 49 { print voice ": code " $3; bad = 1 }
    $3 != 0 { phones++ }
    { prev = $2 }
    END { if (prev != sprintf("%.4f", total) || phones < 20) { print voice ": end " prev ", " phones " phones"; bad = 1 }; exit bad }' \
    "$work/a.lab" || fail "$voice: labels"
done <<'CASES'
en-us+m1 163 -
en-gb+f2 150 40
en-gb-x-rp+m3 - -
en-gb-scotland+f3 220 70
en-029+m5 130 30
CASES

printf 'phoneme 0 _\nphoneme 2205 Q9\nend 4410\n' > "$work/bad.txt"
if awk -v format=espeak -v total=0.2 -f "$here/labels.awk" "$here/espeak-phones.tsv" "$work/bad.txt" \
     > /dev/null 2>&1; then
  fail "labels.awk accepted an unmapped phone"
fi

[ "$failures" -eq 0 ] || exit 1
echo "check-espeak-label.sh: all cases pass"
