#!/bin/sh
# Renders one reading of the corpus: a 16 kHz mono 16-bit WAV and, when a
# label path is given, its phone labels (labels.awk).
#
#   render-reading.sh SYNTH VOICE RATE PITCH TEXT WAV LABELS
#
# SYNTH   espeak (libespeak-ng through avu_espeak_label, whose path is in
#         AVU_ESPEAK_LABEL) or festival (cmu_us_slt_arctic_hts).
# VOICE   espeak-ng voice and variant, e.g. en-us+m1 (ignored for festival).
# RATE    words a minute, or - for the voice's own (espeak only).
# PITCH   0-100, or - for the voice's own (espeak only).
# TEXT    the words read.
# WAV     output file; LABELS output file or - for none.
#
# The make-corpus.sh and make-heldout.sh scripts run it in parallel; every
# file it writes is named after WAV, so parallel readings never share a file.
# sox runs with -R (repeatable) and -D (no dither), so a reading is the same
# bytes on every run.
set -eu
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
synth=$1 voice=$2 rate=$3 pitch=$4 text=$5 wav=$6 labels=$7
base=${wav%.wav}

case "$synth" in
  espeak)
    set -- --voice "$voice" --text "$text" --raw "$base.raw" --events "$base.events"
    [ "$rate" = - ] || set -- "$@" --rate "$rate"
    [ "$pitch" = - ] || set -- "$@" --pitch "$pitch"
    "${AVU_ESPEAK_LABEL:?set AVU_ESPEAK_LABEL to the avu_espeak_label program}" "$@"
    # espeak-ng's loudest readings reach full scale, where the resampler's
    # overshoot would clip: 2 dB down first.
    sox -R -D -t raw -r 22050 -e signed-integer -b 16 -c 1 -L "$base.raw" -r 16000 -b 16 -c 1 "$wav" \
      gain -2 rate 16000
    times=$base.events table=$here/espeak-phones.tsv format=espeak
    ;;
  festival)
    # The text goes into a scheme string: only letters, spaces and plain
    # punctuation may reach it.
    case "$text" in
      *[!A-Za-z\ .,?!\;:-]*) echo "render-reading.sh: text not plain: $text" >&2; exit 1 ;;
    esac
    festival --batch "$here/festival-say.scm" \
      "(avu_corpus_say \"$text\" \"$base.32k.wav\" \"$base.segs\")" >/dev/null 2>&1 ||
      { echo "render-reading.sh: festival failed on: $text" >&2; exit 1; }
    sox -R -D "$base.32k.wav" -r 16000 -b 16 -c 1 "$wav"
    times=$base.segs table=$here/festival-phones.tsv format=festival
    ;;
  *) echo "render-reading.sh: unknown synthesizer $synth" >&2; exit 1 ;;
esac

if [ "$labels" != - ]; then
  total=$(soxi -D "$wav")
  awk -v format="$format" -v total="$total" -f "$here/labels.awk" "$table" "$times" > "$labels.tmp"
  mv "$labels.tmp" "$labels"
fi
rm -f "$base.raw" "$base.events" "$base.32k.wav" "$base.segs"
