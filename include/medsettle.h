/* medsettle: hospital-side settlement library of the medical-insurance scheme.
 *
 * The caller (the hospital information system) drives everything on one
 * thread: connect_server, then per patient ic_read, in_jzxx, in_jzmx (after
 * get_ypzfbl / get_zlzfbl), mz_compute or zy_compute, ic_write, commit_hos;
 * a refund is ic_read then mz_ty; disconnect_server at the end.
 *
 * Texts are zero-terminated 8-bit CP936 in areas the caller owns; output
 * areas have no size parameter (see each export for the room it needs).
 * Status values: 1 success; -1 refusal; -200 database error; -300 an
 * authentication code that does not verify or cannot be made; -400 missing
 * configuration or data; -500 blacklisted card; other negative values are a
 * card-reader result passed back unchanged; ic_read returns 101 when the
 * card-data server reports the account lost or missing.
 * An export called while no connection is open returns -1 and does nothing.
 */
#ifndef MEDSETTLE_H
#define MEDSETTLE_H

#include <stdint.h>

#if defined(_WIN32)
#  define MEDSETTLE_API __declspec(dllexport)
#else
#  define MEDSETTLE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- connection and transactions ---- */

/* Reads hospital.ini (current directory, section database1), connects with
 * the cached password, begins a transaction and reads the pooled-fund ceiling
 * and the working year. 1 connected; -400 hospital.ini missing; -1 not
 * connected (login cancelled) or a start-up parameter missing; -200 the
 * driver refused the connection or a start-up query (its text is shown). */
MEDSETTLE_API int32_t connect_server(void);
/* 1: commit, 0: roll back; the next transaction begins at once. Any other
 * flag: -1, nothing happens. */
MEDSETTLE_API int32_t commit_hos(int32_t flag);
/* Rolls back and closes; always 1. */
MEDSETTLE_API int32_t disconnect_server(void);

/* ---- extension interface ---- */

/* Operator messages (text and caption "medsettle", CP936). The export goes on
 * when the handler returns. NULL restores the default, which writes
 * "medsettle: TEXT" to standard error in the locale's encoding. */
typedef void (*medsettle_message_fn)(const char *text, const char *caption, void *user);
MEDSETTLE_API void medsettle_set_message_handler(medsettle_message_fn fn, void *user);

/* Asked once for the database password when the cached one is empty or
 * refused: write it (at most size-1 bytes) and return 1, or return 0 to
 * cancel the login (connect_server then returns -1). NULL: no one is asked. */
typedef int (*medsettle_login_fn)(const char *dsn, const char *uid, char *password, int size,
                                  void *user);
MEDSETTLE_API void medsettle_set_login_handler(medsettle_login_fn fn, void *user);

/* The last operator message the library formatted (CP936); "" if none. */
MEDSETTLE_API const char *medsettle_last_message(void);

#ifdef __cplusplus
}
#endif

#endif
