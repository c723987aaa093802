/*
 * avuKit: sound utility library for language-learning hosts.
 *
 * Load the library as "avuKit.so". Every export has C linkage and returns
 * 0 for success and 1 for failure unless its description says otherwise.
 *
 * Texts: every text argument is UTF-16 (char16_t), NUL-terminated, unless
 * the function name ends in "A" for 8-bit paths (UTF-8).
 *
 * Configuration: the library reads "avuKit.cfg" beside itself, or the
 * sections "avuKit_logger" and "avuKit_cfg" of the host's own configuration
 * file (the host executable's path with ".cfg"), and writes "avuKit.log"
 * beside itself unless configured otherwise.
 */
#ifndef AVUKIT_H
#define AVUKIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define AVU_EXPORT __attribute__((visibility("default")))
#else
#define AVU_EXPORT
#endif

#ifdef __cplusplus
}
#endif

#endif /* AVUKIT_H */
