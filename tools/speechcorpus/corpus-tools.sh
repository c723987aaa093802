# Shell functions of make-corpus.sh and make-heldout.sh (sourced).

# Sets AVU_ESPEAK_LABEL and AVU_CMU_DICT and checks sox, soxi and festival.
# avu_espeak_label: the variable, else PATH, else the newest build tree of
# this repository that has it.
corpus_find_tools() {
  local tool
  for tool in sox soxi festival awk xargs; do
    command -v "$tool" >/dev/null || { echo "corpus: $tool is not installed" >&2; exit 1; }
  done
  if [ -z "${AVU_ESPEAK_LABEL:-}" ]; then
    AVU_ESPEAK_LABEL=$(command -v avu_espeak_label || true)
  fi
  if [ -z "$AVU_ESPEAK_LABEL" ]; then
    AVU_ESPEAK_LABEL=$(ls -t "$root"/build*/bin/avu_espeak_label 2>/dev/null | head -n 1 || true)
  fi
  if [ -z "$AVU_ESPEAK_LABEL" ] || [ ! -x "$AVU_ESPEAK_LABEL" ]; then
    echo "corpus: build avu_espeak_label (libespeak-ng-dev) or set AVU_ESPEAK_LABEL" >&2
    exit 1
  fi
  export AVU_ESPEAK_LABEL
  AVU_CMU_DICT=${AVU_CMU_DICT:-$root/.deps/festlex-cmu/usr/share/festival/dicts/cmu/cmudict-0.4.out}
  [ -f "$AVU_CMU_DICT" ] || { echo "corpus: no CMU dictionary at $AVU_CMU_DICT" >&2; exit 1; }
}

# Runs the job lines of a plan (7 tab-separated fields each) through
# render-reading.sh, one reading a job, on all cores.
corpus_run_jobs() {
  tr '\t\n' '\000\000' < "$1" | xargs -0 -n 7 -P "$(nproc)" "$here/render-reading.sh"
}

# Noise files for the silence model: white, pink and brown noise at three
# low levels (peak amplitude 0.002, 0.006, 0.02 of full scale), 2, 2.5 and
# 3 s, 16 kHz mono 16-bit; -R makes the same noise on every run. The null
# input takes the rate (-r before -n), so the noise is made at 16 kHz, not
# made at sox's default rate and resampled.
corpus_make_noise() {
  local colour i vol dur
  for colour in white pink brown; do
    i=0
    for vol in 0.002 0.006 0.02; do
      i=$((i + 1))
      dur=$(echo "$i" | awk '{print 1.5 + 0.5 * $1}')
      sox -R -D -r 16000 -n -b 16 -c 1 "$1/$colour-$i.wav" synth "$dur" "${colour}noise" vol "$vol"
    done
  done
}
