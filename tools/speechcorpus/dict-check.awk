# Checks that every word of the sentence files is in the CMU dictionary and
# counts the phones of the sentences by the phone codes of the labels.
#
#   awk -v coverage=FILE -f dict-check.awk CMUDICT SENTENCES...
#
# A word is looked up in lower case; its first pronunciation counts (the
# one the front-end's dictionary keeps). The count of all 48 codes goes to
# FILE, one line "code name count" in code order; codes of phones the
# dictionary has no word with (ar dr dz ir oo tr ts ur) count 0. A missing
# word is reported on standard error with its file and line, and the
# status is 1.
BEGIN {
  split("aa ae ah ao ar aw ax ay b ch d dh dr dz eh er ey f g hh ih ir iy jh k l m n ng oo ow oy p r s sh t th tr ts uh ur uw v w y z zh", phoneName, " ")
}
FNR == NR {
  if ($0 !~ /^\("/) next
  word = $1
  gsub(/^\("|"$/, "", word)
  if (word in pron) next
  p = $0
  sub(/^\("[^"]*" [^ ]* /, "", p)
  gsub(/[()]/, " ", p)
  gsub(/ [0-9]+ /, " ", p)
  gsub(/ [0-9]+ /, " ", p)
  pron[word] = p
  next
}
{
  n = split(tolower($0), w, /[^a-z]+/)
  for (i = 1; i <= n; i++) {
    if (w[i] == "") continue
    if (!(w[i] in pron)) {
      printf "%s:%d: \"%s\" is not in the dictionary\n", FILENAME, FNR, w[i] > "/dev/stderr"
      missing = 1
      continue
    }
    m = split(pron[w[i]], ph, " ")
    for (k = 1; k <= m; k++) count[ph[k]]++
  }
}
END {
  for (k = 1; k <= 48; k++) printf "%d %s %d\n", k + 1, phoneName[k], count[phoneName[k]] + 0 > coverage
  exit missing
}
