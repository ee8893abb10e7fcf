/* comm: the card-reader library medsettle binds at load time.
 *
 * This is the ABI a vendor's reader library must offer (the project ships an
 * emulator with it). Every call gets the reader port first and the time-out
 * (15 seconds) last, and returns a negative value on failure. Texts are 8-bit
 * CP936, zero-terminated, in areas the caller owns; the sizes below are the
 * sizes medsettle passes, and the library never writes past them.
 *
 * The emulator's results (docs/emulator.md): 0 done; 101 (Down) account lost
 * or unknown; -1 no card; -2 bad argument; -3 insufficient balance; -4 the
 * text is for another card; -5 I/O error; -6 no reader on the port (com <= 0);
 * -7 the card file is not a valid card. A failed call leaves the card as it
 * was.
 */
#ifndef COMM_H
#define COMM_H

#include <stdint.h>

#if defined(_WIN32)
#  define COMM_API __declspec(dllexport)
#else
#  define COMM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* status: 4 bytes; card_no: 20 bytes; card_data: 328 bytes. */
COMM_API int32_t GetNew(int32_t com, char *status, char *card_no, char *card_data,
                        int32_t timeout);

/* Card-data server request. code 0: carry-over (result4: amount in fen),
 * 1: balance (result2: balance in fen; 101 = account lost or missing),
 * 3: refund request. Results: 12, 12, 12, 12 and 16 bytes. */
COMM_API int32_t Down(int32_t com, const char *request, const char *server_ip,
                      int32_t port, int32_t code, char *status, char *result1,
                      char *result2, char *result3, char *result4, char *result5,
                      int32_t timeout);

/* Resets the card's annual totals: request is card number, year-month and
 * "00000000". */
COMM_API int32_t EraseInfo(int32_t com, const char *request, char *status,
                           int32_t timeout);

/* Debits amount (fen, "%08.0f") and writes the totals of the card-record text
 * (heads, card number, totals, settlement time) into the card.
 * Results: 12, 12 and 16 bytes. */
COMM_API int32_t Purchase(int32_t com, const char *record, const char *amount,
                          char *result1, char *result2, char *result3,
                          int32_t timeout);

/* Refund update: card number and five amounts in fen ("%08.0f" each). */
COMM_API int32_t Mod(int32_t com, const char *update, char *status, int32_t timeout);

#ifdef __cplusplus
}
#endif

#endif
