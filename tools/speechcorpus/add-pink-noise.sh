#!/bin/sh
# Adds pink noise to a reading at a given signal-to-noise ratio.
#
#   add-pink-noise.sh IN.wav OUT.wav SNR_DB
#
# The signal level is the RMS amplitude of the whole reading as sox's stat
# effect measures it. The noise is sox's pinknoise (with -R, the same noise
# on every run) of the reading's length at the level that makes the ratio
# of the two RMS amplitudes SNR_DB; the two are mixed at unit gain. The
# script measures the ratio of the result back (the mix minus the reading)
# and fails when it is more than 0.1 dB off.
set -eu
export LC_ALL=C
in=$1 out=$2 snr=$3
base=${out%.wav}

rms_of() { sox "$@" -n stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }'; }

samples=$(soxi -s "$in")
signal=$(rms_of "$in")
# The null input runs at 16 kHz (-r before -n), so the noise is made at
# the reading's rate, its length counted in the reading's samples.
sox -R -D -r 16000 -n -b 16 -c 1 "$base.unit.wav" synth "${samples}s" pinknoise
unit=$(rms_of "$base.unit.wav")
vol=$(awk -v s="$signal" -v u="$unit" -v snr="$snr" 'BEGIN { printf "%.6f", s / u * 10 ^ (-snr / 20) }')
sox -R -D -r 16000 -n -b 16 -c 1 "$base.noise.wav" synth "${samples}s" pinknoise vol "$vol"
sox -R -D -m -v 1 "$in" -v 1 "$base.noise.wav" "$out"
noise=$(rms_of -m -v 1 "$out" -v -1 "$in")
rm -f "$base.unit.wav" "$base.noise.wav"
awk -v s="$signal" -v n="$noise" -v snr="$snr" -v f="$out" 'BEGIN {
  got = 20 * log(s / n) / log(10)
  if (got < snr - 0.1 || got > snr + 0.1) { printf "add-pink-noise.sh: %s: %.2f dB, not %s\n", f, got, snr > "/dev/stderr"; exit 1 }
}'
