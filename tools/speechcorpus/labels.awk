# Phone labels of one reading from the synthesizer's phone times.
#
#   awk -v format=espeak|festival -v total=SECONDS -f labels.awk TABLE TIMES
#
# TABLE: espeak-phones.tsv or festival-phones.tsv (source name, codes).
# TIMES: for espeak, the event file of avu_espeak_label ("phoneme SAMPLE
#   NAME" at 22050 Hz; other lines are skipped); for festival, the file of
#   utt.save.segs ("END_SEC 100 NAME" per segment after a "#" line).
# total: the length of the 16 kHz file in seconds; the labels end there.
#
# Output, one line per segment: "start_sec end_sec code", seconds with four
# decimals, contiguous from 0 to total. Time before the first phone and
# every pause are code 0, and neighbouring code-0 segments are one. A name
# with two codes is split in halves; "-" adds the time to the segment
# before. A segment that rounds to no time is left out (the next one
# starts where the last written one ended). A name missing from the table
# stops the script with status 1 and the name on standard error.
BEGIN { FS = "\t"; n = 0; festivalEnd = 0 }
FNR == NR {
  if ($0 ~ /^#/ || NF < 2) next
  codes[$1] = $2
  next
}
FNR == 1 { FS = " "; $0 = $0 }
format == "espeak" && $1 == "phoneme" { add($2 / 22050.0, $3); next }
format == "festival" && NF == 3 && $1 !~ /^#/ { add(festivalEnd, $3); festivalEnd = $1 + 0; next }
function add(startSec, name) {
  if (!(name in codes)) {
    printf "labels.awk: %s: no code for phone \"%s\"\n", FILENAME, name > "/dev/stderr"
    failed = 1
    exit 1
  }
  n++
  phoneStart[n] = startSec
  phoneCodes[n] = codes[name]
}
function clamp(t) { return t < 0 ? 0 : (t > total ? total : t) }
function push(s, e, code) {
  if (m > 0 && code == "0" && segCode[m] == "0") { segEnd[m] = e; return }
  m++
  segStart[m] = s; segEnd[m] = e; segCode[m] = code
}
END {
  if (failed) exit 1
  m = 0
  if (n == 0 || phoneStart[1] > 0) push(0, n == 0 ? total : clamp(phoneStart[1]), "0")
  for (i = 1; i <= n; i++) {
    s = clamp(phoneStart[i])
    e = i < n ? clamp(phoneStart[i + 1]) : total
    if (e < s) e = s
    c = phoneCodes[i]
    if (c == "-") {
      if (m > 0) segEnd[m] = e; else push(s, e, "0")
    } else if (split(c, two, " ") == 2) {
      mid = (s + e) / 2
      push(s, mid, two[1]); push(mid, e, two[2])
    } else {
      push(s, e, c)
    }
  }
  # Rounded output: each start is the previous written end.
  last = sprintf("%.4f", 0)
  lastCode = ""
  totalText = sprintf("%.4f", total)
  for (k = 1; k <= m; k++) {
    endText = k == m ? totalText : sprintf("%.4f", segEnd[k])
    if (endText + 0 <= last + 0) continue
    if (segCode[k] == "0" && lastCode == "0") {
      # Two pauses joined after a dropped segment between them.
      lines[w] = lineStart[w] " " endText " 0"
    } else {
      w++
      lineStart[w] = last
      lines[w] = last " " endText " " segCode[k]
    }
    last = endText
    lastCode = segCode[k]
  }
  # The last segments may all round to nothing; the file must still end at total.
  if (w > 0 && last != totalText) {
    split(lines[w], f, " ")
    lines[w] = f[1] " " totalText " " f[3]
  }
  for (k = 1; k <= w; k++) print lines[k]
}
