# The spoken text of a reading with one error, for the fitting and the
# held-out lists of make-corpus.sh and make-heldout.sh (loaded before their
# own awk program).
#
# errorPoolAdd(word): adds a word (lower case, letters only) to the pool of
#   replacement words, in the order the words are first seen, so the pool
#   does not depend on the awk's hash order.
# spokenText(kind, text, seed): the text read for kind "correct",
#   "replaced", "omitted" or "repeated". The changed word is one of the
#   words of three letters or more that are neither the first nor the last
#   word; seed picks it (and the replacement). A replacement is a pool word
#   of the same number of letters (else one letter more or less) that is
#   not a word of the sentence. A word's trailing punctuation stays where
#   the word was: it moves to the word before an omitted one and follows
#   the second copy of a repeated one.
function errorPoolAdd(word) {
  if (word == "" || word in errorPoolSeen) return
  errorPoolSeen[word] = 1
  errorPoolWord[++errorPoolCount] = word
}
function spokenCore(token) {
  sub(/[.,?!;:]+$/, "", token)
  return token
}
function spokenText(kind, text, seed,    tok, n, i, eligible, e, j, core, punct, inSentence, cand, c, len, d, out, pick) {
  if (kind == "correct") return text
  n = split(text, tok, " ")
  e = 0
  for (i = 2; i < n; i++) if (length(spokenCore(tok[i])) >= 3) eligible[++e] = i
  if (e == 0) {
    printf "reading-errors.awk: no word to change in: %s\n", text > "/dev/stderr"
    exit 1
  }
  j = eligible[1 + seed % e]
  core = spokenCore(tok[j])
  punct = substr(tok[j], length(core) + 1)
  if (kind == "replaced") {
    for (i = 1; i <= n; i++) inSentence[tolower(spokenCore(tok[i]))] = 1
    len = length(core)
    c = 0
    for (d = 0; d <= 1 && c == 0; d++)
      for (i = 1; i <= errorPoolCount; i++) {
        pick = errorPoolWord[i]
        if ((length(pick) == len - d || length(pick) == len + d) && !(pick in inSentence)) cand[++c] = pick
      }
    if (c == 0) {
      printf "reading-errors.awk: no replacement for %s\n", core > "/dev/stderr"
      exit 1
    }
    tok[j] = cand[1 + int(seed / 7) % c] punct
  } else if (kind == "omitted") {
    tok[j - 1] = tok[j - 1] punct
    tok[j] = ""
  } else if (kind == "repeated") {
    tok[j] = core " " tok[j]
  } else {
    printf "reading-errors.awk: unknown kind %s\n", kind > "/dev/stderr"
    exit 1
  }
  out = ""
  for (i = 1; i <= n; i++) if (tok[i] != "") out = out (out == "" ? "" : " ") tok[i]
  return out
}
