/* An outpatient visit through libmedsettle, as a hospital information system
 * calls it at the counter.
 *
 * Run it in the directory that holds hospital.ini (the library reads it from
 * the current directory), with the patient's card in the reader:
 *
 *   cc -o outpatient outpatient.c $(pkg-config --cflags --libs medsettle)
 *   cd /path/to/counter && ./outpatient [JZH]
 *
 * JZH is the visit number (default: MZ and the time to the microsecond). The items are
 * three of the demo catalogue; a real caller takes them from its own order
 * entry. Exit status 0 when the visit is settled and written to the card.
 */
#include <errno.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <medsettle.h>

/* The library's texts are CP936 (GBK); the terminal reads the locale's
 * encoding, taken as UTF-8 when the locale says no more than ASCII. */
static const char *terminal_codeset(void) {
  const char *c = nl_langinfo(CODESET);
  return (!c || !*c || !strcmp(c, "ANSI_X3.4-1968")) ? "UTF-8" : c;
}

/* Writes a CP936 text to f in the terminal's encoding; a byte that does not
 * convert is shown as '?'. */
static void put_cp936(FILE *f, const char *text) {
  iconv_t cd = iconv_open(terminal_codeset(), "CP936");
  if (cd == (iconv_t)-1) {
    fputs(text, f);
    return;
  }
  char *in = (char *)text;
  size_t left = strlen(text);
  while (left > 0) {
    char buf[256], *out = buf;
    size_t room = sizeof buf;
    size_t r = iconv(cd, &in, &left, &out, &room);
    fwrite(buf, 1, (size_t)(out - buf), f);
    if (r == (size_t)-1 && errno != E2BIG) {
      fputc('?', f);
      ++in;
      --left;
      iconv(cd, NULL, NULL, NULL, NULL);
    }
  }
  iconv_close(cd);
}

/* The library's operator messages; a desktop caller shows a box. */
static void show_message(const char *text, const char *caption, void *user) {
  (void)user;
  fprintf(stderr, "[%s] ", caption);
  put_cp936(stderr, text);
  fputc('\n', stderr);
}

static int check(const char *what, int rc) {
  printf("%-24s %d\n", what, rc);
  if (rc != 1) {
    const char *last = medsettle_last_message();
    fprintf(stderr, "outpatient: %s failed with %d%s", what, rc, *last ? ": " : "");
    put_cp936(stderr, last);
    fputc('\n', stderr);
  }
  return rc == 1;
}

struct item {
  int drug; /* 1 drug (get_ypzfbl), 0 treatment (get_zlzfbl) */
  const char *code;
  const char *qty;
};

static const struct item kItems[] = {
    {1, "Y0001", "2"},
    {1, "Y0002", "1"},
    {0, "Z0001", "1"},
};

/* Everything after connect_server; the caller disconnects whatever happens. */
static int visit(const char *jzh, const char *now) {
  /* ic_read: ten outputs of at least 65 bytes. */
  char bxh[65], xm[65], sfzh[65], jgbm[65], xb[65], csny[65], dwmc[65], ryxz[65], cbxz[65],
      grzhje[65];
  if (!check("ic_read", ic_read(bxh, xm, sfzh, jgbm, xb, csny, dwmc, ryxz, cbxz, grzhje)))
    return 0;
  printf("card: insurance number %s, person category %s, flags %s, balance %s\n", bxh, ryxz, cbxz,
         grzhje);

  /* "10": outpatient. The department and operator are the caller's own texts. */
  if (!check("in_jzxx", in_jzxx("10", jzh, now, jgbm, bxh, "", "", "", "counter1"))) return 0;

  int32_t xh = 0;
  for (size_t i = 0; i < sizeof kItems / sizeof kItems[0]; ++i) {
    const struct item *it = &kItems[i];
    char zfbl[32], dj[32], zyffbz[32];
    int32_t kind = 0;
    int rc = it->drug ? get_ypzfbl(ryxz, cbxz, it->code, zfbl, dj, &kind, zyffbz)
                      : get_zlzfbl(ryxz, cbxz, it->code, zfbl, dj, &kind);
    if (!check(it->drug ? "get_ypzfbl" : "get_zlzfbl", rc)) return 0;
    /* The invoice category is the hospital's own: here a drug of type 2 goes
     * under category 2, other drugs under 1, and a treatment item under the
     * category the catalogue gives (fpgbh). */
    int32_t fpgb = it->drug ? (kind == 2 ? 2 : 1) : kind;
    printf("  %s x %s at %s, self-pay ratio %s\n", it->code, it->qty, dj, zfbl);
    rc = in_jzmx("10", ++xh, jzh, now, it->code, "", "", "", dj, "0", it->qty, zfbl, "", "counter1",
                 fpgb);
    if (!check("in_jzmx", rc)) return 0;
  }

  /* mz_compute: outputs of at least 32 bytes; commits the visit. */
  char zfje[32], kfje[32], xjje[32], tcje[32], jzje[32], dbjz[32], gwybz[32], tzbz[32];
  if (!check("mz_compute", mz_compute("H0001", jzh, bxh, grzhje, zfje, kfje, xjje, tcje, jzje, dbjz,
                                      gwybz, tzbz)))
    return 0;
  printf("split: self-pay %s, card %s, cash %s, pooled fund %s\n", zfje, kfje, xjje, tcje);

  /* The card pays its share; pay and record amounts are both the card share. */
  if (!check("ic_write", ic_write("", "", jzh, bxh, kfje, kfje, now, "10"))) return 0;
  return check("commit_hos", commit_hos(1));
}

int main(int argc, char **argv) {
  char now[32], jzh[32];
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm local;
  localtime_r(&ts.tv_sec, &local);
  strftime(now, sizeof now, "%Y-%m-%d %H:%M:%S", &local);
  if (argc > 1) {
    snprintf(jzh, sizeof jzh, "%s", argv[1]);
  } else {
    /* The time to the microsecond: two runs in the same second are two
     * visits. A real caller numbers visits its own way. */
    char second[32];
    strftime(second, sizeof second, "MZ%Y%m%d%H%M%S", &local);
    snprintf(jzh, sizeof jzh, "%.16s%06d", second, (int)(ts.tv_nsec / 1000));
  }

  setlocale(LC_ALL, ""); /* the terminal's encoding, for the messages */
  medsettle_set_message_handler(show_message, NULL);
  if (!check("connect_server", connect_server())) return 1;
  int ok = visit(jzh, now);
  disconnect_server(); /* rolls back whatever is still pending */
  if (!ok) return 1;
  printf("visit %s settled\n", jzh);
  return 0;
}
