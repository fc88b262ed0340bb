#!/usr/bin/env python3
"""Makes the seed corpora of the fuzz targets from real files.

Dictionaries are written by the built tabcatlg (INIT, TA, IA, TD, ID, scripts,
CV_XBDDPATH mode), resource files by the built rsctool (several platforms and
byte orders), and each target's seeds pack those files into the layout its
LLVMFuzzerTestOneInput reads (see the comment at the top of each target).

    python3 fuzz/corpus/make_seeds.py [--bin BUILD/bin] [--out fuzz/corpus]

Every file of a target's folder is replaced, except those named
regression-*: those are inputs that once failed and are kept by hand.
tests/fuzz_replay runs every file on each test run.  To fuzz, give libFuzzer
a copy of the folder, so what it adds stays out of the repository:

    cp -r fuzz/corpus/xbase_fuzz /tmp/xb && build-fuzz/bin/xbase_fuzz /tmp/xb
Only the standard library and the two built programs are used.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TARGETS = ("rsc_fuzz", "rscconv_fuzz", "rsctool_fuzz", "support_fuzz", "tool_script_fuzz",
           "support_rtconfig_fuzz", "xbase_fuzz", "xbase_expr_fuzz", "xbase_journal_fuzz")
MAX_SEED_BYTES = 64 * 1024
KEPT_PREFIX = "regression-"
DICTIONARY_TABLES = {  # data file: the index files of its group file, in order
    "SQLTABLE": ("TABLE", "CREATOR", "CRTB"),
    "SQLCOLMN": ("CTABLE", "CCOLUMN", "CCRTB", "CRTBCL", "CRTBPS"),
    "SQLINDEX": ("OWNTBNM", "OWNTB"),
}


class Seeds:
    """Writes the seed files of one output tree; refuses oversized seeds."""

    def __init__(self, out, targets=TARGETS):
        self.out = out
        self.counts = {}
        for target in targets:
            folder = os.path.join(out, target)
            os.makedirs(folder, exist_ok=True)
            for name in os.listdir(folder):
                if not name.startswith(KEPT_PREFIX):
                    os.remove(os.path.join(folder, name))

    def add(self, target, name, data):
        if len(data) > MAX_SEED_BYTES:
            sys.exit("make_seeds: %s/%s has %d bytes, more than %d" %
                     (target, name, len(data), MAX_SEED_BYTES))
        with open(os.path.join(self.out, target, name), "wb") as f:
            f.write(data)
        self.counts[target] = self.counts.get(target, 0) + 1


def le16(v):
    return struct.pack("<H", v)


def le32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("latin-1"))


def run(program, args, cwd, env=None, ok=(0,)):
    full = dict(os.environ)
    full.pop("CV_XBDDPATH", None)
    full.update(env or {})
    r = subprocess.run([program] + args, cwd=cwd, env=full, capture_output=True)
    if r.returncode not in ok:
        sys.exit("make_seeds: %s %s ended with %d:\n%s%s" %
                 (program, " ".join(args), r.returncode, r.stdout.decode("latin-1"),
                  r.stderr.decode("latin-1")))
    return r.stdout


# ---- dBASE III data files of the user's tables ---------------------------------

def dbf(fields, rows, deleted=()):
    """A dBASE III PLUS data file: fields are (name, type, width, decimals)."""
    record_length = 1 + sum(f[2] for f in fields)
    header_length = 32 + 32 * len(fields) + 1
    out = bytearray(struct.pack("<BBBBIHH", 3, 124, 6, 15, len(rows), header_length, record_length))
    out += bytes(20)
    for name, kind, width, decimals in fields:
        out += name.encode().ljust(11, b"\0") + kind.encode() + bytes(4)
        out += bytes([width, decimals]) + bytes(14)
    out += b"\r"
    for i, row in enumerate(rows):
        out += b"*" if i in deleted else b" "
        for (name, kind, width, decimals), value in zip(fields, row):
            text = str(value)
            out += (text.rjust(width) if kind in "NF" else text.ljust(width))[:width].encode("latin-1")
    return bytes(out + b"\x1a")


USER_TABLES = {
    "stock": ([("ITEM", "C", 12, 0), ("QTY", "N", 6, 0), ("PRICE", "N", 9, 2), ("SEEN", "D", 8, 0),
               ("OK", "L", 1, 0)],
              [("BOLT", 120, "0.25", "19991231", "T"), ("NUT", 5, "0.10", "20000229", "F"),
               ("WASHER", 0, "1.00", "20240101", "?")], (1,)),
    "rates": ([("CODE", "C", 3, 0), ("RATE", "F", 12, 5), ("WEIGHT", "F", 20, 10)],
              [("EUR", "1.08500", "0.5"), ("JPY", "0.00671", "12.25")], ()),
    "wide": ([("F%02d" % i, "C", 10, 0) for i in range(1, 41)],
             [tuple("v%d" % i for i in range(40))], ()),
    "empty": ([("ONLY", "C", 254, 0)], [], ()),
}


# ---- resource sources ---------------------------------------------------------------

STRING_LIST_DEFINITION = ("definition str#\n  int32 alignas int32\n  int32\n  group 0 4\n"
                          "  int32 nomerge alignas int32\n  group 0 1\n"
                          "  int32 nomerge alignas int32\n  int32 nomerge\n  group 0 1\n"
                          "  int8 nomerge\nend\n")
RECORD_DEFINITION = "definition abcd\n  int32\n  int16\n  int16\nend\n"
SAMPLE_RESOURCES = (
    'usercode 0x00C0FFEE\n'
    'messages 1 alias "main"\n  2001 "Table registered."\n  2002 "Quote \\" tab\\t end"\n'
    '  2003 ""\n  2004 "caf\\xE9 \\x01"\nend\n'
    'strings 5\n  1 2 "first"\n  3 4 -\n  5 6 ""\nend\n'
    'strings -7 alias "neg"\n  info 3\n  "no words"\n  9 "one word"\nend\n'
    'data abcd 1 alias "record"\n  hex 01000000 0200 0300\nend\n'
    'data abcd 2\n  hex 7f000000 ffff 0080\nend\n')
# Platforms of the table with other layouts and byte orders than the native one.
PLATFORMS = ("pc", "sparc", "vax", "mac", "rs6000", "winNT", "LinuxX86", "clipper", "hp700")


def shift_jis_config():
    words = [0, 1, 0, 0, 0, 0, 1, 2, 2, 0x81, 0x9F, 0xE0, 0xFC, 2, 0x40, 0x7E, 0x80, 0xFC]
    return words + [0, 0, 0] * 10


def euc_config():
    words = [0, 1, 0, 0, 0, 0, 0, 2, 1, 0xA1, 0xFE, 1, 0xA1, 0xFE]
    return words + [0, 0, 0] * 10


def single_byte_config():
    return [0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0xFF]


def big5_config():
    words = [0, 1, 0, 0, 0, 0, 0, 2, 1, 0x81, 0xFE, 2, 0x40, 0x7E, 0xA1, 0xFE]
    return words + [0, 0, 0] * 10


def switched_off_config():
    """Position lists announced while multi-byte support is off: none are read."""
    return [0, 0, 0, 0, 7, 9, 1, 2]


def three_positions_config():
    words = [0, 1, 0, 0, 0, 0, 0, 3, 1, 0x8E, 0x8F, 1, 0xA1, 0xFE, 1, 0xA1, 0xFE]
    return words + [0, 1, 0x30, 0x39, 1, 0x20, 0x20] + [0, 0, 0] * 9


def class_members_config():
    """Shift_JIS with an upper-case class holding members and ranges."""
    words = shift_jis_config()[:18]
    classes = b"".join(le32(w) for w in words)
    members = b"\x88\x9f_\0"
    classes += le32(len(members)) + members + le32(1) + le32(0x41) + le32(0x5A) + le32(0)
    for _ in range(9):
        classes += le32(0) + le32(0) + le32(0)
    return classes


def rtcf_source(configs):
    text = 'title "run-time configuration"\n'
    for rid, alias, data in configs:
        head = "data rtCf %d" % rid + (' alias "%s"' % alias if alias else "")
        text += head + "\n  hex " + data.hex() + "\nend\n"
    return text


def words_bytes(words):
    return b"".join(le32(w) for w in words)


def list_image(entries, header_info=None):
    """The stored string-list form: header info, count, then records of
    n, n info words, text length (with its NUL) and the text padded to 4."""
    out = bytearray()
    for info, text in entries:
        out += le32(len(info)) + b"".join(le32(w) for w in info)
        stored = b"" if text is None else text + b"\0"
        out += le32(len(stored)) + stored + bytes(-len(stored) % 4)
    first = len(entries[0][0]) if entries else 0
    return le32(first if header_info is None else header_info) + le32(len(entries)) + bytes(out)


def parse_definition_dump(text):
    """The native words of a definition printed by rsctool dump."""
    items = [[int(w) for w in line.split()[1:]] for line in text.splitlines()
             if line.strip().startswith("item ")]
    return le32(len(items)) + b"".join(le32(w) for item in items for w in item)


def parse_hex_dump(text):
    return bytes.fromhex("".join(line.strip()[3:] for line in text.splitlines()
                                 if line.strip().startswith("hex")))


# ---- making the real files ---------------------------------------------------------

class Maker:
    """Runs the built programs in fresh directories below one temporary one."""

    def __init__(self, bin_dir, work):
        self.tabcatlg = os.path.join(bin_dir, "tabcatlg")
        self.rsctool = os.path.join(bin_dir, "rsctool")
        self.bin_dir = bin_dir
        self.work = work
        self.scripts = []      # (name, bytes) of every script run
        self.sources = []      # (name, text) of every rsctool source built
        self.rsc_files = []    # (name, path) of every resource file made

    def fresh(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path)
        return path

    def tool(self, cwd, *args, env=None, ok=(0,)):
        return run(self.tabcatlg, list(args), cwd, env, ok)

    def script(self, cwd, name, lines, env=None, ok=(0,)):
        """Runs a script of these lines (str or bytes); a name ending in crlf
        gets Windows line ends."""
        end = b"\r\n" if name.endswith("crlf") else b"\n"
        data = b"".join((l if isinstance(l, bytes) else l.encode("latin-1")) + end for l in lines)
        write(os.path.join(cwd, name), data)
        self.scripts.append((name, data))
        # The file names are written against the option letters.
        return self.tool(cwd, "-S" + name, "-Oreport.txt", env=env, ok=ok)

    def build(self, name, source, cwd=None):
        cwd = cwd or self.fresh("rsc-" + name)
        write(os.path.join(cwd, name + ".src"), source)
        run(self.rsctool, ["build", name + ".rsc", name + ".src"], cwd)
        path = os.path.join(cwd, name + ".rsc")
        self.sources.append((name, source))
        self.rsc_files.append((name, path))
        return path

    def dump(self, path, *args):
        # Named relative to its folder, so no temporary path is printed.
        folder, name = os.path.split(path)
        return run(self.rsctool, ["dump", name] + list(args), folder).decode("latin-1")


def copy_examples(into, names=("parts.dbf", "parts.ndx")):
    for n in names:
        shutil.copy(os.path.join(ROOT, "examples", n), os.path.join(into, n))


def write_user_tables(into):
    for name, (fields, rows, deleted) in USER_TABLES.items():
        write(os.path.join(into, name + ".dbf"), dbf(fields, rows, deleted))


def sample_dictionary(m, d):
    """The bundled sample, as examples/run-sample.sh makes it."""
    copy_examples(d)
    m.tool(d, "-INIT")
    m.tool(d, "-TA", "parts.dbf", "parts")
    m.tool(d, "-IA", "parts.ndx", "parts")


def busy_dictionary(m, d):
    """Several tables registered and some removed again, through scripts."""
    copy_examples(d)
    write_user_tables(d)
    shutil.copy(os.path.join(d, "parts.dbf"), os.path.join(d, "parts2.dbf"))
    shutil.copy(os.path.join(d, "parts.ndx"), os.path.join(d, "parts2.ndx"))
    m.tool(d, "-INIT")
    m.script(d, "register.txt", ["-TA parts.dbf parts", "-ta stock stock", "/TA rates.dbf rates",
                                 "-TA wide.dbf a_rather_long_table_name_of_thirty_chars",
                                 "-TA empty.dbf empty", "-TA parts2.dbf parts2",
                                 "-IA parts.ndx parts", "-IA parts2.ndx parts2"])
    m.script(d, "remove.crlf", ["-TD rates", "-ID parts2.ndx parts2", "-TD empty"])
    m.script(d, "failing.txt", ["-TA parts.dbf parts"], ok=(1,))


def path_keeping_dictionary(m, d):
    """CV_XBDDPATH mode: FILENAME columns hold the paths as typed."""
    os.makedirs(os.path.join(d, "data"))
    copy_examples(os.path.join(d, "data"))
    write_user_tables(d)
    keep_paths = {"CV_XBDDPATH": ""}
    m.tool(d, "-INIT", env=keep_paths)
    m.tool(d, "-TA", "data/parts.dbf", "parts", env=keep_paths)
    m.tool(d, "-IA", "data/parts.ndx", "parts", env=keep_paths)
    m.tool(d, "-TA", "stock.dbf", "stock", env=keep_paths)
    m.tool(d, "-TA", os.path.join(d, "rates.dbf"), "rates", env=keep_paths)


def self_registered_dictionary(m, d):
    """The dictionary's own column table and two of its indexes registered
    as a user's table (under other names: those of the dictionary's own
    files are taken)."""
    copy_examples(d)
    m.tool(d, "-INIT")
    m.tool(d, "-TA", "parts.dbf", "parts")
    shutil.copy(os.path.join(d, "SQLCOLMN.DBF"), os.path.join(d, "cols.dbf"))
    shutil.copy(os.path.join(d, "CTABLE.NDX"), os.path.join(d, "ctab.ndx"))
    shutil.copy(os.path.join(d, "CRTBPS.NDX"), os.path.join(d, "crtbp.ndx"))
    m.script(d, "self.txt", ["-TA cols.dbf cols", "-IA ctab.ndx cols", "-IA crtbp.ndx cols"])


def shift_jis_dictionary(m, d):
    """A Shift_JIS table name under a double-byte run-time configuration (in
    a script, so the name's bytes reach the program unchanged)."""
    copy_examples(d)
    m.build("corvanth-sjis", rtcf_source([(-1, "", words_bytes(shift_jis_config()))]), cwd=d)
    os.replace(os.path.join(d, "corvanth-sjis.rsc"), os.path.join(d, "corvanth.rsc"))
    m.rsc_files[-1] = ("corvanth-sjis", os.path.join(d, "corvanth.rsc"))
    sjis = {"CV": d}
    m.tool(d, "-INIT", env=sjis)
    name = b"\x83e\x81[\x83u\x83\x8bparts"
    m.script(d, "sjis.txt", [b"-TA parts.dbf " + name, b"-IA parts.ndx " + name], env=sjis)


DICTIONARIES = {"sample": sample_dictionary, "many": busy_dictionary,
                "paths": path_keeping_dictionary, "self": self_registered_dictionary,
                "sjis": shift_jis_dictionary}


def make_dictionaries(m):
    """Dictionary directories in several states, by label."""
    states = {}
    for label, make in DICTIONARIES.items():
        states[label] = m.fresh(label)
        make(m, states[label])
    return states


def make_resource_files(m):
    tabcatlg_msg = read(os.path.join(ROOT, "tool", "tabcatlg.msg")).decode("latin-1")
    m.rsc_files.append(("tabcatlg", os.path.join(m.bin_dir, "tabcatlg.rsc")))
    m.sources.append(("tabcatlg.msg", tabcatlg_msg))
    m.build("sample", 'title "Sample resources"\n' + RECORD_DEFINITION + SAMPLE_RESOURCES)
    m.build("empty", "")
    for p in PLATFORMS:
        m.build("sample-" + p, "platform %s\n" % p + RECORD_DEFINITION + STRING_LIST_DEFINITION +
                STRING_LIST_DEFINITION.replace("str#", "strL") + SAMPLE_RESOURCES)
    for p in ("sparc", "vax", "pc"):
        m.build("tabcatlg-" + p, "platform %s\n" % p + STRING_LIST_DEFINITION + tabcatlg_msg)
    m.build("corvanth", rtcf_source([
        (-1, "", words_bytes(single_byte_config())), (7, "sjis", words_bytes(shift_jis_config())),
        (8, "euc", words_bytes(euc_config())), (9, "classes", class_members_config()),
        (10, "big5", words_bytes(big5_config())), (11, "off", words_bytes(switched_off_config())),
        (12, "three", words_bytes(three_positions_config()))]))


# ---- the seeds of each target ----------------------------------------------------

def group_file(names):
    return le32(len(names)) + b"".join(le32(len(n)) + n.encode() for n in names)


def xbase_input(flags, files, ops=b""):
    """flags, four LE16 lengths, T.DBF, T.CGP, A.NDX, B.NDX, then the operation bytes."""
    head = bytes([flags]) + b"".join(le16(len(f)) for f in files)
    return head + b"".join(files) + ops


def xbase_seeds(seeds, states):
    flag_cycle = (0, 2, 4, 8, 1, 10)
    n = 0
    for label, d in sorted(states.items()):
        for table, indexes in sorted(DICTIONARY_TABLES.items()):
            data = read(os.path.join(d, table + ".DBF"))
            a, b = (read(os.path.join(d, i + ".NDX")) for i in indexes[:2])
            flags = flag_cycle[n % len(flag_cycle)]
            ops = b"PARTS" + b" " * 25 + bytes(range(1, 40))
            seeds.add("xbase_fuzz", "%s-%s-f%d" % (label, table.lower(), flags),
                      xbase_input(flags, [data, group_file(["A", "B"]), a, b], ops))
            n += 1
    sample = states["sample"]
    parts, index = read(os.path.join(sample, "parts.dbf")), read(os.path.join(sample, "parts.ndx"))
    for flags in (0, 1, 2, 8, 12):
        seeds.add("xbase_fuzz", "parts-f%d" % flags,
                  xbase_input(flags, [parts, group_file(["A"]), index, b""], b"P-100     \x05"))
    seeds.add("xbase_fuzz", "parts-text-group",
              xbase_input(0, [parts, b"A.NDX\r\nB\r\n", index, index], b"P-2"))
    seeds.add("xbase_fuzz", "parts-no-group", xbase_input(1, [parts, b"", index, index]))
    d = states["self"]
    seeds.add("xbase_fuzz", "self-cols", xbase_input(
        2, [read(os.path.join(d, "cols.dbf")), group_file(["A", "B"]),
            read(os.path.join(d, "ctab.ndx")), read(os.path.join(d, "crtbp.ndx"))], b"PARTS"))
    for name in ("stock", "rates", "wide", "empty"):
        data = read(os.path.join(states["many"], name + ".dbf"))
        seeds.add("xbase_fuzz", "user-" + name, xbase_input(6, [data, b"", b"", b""], b"x" * 40))
    producer_seeds(seeds)


def producer_seeds(seeds):
    """The data files other programs wrote (tests/data/producers), read-only."""
    folder = os.path.join(ROOT, "tests", "data", "producers")
    for name in sorted(os.listdir(folder)):
        if name.endswith(".dbf"):
            data = read(os.path.join(folder, name))
            seeds.add("xbase_fuzz", "producer-" + name[:-4], xbase_input(4, [data, b"", b"", b""], b"x" * 40))


# ---- journals an open of the dictionary finds ------------------------------------

JOURNAL_BODY = 1     # xbase_journal_fuzz: the target adds the trailer and checksum
JOURNAL_READ_ONLY = 2
JOURNAL_ANY_TABLE = 4


def journal_body(ops, version=b"2"):
    """ops: (kind, target, source-or-(offset, bytes))."""
    out = b"XBJ" + version + le32(len(ops))
    for kind, target, rest in ops:
        out += kind + le32(len(target)) + target
        if kind == b"W":
            offset, data = rest
            out += struct.pack("<Q", offset) + le32(len(data)) + data
        elif kind in (b"R", b"C"):
            out += le32(len(rest)) + rest
    return out


def journal_whole(body, version=b"2"):
    import zlib
    body += b"END" + version
    return body + le32(zlib.crc32(body))


def left_journals(m):
    """Journals real commits leave when finishing them in place fails, made by
    failing the system calls after the commit point (needs strace): a TA's
    writes, a TD's and an ID's renames, an INIT's new files."""
    if not shutil.which("strace"):
        return {}
    found = {}
    d = m.fresh("journals")
    m.tool(d, "-INIT")
    for name in ("parts.dbf", "parts.ndx"):
        shutil.copyfile(os.path.join(ROOT, "examples", name), os.path.join(d, name))
    cases = (("ta", ["-TA", "parts.dbf", "parts"], "syncfs"),
             ("ia", ["-IA", "parts.ndx", "parts"], "syncfs"),
             ("id", ["-ID", "parts.ndx", "parts"], "rename"),
             ("td", ["-TD", "parts"], "rename"))
    for label, args, call in cases:
        subprocess.run(["strace", "-f", "-o", os.devnull, "-e", "trace=" + call, "-e",
                        "inject=%s:error=EIO" % call, m.tabcatlg] + args, cwd=d, capture_output=True)
        journal = os.path.join(d, "SQLTABLE.DBF.JNL")
        if os.path.exists(journal):
            found[label] = read(journal)
            m.tool(d, "-TD", "nothing", ok=(2, 3))  # the next command finishes it
    fresh = m.fresh("journals-init")
    subprocess.run(["strace", "-f", "-o", os.devnull, "-e", "trace=rename", "-e", "inject=rename:error=EIO",
                    m.tabcatlg, "-INIT"], cwd=fresh, capture_output=True)
    journal = os.path.join(fresh, "SQLTABLE.DBF.JNL")
    if os.path.exists(journal):
        found["init"] = read(journal)
    return found


def journal_seeds(seeds, m):
    for label, journal in sorted(left_journals(m).items()):
        for flags in (0, JOURNAL_READ_ONLY, JOURNAL_ANY_TABLE):
            seeds.add("xbase_journal_fuzz", "left-%s-f%d" % (label, flags), bytes([flags]) + journal)
    mark = (32 + 5 * 32 + 1, b"*")
    crafted = {
        "write-sqltable": [(b"W", b"SQLTABLE.DBF", (4, b"\x01\0\0\0"))],
        "write-every-table": [(b"W", t + b".DBF", mark) for t in (b"SQLTABLE", b"SQLCOLMN", b"SQLINDEX")],
        "rename-copy": [(b"R", b"CRTB.NDX", b"CRTB.NDX.NEW")],
        "lock-and-write": [(b"L", b"SQLCOLMN.DBF", b""), (b"W", b"SQLCOLMN.DBF", mark)],
        "above": [(b"W", b"../outside/victim.dat", (0, b"OWNED"))],
        "absolute": [(b"W", b"/tmp/victim.dat", (0, b"OWNED"))],
        "link-out": [(b"W", b"out.ndx", (0, b"OWNED"))],
        "linked-dictionary-file": [(b"W", b"OWNTB.NDX", (0, b"OWNED"))],
        "user-file": [(b"W", b"user.dbf", mark)],
        "other-case": [(b"W", b"sqlcolmn.dbf", mark)],
        "lock-user-file": [(b"L", b"user.dbf", b"")],
        "copy-of-another": [(b"R", b"SQLTABLE.DBF", b"CRTB.NDX.NEW")],
    }
    for label, ops in sorted(crafted.items()):
        body = journal_body(ops)
        seeds.add("xbase_journal_fuzz", "crafted-%s" % label, bytes([JOURNAL_BODY]) + body)
        seeds.add("xbase_journal_fuzz", "crafted-%s-any-table" % label,
                  bytes([JOURNAL_BODY | JOURNAL_ANY_TABLE]) + body)
    whole = journal_whole(journal_body(crafted["write-every-table"]))
    seeds.add("xbase_journal_fuzz", "whole", b"\0" + whole)
    seeds.add("xbase_journal_fuzz", "cut-short", b"\0" + whole[:-3])
    seeds.add("xbase_journal_fuzz", "old-form-copy",
              b"\0" + journal_whole(journal_body([(b"C", b"CRTB.NDX", b"CRTB.NDX.NEW")], b"1"), b"1"))
    seeds.add("xbase_journal_fuzz", "not-ours", b"\0just some text in the journal's place\n")


# Field layout of xbase_expr_fuzz: NAME C10, QTY N6.2, FLT F8.3, OK L1, BORN D8,
# NOTES M10, COUNT N4, LONG C300.
EXPR_RECORDS = (
    b" BOLT      " + b"  1.25" + b"   3.142" + b"T" + b"19991231" + b"         1" + b"  42",
    b"*nut       " + b" -0.50" + b"        " + b"?" + b"        " + b"          " + b"   0",
    b" \x83e\x81[\x83u" + b"    " + b"999.99" + b"-123.456" + b"F" + b"20000229" + b"0000000007" + b"9999",
)
EXPR_TEXTS = (
    "NAME", "UPPER(NAME)+LOWER(NAME)", "NAME+STR(QTY,6,2)", "STR(COUNT)+DTOS(BORN)",
    "DTOC(BORN)", "IIF(OK, NAME, SPACE(10))", ".NOT. DELETED()", "QTY*2+FLT/3-COUNT",
    "SUBSTR(NAME,2,3)+LEFT(LONG,5)+RIGHT(NAME,2)", "TRIM(NAME)+RTRIM(LONG)+LTRIM(NAME)",
    "VAL(NAME)+INT(FLT)+ABS(QTY)+ROUND(FLT,1)+MOD(COUNT,7)", "MIN(QTY,FLT)", "MAX(BORN,CTOD('01/02/03'))",
    "YEAR(BORN)*10000+MONTH(BORN)*100+DAY(BORN)", "CHR(65)+REPLICATE('-',3)", "ASC(NAME)+LEN(LONG)",
    "AT('O',NAME)", "RECNO()", "T->NAME+t->long", "NAME = 'BOLT' .AND. QTY > 1 .OR. OK",
    "NAME $ LONG", "BORN - 30", "NOTES", "LONG", "(QTY)", "'quoted' + \"double\"",
    "-QTY", "STR(-1.5, 10, 3)",
)


def ndx_expressions(states):
    found = set()
    for d in states.values():
        for root, _, files in os.walk(d):
            for f in files:
                if f.lower().endswith(".ndx"):
                    found.add(read(os.path.join(root, f))[24:124].split(b"\0")[0])
    return sorted(found)


def xbase_expr_seeds(seeds, states):
    texts = [t.encode("latin-1") for t in EXPR_TEXTS] + ndx_expressions(states)
    for i, text in enumerate(texts):
        record = EXPR_RECORDS[i % len(EXPR_RECORDS)]
        seeds.add("xbase_expr_fuzz", "expr-%02d" % i, text + b"\0" + record)
    seeds.add("xbase_expr_fuzz", "expr-no-record", b"UPPER(NAME)")


def rsc_seeds(seeds, m):
    for name, path in m.rsc_files:
        seeds.add("rsc_fuzz", name, read(path))


def rscconv_seeds(seeds, m):
    """Definitions of the built files with data of their types after them:
    raw definition words (mode bit 0), and the same items shaped for the
    target's own encoding, with and without adapting to a platform."""
    aligns = (0, 1, 2, 3, 4, 8, 16)
    sample = dict(m.rsc_files)["sample-sparc"]
    record = parse_hex_dump(m.dump(sample, "abcd", "1"))
    messages = list_image([([2001], b"Table registered."), ([2002], b""), ([2003], None)])
    for type_code, data in (("abcd", record + record), ("str#", messages)):
        definition = parse_definition_dump(m.dump(sample, "dDef", type_code))
        count = struct.unpack_from("<I", definition)[0]
        seeds.add("rscconv_fuzz", "raw-" + type_code.strip("#"), bytes([1, 0]) + definition + data)
        items = [struct.unpack_from("<4I", definition, 4 + 16 * i) for i in range(count)]
        shaped = b"".join(bytes([k % 10, aligns.index(a) if a in aligns else 0, f % 9, e % 256])
                          for k, a, f, e in items)
        for mode in (0, 2 * 4, 2 * 5, 0x80 | 2 * 4, 0x80 | 2 * 12, 0x80 | 2 * 3):
            seeds.add("rscconv_fuzz", "shaped-%s-m%d" % (type_code.strip("#"), mode),
                      bytes([mode, count - 1]) + shaped + data)


def stored_lists(m):
    """Stored string-list bytes, each checked against the dumper: a list the
    dumper prints as a messages or strings block has exactly the bytes
    rsctool itself would store."""
    lists = {
        "messages": list_image([([2001], b"Usage: tabcatlg -COMMAND"), ([2002], b""),
                                ([2012], b"tabcatlg error:")]),
        "strings": list_image([([1, 2], b"first"), ([3, 4], None), ([5, 6], b"")]),
        "header-info": list_image([([], b"no words"), ([9], b"one word")], header_info=3),
        "empty": list_image([]),
        "long-info": list_image([(list(range(1, 17)), b"x" * 60)]),
    }
    d = m.fresh("stored-lists")
    source = "".join("data %s %d\n  hex %s\nend\n" % ("str#" if n == "messages" else "strL", i + 1,
                                                      b.hex())
                     for i, (n, b) in enumerate(lists.items()))
    path = m.build("stored", source, cwd=d)
    for i, name in enumerate(lists):
        text = m.dump(path, "str#" if name == "messages" else "strL", str(i + 1))
        if text.startswith("data "):
            sys.exit("make_seeds: the stored list %s is not what rsctool stores:\n%s" % (name, text))
    return lists


def rsctool_seeds(seeds, m):
    for name, source in m.sources:
        seeds.add("rsctool_fuzz", "source-" + name, source.encode("latin-1"))
    for name, path in m.rsc_files:
        if name.startswith(("sample-", "tabcatlg")):
            seeds.add("rsctool_fuzz", "dump-" + name, m.dump(path).encode("latin-1"))
    for name, data in stored_lists(m).items():
        seeds.add("rsctool_fuzz", "stored-" + name, data)


def dbf_column(path, field):
    """The values of one character column of a data file, blanks trimmed."""
    data = read(path)
    count, header, length = struct.unpack_from("<IHH", data, 4)
    at, offset = 32, 1
    while data[at] != 0x0D:
        name, width = data[at:at + 11].split(b"\0")[0], data[at + 16]
        if name == field.encode():
            return [data[header + r * length + offset:][:width].rstrip() for r in range(count)]
        offset += width
        at += 32
    return []


def support_seeds(seeds, states, m):
    names = []
    for label in ("paths", "many", "sjis"):
        names += dbf_column(os.path.join(states[label], "SQLTABLE.DBF"), "FILENAME")
        names += dbf_column(os.path.join(states[label], "SQLINDEX.DBF"), "FILENAME")
        names += dbf_column(os.path.join(states[label], "SQLTABLE.DBF"), "TABLE")
    # The temporary folder the dictionaries were made in reads as a fixed one.
    names = [n.replace(m.work.encode(), b"/home/cv/dict") for n in names]
    names += [b"C:\\CV\\DATA\\PARTS.DBF", b"\\\\server\\share\\dir\\file.ndx", b"D:rel\\x.y.z",
              b"..\\up\\..\\name.", b"/opt/cv/bin/tabcatlg", b"/usr/local/bin/", b"\x83\\\x83e\\a.DBF"]
    lists = [b"", b"/opt/cv/bin;/tmp;;.", b"C:\\CV;D:\\KWT\\rsc", b"\x83\\dir;\x81\\"]
    others = [b"DBF", b"NDX", b".\\", b"\x83\x5c\x81\x40", b"rsc"]
    for i, name in enumerate(dict.fromkeys(names)):
        data = bytes([i & 1]) + name + b"\0" + lists[i % len(lists)] + b"\0" + others[i % len(others)]
        seeds.add("support_fuzz", "name-%02d" % i, data)


def script_seeds(seeds, m):
    for name, data in m.scripts:
        for piece, line in ((0, 250), (6, 1), (63, 16)):
            seeds.add("tool_script_fuzz", "%s-p%d-l%d" % (name.replace(".", "-"), piece, line),
                      bytes([piece, line]) + data)
    long_line = b"-TA " + b"x" * 2100 + b" t\n"
    seeds.add("tool_script_fuzz", "long-line", bytes([10, 255]) + long_line + b"-INIT\n")
    seeds.add("tool_script_fuzz", "ctrl-z", bytes([3, 4]) + b"-TA a b\r\n\x1a-TD b\n")
    seeds.add("tool_script_fuzz", "blank-lines", bytes([1, 2]) + b"\n\n  \t\n-td   x   y  z\n/ia")
    seeds.add("tool_script_fuzz", "byte-order-mark", bytes([1, 3]) + b"\xef\xbb\xbf-INIT\n\xef\xbb\xbf-TD x\n\xef\xbb")


def rtconfig_seeds(seeds, m):
    path = dict(m.rsc_files)["corvanth"]
    for rid, alias in (("-1", ""), ("7", "sjis"), ("8", "euc"), ("9", "classes"),
                       ("10", "big5"), ("11", "off"), ("12", "three")):
        args = ["rtCf", rid] + ([alias] if alias else [])
        seeds.add("support_rtconfig_fuzz", "rtcf-" + (alias or "single-byte"),
                  parse_hex_dump(m.dump(path, *args)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"),
                    help="folder of the built tabcatlg, tabcatlg.rsc and rsctool")
    ap.add_argument("--out", default=HERE, help="corpus root (one folder per target)")
    ap.add_argument("--only", choices=TARGETS, help="make the seeds of this target alone")
    args = ap.parse_args()
    seeds = Seeds(args.out, (args.only,) if args.only else TARGETS)
    # A fixed folder, so the paths the dictionaries record are the same on
    # every run.
    work = os.path.join(tempfile.gettempdir(), "tcl_make_seeds")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        m = Maker(os.path.abspath(args.bin), work)
        if args.only == "xbase_journal_fuzz":
            journal_seeds(seeds, m)
            return
        states = make_dictionaries(m)
        make_resource_files(m)
        xbase_seeds(seeds, states)
        xbase_expr_seeds(seeds, states)
        rsc_seeds(seeds, m)
        rscconv_seeds(seeds, m)
        rsctool_seeds(seeds, m)
        support_seeds(seeds, states, m)
        script_seeds(seeds, m)
        rtconfig_seeds(seeds, m)
        journal_seeds(seeds, m)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for target in TARGETS:
        print("%-20s %3d seeds" % (target, seeds.counts.get(target, 0)))


if __name__ == "__main__":
    main()
