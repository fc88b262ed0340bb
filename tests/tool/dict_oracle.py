#!/usr/bin/python3
"""Independent check of a tabcatlg dictionary: reads the data files with
dbfread and python3-dbf, computes every index key from the rows and compares
with what index_dump lists.  Prints what differs; exit status 0 when nothing
does.  Usage: dict_oracle.py DIRECTORY"""
import os, subprocess, sys
import dbf
import dbfread

SCHEMA = {
    'SQLINDEX': [('OWNER', 'C', 8, 0), ('NAME', 'C', 30, 0), ('FILENAME', 'C', 254, 0),
                 ('TABLEOWNER', 'C', 8, 0), ('TABLE', 'C', 30, 0), ('ASC', 'C', 1, 0),
                 ('UNIQUE', 'C', 1, 0), ('EXPR', 'C', 220, 0)],
    'SQLTABLE': [('TABLE', 'C', 30, 0), ('FILENAME', 'C', 254, 0), ('MDXFILE', 'C', 254, 0),
                 ('CREATOR', 'C', 8, 0), ('COLCOUNT', 'N', 3, 0)],
    'SQLCOLMN': [('TABLE', 'C', 30, 0), ('COLUMN', 'C', 10, 0), ('CREATOR', 'C', 8, 0),
                 ('TYPE', 'C', 15, 0), ('WIDTH', 'N', 3, 0), ('DECIMALS', 'N', 2, 0),
                 ('POSITION', 'N', 4, 0), ('NULLSOK', 'L', 1, 0)],
}

def strdefault(raw):
    """dBASE STR() of a numeric field: width 10, no decimals, right-aligned."""
    text = raw.decode('latin-1').strip()
    value = float(text) if text else 0.0
    return ('%d' % int(value + (0.5 if value >= 0 else -0.5))).rjust(10).encode('latin-1')

TAGS = {
    'SQLINDEX': {'OWNTBNM': lambda r: r['OWNER'] + r['TABLE'] + r['NAME'],
                 'OWNTB': lambda r: r['OWNER'] + r['TABLE']},
    'SQLTABLE': {'TABLE': lambda r: r['TABLE'], 'CREATOR': lambda r: r['CREATOR'],
                 'CRTB': lambda r: r['CREATOR'] + r['TABLE']},
    'SQLCOLMN': {'CTABLE': lambda r: r['TABLE'], 'CCOLUMN': lambda r: r['COLUMN'],
                 'CCRTB': lambda r: r['CREATOR'] + r['TABLE'],
                 'CRTBCL': lambda r: r['CREATOR'] + r['TABLE'] + r['COLUMN'],
                 'CRTBPS': lambda r: r['CREATOR'] + r['TABLE'] + strdefault(r['POSITION'])},
}

def main(directory):
    problems = []
    for table, fields in SCHEMA.items():
        path = os.path.join(directory, table + '.DBF')
        info = subprocess.run(['dbf_dump', '--info', path], capture_output=True, text=True)
        if info.returncode != 0 or 'Version:\t0x03' not in info.stdout:
            problems.append('%s: dbf_dump --info failed: %s' % (table, info.stderr))
        got = [(f.name, f.type, f.length, f.decimal_count) for f in dbfread.DBF(path).fields]
        if got != fields:
            problems.append('%s: fields %r' % (table, got))
        t = dbf.Table(path)
        t.open(dbf.READ_ONLY)
        count = len(t)
        t.close()
        raw = list(dbfread.DBF(path, raw=True, load=True).records)
        deleted = list(dbfread.DBF(path, raw=True, load=True).deleted)
        if count != len(raw) + len(deleted):
            problems.append('%s: python3-dbf sees %d rows, dbfread %d' % (table, count, len(raw) + len(deleted)))
        dumped = subprocess.run(['dbf_dump', path], capture_output=True, text=True).stdout.splitlines()
        if len(dumped) != len(raw):
            problems.append('%s: dbf_dump lists %d rows, dbfread %d' % (table, len(dumped), len(raw)))
        # Record numbers: dbfread keeps file order for live and deleted rows.
        rows = []
        live = iter(raw)
        with open(path, 'rb') as f:
            data = f.read()
        count_hdr = int.from_bytes(data[4:8], 'little')
        hdr = int.from_bytes(data[8:10], 'little')
        reclen = int.from_bytes(data[10:12], 'little')
        for n in range(count_hdr):
            rec = data[hdr + n * reclen: hdr + (n + 1) * reclen]
            pos, r = 1, {}
            for name, _, width, _ in fields:
                r[name] = rec[pos:pos + width]
                pos += width
            rows.append((n + 1, r))
        for tag, key in TAGS[table].items():
            expected = sorted((key(r), n) for n, r in rows)
            out = subprocess.run(['index_dump', os.path.join(directory, tag + '.NDX'), 'x'],
                                 capture_output=True)
            lines = [l for l in out.stdout.split(b'\n') if l]
            listed = []
            for l in lines:
                k, _, n = l.rpartition(b' ')
                listed.append((k, int(n)))
            if out.returncode != 0 or listed != expected:
                problems.append('%s %s: index_dump %r, expected %r' % (table, tag, listed, expected))
    for p in problems:
        print(p)
    print('ok' if not problems else '%d problems' % len(problems))
    return 0 if not problems else 1

if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
