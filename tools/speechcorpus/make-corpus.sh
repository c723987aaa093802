#!/bin/bash
# Makes the training corpus of the acoustic trainer.
#
#   make-corpus.sh OUT_DIR [SENTENCE_COUNT]
#
# OUT_DIR is emptied and filled with:
#   train.tsv   id, wav, labels, voice, text: four labelled readings of
#               every training sentence (the first SENTENCE_COUNT of
#               sentences-train.txt, default all): three synthesized and a
#               copy of the first with pink noise;
#   fit.tsv     id, wav, kind, voice, reference text, spoken text: readings
#               of the fitting sentences (about two in five) by their two
#               training voices, correct and with one error each (replaced,
#               omitted, repeated word) or another training sentence read
#               instead ("other"); no labels;
#   wav/ lab/ fit/  the readings (16 kHz mono 16-bit WAV) and labels;
#   noise/      sox noise for the silence model (white, pink and brown at
#               three low levels, 2-3 s);
#   phone-coverage.txt  phones of the sentences by code (dict-check.awk).
#
# Voices: the first reading of sentence i is espeak-ng, cycling through
# en-us, en-gb, en-gb-x-rp with the variants m1, m3, f1, f2 (all 12 every
# 12 sentences) at 140-200 words a minute; the second is festival's
# cmu_us_slt_arctic_hts for odd i and another espeak-ng setting (another
# voice and variant, another rate) for even i; the third another espeak-ng
# setting again. Every espeak-ng reading has its own pitch, 30-70, so
# that the models see voices higher and lower than the voices' own. The
# fourth reading ("n") is the first with pink noise at 15, 20, 25 or
# 30 dB SNR (add-pink-noise.sh), sharing its labels. The voice column
# reads "espeak-ng:VOICE+VARIANT:RATE:pPITCH",
# "festival:cmu_us_slt_arctic_hts", or either followed by ":snrN".
#
# Needs: sox/soxi, festival with the voice, and avu_espeak_label (the
# AVU_ESPEAK_LABEL variable, else found on PATH or in a build tree of this
# repository). The CMU dictionary is AVU_CMU_DICT, by default the fetched
# one under .deps. The readings are made in parallel (xargs -P, one job per
# reading), and every file depends on its own inputs only, so the corpus is
# the same bytes whatever the scheduling and on every run.
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: make-corpus.sh OUT_DIR [SENTENCE_COUNT]" >&2
  exit 2
fi
out=$1
count=${2:-0}
case "$count" in
  '' | *[!0-9]*) echo "make-corpus.sh: SENTENCE_COUNT must be a number" >&2; exit 2 ;;
esac
source "$here/corpus-tools.sh"
corpus_find_tools

sentences=$(mktemp)
trap 'rm -f "$sentences" "$sentences.jobs" "$sentences.noisy"' EXIT
if [ "$count" -gt 0 ]; then
  head -n "$count" "$here/sentences-train.txt" > "$sentences"
else
  cp "$here/sentences-train.txt" "$sentences"
fi

rm -rf "$out"
mkdir -p "$out/wav" "$out/lab" "$out/fit" "$out/noise"
out=$(cd "$out" && pwd)
awk -v coverage="$out/phone-coverage.txt" -f "$here/dict-check.awk" "$AVU_CMU_DICT" "$sentences"

# The plan: one job line per reading (synth, voice, rate, pitch, text, wav,
# labels; tab-separated) and the two lists.
awk -v out="$out" -v trainList="$out/train.tsv" -v fitList="$out/fit.tsv" -v noisyList="$sentences.noisy" \
    -f "$here/reading-errors.awk" -f /dev/fd/3 "$here/sentences-train.txt" "$sentences" \
    > "$sentences.jobs" 3<<'PLAN'
BEGIN {
  OFS = "\t"
  split("en-us en-gb en-gb-x-rp", voice, " ")
  split("m1 m3 f1 f2", variant, " ")
  split("replaced omitted repeated", errorKind, " ")
}
# The whole training list feeds the replacement pool, so a small corpus
# changes the same words as the whole one.
FNR == NR {
  n = split(tolower($0), w, /[^a-z]+/)
  for (i = 1; i <= n; i++) errorPoolAdd(w[i])
  next
}
{ text[FNR] = $0; total = FNR }
function espeakSetting(k, rate, pitch) { return voice[k % 3 + 1] "+" variant[int(k / 3) % 4 + 1] "\t" rate "\t" pitch }
END {
  for (i = 1; i <= total; i++) {
    id = sprintf("t%04d", i)
    k = (i - 1) % 12
    setting[i, 1] = espeakSetting(k, 140 + (i * 23) % 61, 30 + (i * 37) % 41)
    # Odd sentences: festival; even ones: a voice and variant other than
    # the first reading's ((k + 7) mod 12 changes the voice).
    setting[i, 2] = i % 2 == 1 ? "festival" : espeakSetting((k + 7) % 12, 140 + (i * 41 + 19) % 61, 30 + (i * 53 + 11) % 41)
    # The third: a voice and variant other than the first's ((k + 4) mod
    # 12 changes the voice).
    setting[i, 3] = espeakSetting((k + 4) % 12, 140 + (i * 17 + 7) % 61, 30 + (i * 29 + 23) % 41)
    for (s = 1; s <= 3; s++) {
      rid = id substr("abc", s, 1)
      job(setting[i, s], text[i], "wav/" rid ".wav", "lab/" rid ".lab")
      print rid, "wav/" rid ".wav", "lab/" rid ".lab", voiceName(setting[i, s]), text[i] > trainList
    }
    snr = 15 + 5 * (i % 4)
    print id "a", id "n", snr > noisyList
    print id "n", "wav/" id "n.wav", "lab/" id "n.lab", voiceName(setting[i, 1]) ":snr" snr, text[i] > trainList
  }
  # Fitting readings: sentences 1, 3, 6, 8, 11, ... (i mod 5 is 1 or 3).
  for (i = 1; i <= total; i++) {
    if (i % 5 != 1 && i % 5 != 3) continue
    for (s = 1; s <= 2; s++) {
      rid = sprintf("t%04d", i) (s == 1 ? "a" : "b")
      print "f" substr(rid, 2) "-correct", "wav/" rid ".wav", "correct", voiceName(setting[i, s]), text[i], text[i] > fitList
      for (e = 1; e <= 3; e++) {
        spoken = spokenText(errorKind[e], text[i], i * 131 + s * 71 + e * 29)
        fid = "f" substr(rid, 2) "-" errorKind[e]
        job(setting[i, s], spoken, "fit/" fid ".wav", "-")
        print fid, "fit/" fid ".wav", errorKind[e], voiceName(setting[i, s]), text[i], spoken > fitList
      }
      other = (i - 1 + 17 + 6 * s) % total + 1
      fid = "f" substr(rid, 2) "-other"
      job(setting[i, s], text[other], "fit/" fid ".wav", "-")
      print fid, "fit/" fid ".wav", "other", voiceName(setting[i, s]), text[i], text[other] > fitList
    }
  }
}
function voiceName(set,    f) {
  if (set == "festival") return "festival:cmu_us_slt_arctic_hts"
  split(set, f, "\t")
  return "espeak-ng:" f[1] ":" f[2] ":p" f[3]
}
function job(set, spoken, wav, lab,    f) {
  if (set == "festival") { print "festival", "-", "-", "-", spoken, out "/" wav, lab == "-" ? "-" : out "/" lab; return }
  split(set, f, "\t")
  print "espeak", f[1], f[2], f[3], spoken, out "/" wav, lab == "-" ? "-" : out "/" lab
}
PLAN

corpus_run_jobs "$sentences.jobs"
# The noisy copies (source id, copy id, SNR in dB) once their sources exist.
awk -v OFS='\t' -v out="$out" '{ print out "/wav/" $1 ".wav", out "/wav/" $2 ".wav", $3 }' "$sentences.noisy" |
  tr '\t\n' '\000\000' | xargs -0 -n 3 -P "$(nproc)" "$here/add-pink-noise.sh"
while IFS=$'\t' read -r from to snr; do
  cp "$out/lab/$from.lab" "$out/lab/$to.lab"
done < "$sentences.noisy"
corpus_make_noise "$out/noise"
echo "make-corpus.sh: $(wc -l < "$out/train.tsv") training readings, $(wc -l < "$out/fit.tsv") fitting readings in $out"
