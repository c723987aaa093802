;; Reads one sentence with festival's HTS voice cmu_us_slt_arctic_hts and
;; writes the samples (RIFF WAV at the voice's 32 kHz) and the segment
;; times (utt.save.segs: one line "END_SEC 100 NAME" per segment, radio
;; phone names, pau for pauses).
;;
;;   festival --batch festival-say.scm '(avu_corpus_say "TEXT" "OUT.wav" "OUT.segs")'
;;
;; The voice is selected once when the file is loaded; the synthesis has
;; no random part, so a sentence always gives the same bytes.
(voice_cmu_us_slt_arctic_hts)

(define (avu_corpus_say text wavfile segsfile)
  (let ((utt (SynthText text)))
    (utt.save.wave utt wavfile 'riff)
    (utt.save.segs utt segsfile)
    t))
