#!/usr/bin/python3
"""Independent views of DBF files for the interop tests (python3-dbf, dbfread, dbf_dump).

  oracle.py keys DBF EXPR     expected `index_dump` lines for an index on EXPR: every record
                              (deleted ones too), in (key, record number) order
  oracle.py read READER DBF   live records, one line each, fields joined by '|':
                              C without trailing blanks, N/F as %.15g, L as T/F, D as YYYYMMDD,
                              blank values empty; READER is dbf, dbfread or dbf_dump
  oracle.py fixture DBF ROWS  writes a table with C, N (decimals), F, L and D fields via python3-dbf
  oracle.py columns DBF       the sqlcolmn rows a registration records, from dbfread's view of the
                              header: COLUMN|TYPE|WIDTH|DECIMALS|POSITION a line (F recorded as N;
                              L, D, M, G, B and C without decimals; the Visual FoxPro system field
                              of type 0 left out), then COLCOUNT and the count
"""
import datetime
import decimal
import re
import subprocess
import sys

import dbf
import dbfread


def raw_records(path):
    """(recno, deleted, {FIELD: raw bytes}) straight from the file, for key computation."""
    data = open(path, 'rb').read()
    count = int.from_bytes(data[4:8], 'little')
    hlen = int.from_bytes(data[8:10], 'little')
    rlen = int.from_bytes(data[10:12], 'little')
    fields, off, pos = [], 1, 32
    while data[pos] != 0x0D:
        d = data[pos:pos + 32]
        name = d[:11].split(b'\0')[0].decode('ascii').upper()
        ftype = chr(d[11])
        width = d[16] + (256 * d[17] if ftype == 'C' else 0)
        dec = 0 if ftype == 'C' else d[17]
        fields.append((name, ftype, width, dec, off))
        off += width
        pos += 32
    out = []
    for r in range(count):
        rec = data[hlen + r * rlen:hlen + (r + 1) * rlen]
        vals = {f[0]: (f[1], rec[f[4]:f[4] + f[2]]) for f in fields}
        out.append((r + 1, rec[0] == 0x2A, vals))
    return out


def number(raw):
    m = re.match(rb' *([-+]?[0-9]*\.?[0-9]*)', raw)
    try:
        return float(m.group(1)) if m and m.group(1) not in (b'', b'-', b'+', b'.') else 0.0
    except ValueError:
        return 0.0


def jdn(raw):
    try:
        d = datetime.date(int(raw[0:4]), int(raw[4:6]), int(raw[6:8]))
    except ValueError:
        return 0.0
    return float(d.toordinal() + 1721425)


def dbase_str(x, width=10, decs=0):
    q = decimal.Decimal(repr(x)).quantize(decimal.Decimal(1).scaleb(-decs), rounding=decimal.ROUND_HALF_UP)
    s = '%.*f' % (decs, q)
    if s.startswith('-') and float(q) == 0:
        s = s[1:]
    return s.rjust(width).encode() if len(s) <= width else b'*' * width


def perl_number(v):
    return '%.15g' % v


def expected_keys(path, expr):
    terms = [t.strip() for t in expr.split('+')]
    recs = raw_records(path)
    keys = []
    for recno, _deleted, vals in recs:
        parts, numeric = [], None
        for t in terms:
            t = re.sub(r'^\w+->', '', t)
            m = re.fullmatch(r'STR\((\w+)(?:,(\d+)(?:,(\d+))?)?\)', t.replace(' ', ''), re.I)
            if m:
                ftype, raw = vals[m.group(1).upper()]
                parts.append(dbase_str(number(raw), int(m.group(2) or 10), int(m.group(3) or 0)))
                continue
            ftype, raw = vals[t.upper()]
            if ftype in 'NF' and len(terms) == 1:
                numeric = number(raw)
            elif ftype == 'D' and len(terms) == 1:
                numeric = jdn(raw)
            else:
                parts.append(raw)
        keys.append(((numeric if numeric is not None else b''.join(parts)), recno, numeric is not None))
    keys.sort(key=lambda k: (k[0], k[1]))
    for key, recno, is_num in keys:
        print('%s %d' % (perl_number(key) if is_num else key.decode('latin-1'), recno))


def canon(value, ftype):
    if value is None:
        return ''
    if ftype == 'C':
        return str(value).rstrip()
    if ftype in 'NF':
        return '' if value == '' else perl_number(float(value))
    if ftype == 'L':
        return 'T' if value else 'F'
    if ftype == 'D':
        return value.strftime('%Y%m%d') if hasattr(value, 'strftime') else str(value)
    return str(value)


def read(reader, path):
    types = [f[1] for f in raw_field_types(path)]
    if reader == 'dbf':
        t = dbf.Table(path)
        t.open()
        for r in t:
            if not dbf.is_deleted(r):
                print('|'.join(canon(r[i], types[i]) for i in range(len(types))))
        t.close()
    elif reader == 'dbfread':
        for r in dbfread.DBF(path, char_decode_errors='replace'):
            print('|'.join(canon(v, types[i]) for i, v in enumerate(r.values())))
    else:
        out = subprocess.run(['dbf_dump', '--fs=|', path], check=True, capture_output=True).stdout.decode('latin-1')
        for line in out.splitlines():
            vals = line.split('|')
            res = []
            for i, v in enumerate(vals):
                if types[i] == 'L':
                    res.append({'1': 'T', '0': 'F'}.get(v, ''))
                elif types[i] in 'NF' and v != '':
                    res.append(perl_number(float(v)))
                else:
                    res.append(v)
            print('|'.join(res))


def raw_field_types(path):
    data = open(path, 'rb').read()
    out, pos = [], 32
    while data[pos] != 0x0D:
        out.append((data[pos:pos + 11].split(b'\0')[0].decode(), chr(data[pos + 11])))
        pos += 32
    return out


def fixture(path, rows):
    t = dbf.Table(path, 'NAME C(12); CODE C(4); QTY N(8,2); FLT F(10,3); OK L; BORN D', codepage='cp437')
    t.open(dbf.READ_WRITE)
    names = ['alice', 'bob', 'carol', 'dave', 'eve', 'frank', 'grace', 'heidi', 'ivan', 'judy', 'mallory']
    for i in range(rows):
        n = (i * 37) % 101
        t.append((names[n % len(names)] + str(n % 7), 'K%03d' % (n % 13), (n - 50) * 1.25, n * 0.125 - 3,
                  n % 3 == 0, datetime.date(1990 + n % 30, 1 + n % 12, 1 + n % 28) if n % 9 else None))
    t.close()


def columns(path):
    """What TA records of each field, by the rule it follows, from dbfread's header."""
    table = dbfread.DBF(path, raw=True, encoding='latin-1', ignore_missing_memofile=True)
    position = 0
    for f in table.fields:
        if f.type == '0':
            continue
        position += 1
        kind = 'N' if f.type == 'F' else f.type
        decimals = 0 if f.type in 'LDMGBC' else f.decimal_count
        print('%s|%s|%d|%d|%d' % (f.name, kind, f.length, decimals, position))
    print('COLCOUNT %d' % position)


if __name__ == '__main__':
    cmd = sys.argv[1]
    if cmd == 'keys':
        expected_keys(sys.argv[2], sys.argv[3])
    elif cmd == 'read':
        read(sys.argv[2], sys.argv[3])
    elif cmd == 'fixture':
        fixture(sys.argv[2], int(sys.argv[3]))
    elif cmd == 'columns':
        columns(sys.argv[2])
    else:
        sys.exit('unknown command')
