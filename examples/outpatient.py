#!/usr/bin/env python3
"""An outpatient visit through libmedsettle from Python (ctypes).

Run it in the directory that holds hospital.ini, with the patient's card in
the reader:

    cd /path/to/counter && python3 outpatient.py [JZH]

The library is loaded by its soname (libmedsettle.so.0, found by the dynamic
loader as installed), or from the file named by MEDSETTLE_LIBRARY. Texts are
CP936 bytes both ways; decode them with "gbk" for display. Exit status 0 when
the visit is settled and written to the card.
"""
import ctypes
import os
import sys
import time

_library = os.environ.get("MEDSETTLE_LIBRARY", "libmedsettle.so.0")
try:
    lib = ctypes.CDLL(_library)
except OSError as e:
    # Outside the loader's directories (an installation under /opt, the
    # build tree) the soname alone is not found.
    sys.exit(f"outpatient.py: cannot load {_library} ({e}); install medsettle, "
             "or set MEDSETTLE_LIBRARY to the library's file (e.g. /opt/medsettle/lib/libmedsettle.so.0)")

c_text = ctypes.c_char_p
i32 = ctypes.c_int32


def declare(name, *args):
    fn = getattr(lib, name)
    fn.argtypes = list(args)
    fn.restype = i32
    return fn


connect_server = declare("connect_server")
commit_hos = declare("commit_hos", i32)
disconnect_server = declare("disconnect_server")
# Outputs are areas the caller owns: ctypes.create_string_buffer(size).
ic_read = declare("ic_read", *[ctypes.c_char_p] * 10)
in_jzxx = declare("in_jzxx", *[c_text] * 9)
get_ypzfbl = declare("get_ypzfbl", c_text, c_text, c_text, c_text, c_text,
                     ctypes.POINTER(i32), c_text)
get_zlzfbl = declare("get_zlzfbl", c_text, c_text, c_text, c_text, c_text,
                     ctypes.POINTER(i32))
in_jzmx = declare("in_jzmx", c_text, i32, *[c_text] * 12, i32)
mz_compute = declare("mz_compute", *[c_text] * 12)
ic_write = declare("ic_write", *[c_text] * 8)
lib.medsettle_last_message.restype = c_text
lib.medsettle_last_message.argtypes = []

MESSAGE_FN = ctypes.CFUNCTYPE(None, c_text, c_text, ctypes.c_void_p)


@MESSAGE_FN
def show_message(text, caption, _user):
    # The operator's message box; here standard error.
    print("[%s] %s" % (caption.decode("gbk"), text.decode("gbk", "replace")),
          file=sys.stderr)


lib.medsettle_set_message_handler.argtypes = [MESSAGE_FN, ctypes.c_void_p]
lib.medsettle_set_message_handler.restype = None


class Refused(Exception):
    pass


def check(what, rc):
    print("%-24s %d" % (what, rc))
    if rc != 1:
        last = lib.medsettle_last_message().decode("gbk", "replace")
        raise Refused("%s failed with %d%s" % (what, rc, ": " + last if last else ""))


def text(buf):
    return buf.value.decode("gbk", "replace")


# Three items of the demo catalogue: (drug?, code, quantity).
ITEMS = [(True, b"Y0001", b"2"), (True, b"Y0002", b"1"), (False, b"Z0001", b"1")]


def visit(jzh, now):
    card = [ctypes.create_string_buffer(65) for _ in range(10)]
    check("ic_read", ic_read(*card))
    bxh, jgbm, ryxz, cbxz, grzhje = (card[0].value, card[3].value, card[7].value,
                                     card[8].value, card[9].value)
    print("card: insurance number %s, person category %s, flags %s, balance %s"
          % (text(card[0]), text(card[7]), text(card[8]), text(card[9])))

    check("in_jzxx", in_jzxx(b"10", jzh, now, jgbm, bxh, b"", b"", b"", b"counter1"))
    for xh, (drug, code, qty) in enumerate(ITEMS, start=1):
        zfbl, dj, zyffbz = (ctypes.create_string_buffer(32) for _ in range(3))
        kind = i32(0)
        if drug:
            check("get_ypzfbl", get_ypzfbl(ryxz, cbxz, code, zfbl, dj, ctypes.byref(kind), zyffbz))
            fpgb = 2 if kind.value == 2 else 1  # the hospital's own invoice categories
        else:
            check("get_zlzfbl", get_zlzfbl(ryxz, cbxz, code, zfbl, dj, ctypes.byref(kind)))
            fpgb = kind.value
        print("  %s x %s at %s, self-pay ratio %s"
              % (code.decode(), qty.decode(), text(dj), text(zfbl)))
        check("in_jzmx", in_jzmx(b"10", xh, jzh, now, code, b"", b"", b"", dj.value, b"0", qty,
                                 zfbl.value, b"", b"counter1", fpgb))

    out = [ctypes.create_string_buffer(32) for _ in range(8)]
    check("mz_compute", mz_compute(b"H0001", jzh, bxh, grzhje, *out))
    zfje, kfje, xjje, tcje = out[0], out[1], out[2], out[3]
    print("split: self-pay %s, card %s, cash %s, pooled fund %s"
          % (text(zfje), text(kfje), text(xjje), text(tcje)))

    check("ic_write", ic_write(b"", b"", jzh, bxh, kfje.value, kfje.value, now, b"10"))
    check("commit_hos", commit_hos(1))


def main():
    t = time.time()
    now = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(t)).encode()
    # The time to the microsecond: two runs in the same second are two
    # visits. A real caller numbers visits its own way.
    default = time.strftime("MZ%Y%m%d%H%M%S", time.localtime(t)) + "%06d" % (int(t * 1e6) % 1000000)
    jzh = (sys.argv[1] if len(sys.argv) > 1 else default).encode("gbk")
    lib.medsettle_set_message_handler(show_message, None)
    try:
        check("connect_server", connect_server())
        try:
            visit(jzh, now)
        finally:
            disconnect_server()  # rolls back whatever is still pending
    except Refused as e:
        print("outpatient.py: %s" % e, file=sys.stderr)
        return 1
    print("visit %s settled" % jzh.decode("gbk"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
