#!/bin/bash
# Makes the held-out readings: voices, rates, pitches and sentences that
# the training corpus never has.
#
#   make-heldout.sh OUT_DIR
#
# OUT_DIR is emptied and filled with heldout.tsv (set, id, wav, kind,
# condition, voice, reference text, spoken text) and the readings (16 kHz
# mono 16-bit WAV) in wav/. A set is one held-out sentence read by one
# voice setting in one condition:
#   8 sentences (sentences-heldout.txt) x 4 settings x 2 conditions = 64,
# each of five readings: correct; replaced (a word replaced by a word of
# like length), omitted (a word left out), repeated (a word said twice),
# all from reading-errors.awk; and other (the next held-out sentence read
# instead). The clean condition is the synthesizer's output; the noisy one
# is the same reading with pink noise at 20 dB SNR (add-pink-noise.sh).
#
# Settings (espeak-ng voice+variant, words a minute, pitch):
#   v1 en-gb-scotland+m2 130 30   v2 en-029+f3 160 60
#   v3 en-us-nyc+m5      190 45   v4 en-gb-x-gbcwmd+f4 220 70
# The last sentence is the long one: read by v1 it lasts about 10 s.
# The voice column reads "espeak-ng:VOICE+VARIANT:RATE:pPITCH".
# Tools as for make-corpus.sh; the output is the same bytes on every run.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ $# -ne 1 ]; then
  echo "usage: make-heldout.sh OUT_DIR" >&2
  exit 2
fi
out=$1
source "$here/corpus-tools.sh"
corpus_find_tools

rm -rf "$out"
mkdir -p "$out/wav"
out=$(cd "$out" && pwd)
plan=$(mktemp)
trap 'rm -f "$plan" "$plan.noise"' EXIT
awk -v coverage=/dev/null -f "$here/dict-check.awk" "$AVU_CMU_DICT" "$here/sentences-heldout.txt"
if grep -qixFf "$here/sentences-heldout.txt" "$here/sentences-train.txt"; then
  echo "make-heldout.sh: a held-out sentence is in sentences-train.txt" >&2
  exit 1
fi

awk -v out="$out" -v list="$out/heldout.tsv" -v noiseJobs="$plan.noise" \
    -f "$here/reading-errors.awk" -f /dev/fd/3 "$here/sentences-train.txt" "$here/sentences-heldout.txt" \
    > "$plan" 3<<'PLAN'
BEGIN {
  OFS = "\t"
  split("en-gb-scotland+m2 en-029+f3 en-us-nyc+m5 en-gb-x-gbcwmd+f4", voice, " ")
  split("130 160 190 220", rate, " ")
  split("30 60 45 70", pitch, " ")
  split("correct replaced omitted repeated other", kind, " ")
}
# Replacement words: the training sentences' words.
FNR == NR {
  n = split(tolower($0), w, /[^a-z]+/)
  for (i = 1; i <= n; i++) errorPoolAdd(w[i])
  next
}
{ text[FNR] = $0; total = FNR }
END {
  for (i = 1; i <= total; i++) {
    for (v = 1; v <= 4; v++) {
      for (k = 1; k <= 5; k++) {
        if (kind[k] == "other") spoken = text[i % total + 1]
        else spoken = spokenText(kind[k], text[i], i * 113 + v * 53 + k * 31)
        name = sprintf("h%d-v%d", i, v)
        clean = "wav/" name "-clean-" kind[k] ".wav"
        noisy = "wav/" name "-noisy-" kind[k] ".wav"
        print "espeak", voice[v], rate[v], pitch[v], spoken, out "/" clean, "-"
        print out "/" clean "\t" out "/" noisy "\t20" > noiseJobs
        settingName = "espeak-ng:" voice[v] ":" rate[v] ":p" pitch[v]
        rows[name "-clean"] = rows[name "-clean"] name "-clean\t" name "-clean-" kind[k] "\t" clean "\t" kind[k] "\tclean\t" settingName "\t" text[i] "\t" spoken "\n"
        rows[name "-noisy"] = rows[name "-noisy"] name "-noisy\t" name "-noisy-" kind[k] "\t" noisy "\t" kind[k] "\tnoisy\t" settingName "\t" text[i] "\t" spoken "\n"
      }
      printf "%s%s", rows[name "-clean"], rows[name "-noisy"] > list
    }
  }
}
PLAN

corpus_run_jobs "$plan"
tr '\t\n' '\000\000' < "$plan.noise" | xargs -0 -n 3 -P "$(nproc)" "$here/add-pink-noise.sh"
echo "make-heldout.sh: $(cut -f1 "$out/heldout.tsv" | sort -u | wc -l) sets, $(wc -l < "$out/heldout.tsv") readings in $out"
