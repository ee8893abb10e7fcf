/* A plain C caller that leaves the locale as it is ("setlocale" as the first
 * argument sets it from the environment first, as many programs do) and
 * lets the library's default handler show one message: run in a directory
 * without hospital.ini, connect_server says so. */
#include <locale.h>
#include <string.h>

#include <medsettle.h>

int main(int argc, char **argv) {
  if (argc > 1 && strcmp(argv[1], "setlocale") == 0) setlocale(LC_ALL, "");
  return connect_server() == -400 ? 0 : 1;
}
