/* medsettle: hospital-side settlement library of the medical-insurance scheme.
 *
 * The caller (the hospital information system) drives everything on one
 * thread: connect_server, then per patient ic_read, in_jzxx, in_jzmx (after
 * get_ypzfbl / get_zlzfbl), mz_compute or zy_compute, ic_write, commit_hos;
 * a refund is ic_read then mz_ty; disconnect_server at the end.
 *
 * Texts are zero-terminated 8-bit CP936 in areas the caller owns; output
 * areas have no size parameter (see each export for the room it needs).
 * Every export returns one of the statuses below; other negative values are
 * a card-reader result passed back unchanged. No exception leaves the
 * library: an internal failure is -200 with a message.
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

/* ---- statuses ---- */

#define MEDSETTLE_OK 1              /* done */
#define MEDSETTLE_REFUSED (-1)      /* refused: not connected, not the card read last, bad argument */
#define MEDSETTLE_EDB (-200)        /* database error (its text is shown), or an internal failure */
#define MEDSETTLE_ECODE (-300)      /* a row's authentication code does not verify or cannot be made */
#define MEDSETTLE_ENOTFOUND (-400)  /* configuration or data missing, or a visit already settled */
#define MEDSETTLE_EBLACKLIST (-500) /* the card is blacklisted */
#define MEDSETTLE_ACCOUNT_LOST 101  /* ic_read: the card-data server reports the account lost */

/* A short CP936 text in the operator's language for any status an export
 * returns, card-reader results included (-5: "读卡器错误 -5"); never NULL.
 * The text of a status without a fixed one stays valid until the next call. */
MEDSETTLE_API const char *medsettle_status_text(int status);

/* ---- connection and transactions ---- */

/* Reads hospital.ini (current directory, section database1), connects with
 * the cached password, begins a transaction and reads the pooled-fund ceiling
 * and the working year.
 *   1    connected, a transaction open
 *   -400 hospital.ini missing or unreadable, its DSN empty (or absent without
 *        a data source "0"), or a port list the driver would cut
 *   -1   the login was cancelled (not connected), or connected but a start-up
 *        parameter row is missing (tbl_qfbzcs, tbl_ndcs): that connection
 *        stays open with its transaction begun until the next connect_server
 *        or disconnect_server
 *   -200 the driver refused the connection or a start-up query (its text is
 *        shown), or the SQLite file cannot be written by this account */
MEDSETTLE_API int32_t connect_server(void);
/* 1: commit, 0: roll back; the next transaction begins at once.
 *   1    done
 *   -1   a flag other than 0 and 1 (nothing happens); not connected
 *   -200 flag 1: nothing was committed (the driver refused: rolled back; the
 *        connection was lost with the work; a visit of this unit was lost
 *        with an earlier connection and not registered again) */
MEDSETTLE_API int32_t commit_hos(int32_t flag);
/* Rolls back and closes.
 *   1    always (a failure inside is only shown) */
MEDSETTLE_API int32_t disconnect_server(void);

/* ---- card ---- */

/* Reads the insured person's card (ten outputs of at least 65 bytes each:
 * bxh, xm, sfzh, jgbm, xb, csny, dwmc, ryxz, cbxz, grzhje), brings the
 * person's row up to date and remembers the card as the last card read.
 *   1    read and committed (com=0: only bxh, the dummy number, is written)
 *   101  the card-data server reports the account lost or missing
 *   -1   a card of an earlier period held by the card-data server, load 0;
 *        not connected
 *   -300 the annual row's code does not verify
 *   -400 no hospital code, card layout or annual row
 *   -500 blacklisted
 *   -200 a database error
 *   other negative values: the reader's own result */
MEDSETTLE_API int32_t ic_read(char *bxh, char *xm, char *sfzh, char *jgbm, char *xb, char *csny,
                              char *dwmc, char *ryxz, char *cbxz, char *grzhje);
/* Pays the card share of a settled visit and writes the new totals to the
 * card (jzbj "10" outpatient, otherwise inpatient).
 *   1    card paid and written, committed (also the completion of an earlier,
 *        interrupted call: the card is not paid again)
 *   -1   bad settlement time or amount, no pending settlement, a card text
 *        too long, the write's journal cannot be written, an earlier
 *        interrupted write that cannot be decided or another card in the
 *        reader (card untouched); not connected
 *   -300 no code can be made (deskey)
 *   -400 visit or person not found
 *   -500 blacklisted
 *   -200 a database error
 *   other negative values: the reader's result of Purchase or the read-back */
MEDSETTLE_API int32_t ic_write(const char *record_head1, const char *record_head2, const char *jzh,
                               const char *bxh, const char *pay_amount, const char *record_amount,
                               const char *jzrq2, const char *jzbj);

/* ---- visits and catalogue ---- */

/* Registers a visit (uncommitted): every amount 0, the placeholder code.
 *   1    inserted
 *   -1   not connected
 *   -200 the database refused (e.g. the visit is registered) */
MEDSETTLE_API int32_t in_jzxx(const char *jzbj, const char *jzh, const char *jzrq1, const char *jgbm,
                              const char *scbm, const char *ks, const char *ch, const char *tsbzdm,
                              const char *czy);
/* Stores one billed item of a registered visit (uncommitted) with its
 * amount, self-pay amount and code.
 *   1    inserted
 *   -1   not connected
 *   -300 no code can be made (deskey)
 *   -400 visit not registered under jzh and jzbj
 *   -200 a database error, or an amount the database cannot hold */
MEDSETTLE_API int32_t in_jzmx(const char *jzbj, int32_t xh, const char *jzh, const char *yzrq,
                              const char *xmdm, const char *xmmc, const char *gg, const char *dwmc,
                              const char *dj, const char *ckdj, const char *sl, const char *zfbl,
                              const char *ysxm, const char *czy, int32_t fpgb);
/* Self-pay ratio, price, drug type and flag of a drug for a person
 * (outputs zfbl, dj, zyffbz: at least 32 bytes each).
 *   1    answered
 *   -1   not connected
 *   -300 a row's code does not verify (only yplx written)
 *   -400 no catalogue row for the person's category
 *   -200 a database error */
MEDSETTLE_API int32_t get_ypzfbl(const char *ryxz, const char *cbxz, const char *ypdm, char *zfbl,
                                 char *dj, int32_t *yplx, char *zyffbz);
/* Self-pay ratio, price and invoice category of a treatment item (outputs
 * zfbl, dj: at least 32 bytes each; cbxz is not read).
 *   1, -1, -300, -400, -200 as get_ypzfbl, with fpgbh in place of yplx */
MEDSETTLE_API int32_t get_zlzfbl(const char *ryxz, const char *cbxz, const char *zldm, char *zfbl,
                                 char *dj, int32_t *fpgbh);

/* ---- settlement ---- */

/* Settles an outpatient visit between card and cash (outputs of at least
 * 32 bytes each) and leaves a pending card-exchange row for ic_write.
 *   1    settled and committed
 *   -1   not the last card read; not connected
 *   -400 visit, items or person not found
 *   -500 blacklisted
 *   -200 a database error (rolled back, the caller's pending work with it) */
MEDSETTLE_API int32_t mz_compute(const char *yydm, const char *jzh, const char *bxh, const char *grzhje,
                                 char *zfje, char *kfje, char *xjje, char *tcje, char *jzje,
                                 char *dbjz, char *gwybz, char *tzbz);
/* Settles an inpatient stay (outputs of at least 32 bytes each).
 *   1    settled and committed
 *   -1   not the last card read, or no major-illness relief where one is
 *        needed; not connected
 *   -300 a parameter row's code does not verify
 *   -400 visit, items, person or a parameter row missing, or the stay
 *        settled already
 *   -500 blacklisted
 *   -200 a database error (rolled back, the caller's pending work with it) */
MEDSETTLE_API int32_t zy_compute(const char *yydm, const char *jzh, const char *bxh, const char *jsrq,
                                 const char *grzhje, char *zfje, char *kfje, char *xjje, char *tcje,
                                 char *jzje, char *dbjz, char *gwybz, char *qfbz, char *tczgxe,
                                 char *tzbz, char *qfzf, char *fdzf);
/* Reverses a settled outpatient visit on the card and in the database.
 *   1    reversed, card credited, committed (also the completion of an
 *        earlier, interrupted call: the card is not credited again)
 *   -1   not the last card read, no reader (com=0), the write's journal
 *        cannot be written, an amount too long for the card-data server or
 *        the card, an earlier interrupted refund that cannot be decided or
 *        another card in the reader; not connected
 *   -400 already refunded, visit or person not found
 *   -200 a database error (rolled back)
 *   other negative values: the reader's result of Down or Mod */
MEDSETTLE_API int32_t mz_ty(const char *yydm, const char *reserve, const char *bxh, const char *jzh,
                            const char *tfje, const char *kfje);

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

/* The library's version, "MAJOR.MINOR.PATCH" (the soname carries MAJOR). */
MEDSETTLE_API const char *medsettle_version(void);

#ifdef __cplusplus
}
#endif

#endif
