#!/usr/bin/env bash
# Makes the data files of this folder with the programs that write them
# (see README.md).  Run it by hand when a file is to be added; the tests
# only read the files committed here.  Needs gdal-bin, r-base-core with
# r-cran-foreign, python3-dbf, libdbd-xbase-perl, and libreoffice-calc-nogui
# with libreoffice-base-drivers.
set -euo pipefail
cd "$(dirname "$0")"
PY=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -f ./*.dbf ./*.dbt ./*.fpt

# GDAL: a CSV of points converted to a shapefile; its attribute table has
# real-number columns N(24,15).
cat > "$work/points.csv" <<'CSV'
name,area,x,y,count
Alpha,12.5,0.00023902290,-45.123456789,3
Beta,1429.48681360561,123456.75,7.5,12
Gamma,-0.5,1e-7,99999999.125,0
CSV
ogr2ogr -f "ESRI Shapefile" "$work/points" "$work/points.csv" -oo X_POSSIBLE_NAMES=x -oo Y_POSSIBLE_NAMES=y \
  -oo AUTODETECT_TYPE=YES
cp "$work/points/points.dbf" gdal_points.dbf

# LibreOffice Calc: a CSV saved in its dBASE format.
printf 'name,price,qty,when,ok\nwidget,2.5,7,2020-01-02,TRUE\ngadget,-13.25,0,1999-12-31,FALSE\n' > "$work/office.csv"
printf 'thing with a long name,1234567.125,42,2001-02-03,TRUE\n' >> "$work/office.csv"
soffice --headless -env:UserInstallation="file://$work/profile" --convert-to dbf --outdir "$work" "$work/office.csv"
cp "$work/office.dbf" libreoffice_calc.dbf

# R's foreign::write.dbf: numbers, text, logical, dates, a factor; and an
# export of 282 columns with one name three times.
Rscript -e 'library(foreign)
d <- data.frame(id=1:3, ratio=c(0.125, -2.5, 1e6/3), name=c("one","two","three"), flag=c(TRUE,FALSE,NA),
                day=as.Date(c("2020-02-29","1999-12-31",NA)), kind=factor(c("a","b","a")))
write.dbf(d, "r_foreign.dbf")
m <- as.data.frame(matrix((1:(282*3)) / 8, nrow=3))
names(m) <- c(rep("value", 3), paste0("V", 4:282))
write.dbf(m, "r_foreign_many.dbf")'

# python3-dbf: its table types dBASE III with memo, Clipper (a character
# field wider than 255), FoxPro 2 and Visual FoxPro (its own types, and
# nullable fields, which add the system field _NullFlags).
$PY - <<'PYTHON'
import datetime, decimal, dbf
def make(name, spec, kind, rows):
    t = dbf.Table(name, spec, dbf_type=kind)
    t.open(dbf.READ_WRITE)
    for r in rows:
        t.append(r)
    t.close()
make('dbf_db3_memo', 'name C(10); qty N(6,2); ok L; born D; note M', 'db3',
     [('bolt', 1.5, True, datetime.date(2001, 2, 3), 'a memo'), ('nut', -2.25, False, None, '')])
make('dbf_clipper', 'code C(6); text C(300); qty N(8,3)', 'clp',
     [('A1', 'x' * 280, 3.125), ('B2', 'short', -1)])
make('dbf_foxpro', 'name C(12); price F(10,3); count N(5,0); note M', 'fp',
     [('widget', 2.5, 7, 'memo'), ('gadget', -13.25, 0, '')])
make('dbf_vfp_types', 'name C(12); qty N(8,2); price Y; made T; ratio B; count I; ok L; born D; note M; pic G; num F(10,3)',
     'vfp', [('bolt', 12.5, decimal.Decimal('3.2500'), datetime.datetime(2020, 5, 6, 7, 8, 9), 0.125, 42, True,
              datetime.date(2001, 2, 3), 'memo text', b'', 1.5),
             ('nut', -1, decimal.Decimal('0.0001'), None, -2.5, -7, False, None, '', b'', 0)])
make('dbf_vfp_null', 'name C(12); qty N(8,2) NULL; code C(4) NULL', 'vfp', [('a', None, 'x'), ('b', 3.5, None)])
PYTHON

# Perl's XBase module.
perl -MXBase -e '
my $t = XBase->create(name => "perl_xbase.dbf", field_names => ["ID","NAME","PRICE","OK","BORN","NOTE"],
  field_types => ["N","C","N","L","D","M"], field_lengths => [6,20,10,1,8,10], field_decimals => [0,0,2,0,0,0])
  or die XBase->errstr;
$t->set_record(0, 1, "Widget", 2.5, 1, "20200101", "a note");
$t->set_record(1, 2, "Gadget", -13.25, 0, "19991231", "");
$t->close;'

# Byte edits of those files, for what the programs here do not write but
# users' files hold: numbers in E notation, an end mark a text-mode copy
# changed, a layer without attribute fields, a dBASE IV version byte; and
# two files no dBASE program reads: a level 7 header, one byte.
$PY - <<'PYTHON'
import struct
def edit(src, dst, change):
    b = bytearray(open(src, 'rb').read())
    change(b)
    open(dst, 'wb').write(bytes(b))
def fields(b):
    n = 0
    while b[32 + 32 * n] != 0x0D:
        n += 1
    out, off = [], 1
    for i in range(n):
        d = b[32 + 32 * i: 64 + 32 * i]
        w = d[16]
        out.append((d[:11].split(b'\0')[0].decode('latin-1'), chr(d[11]), off, w))
        off += w
    return out
def enotation(b):
    hl, rl, count = struct.unpack_from('<H', b, 8)[0], struct.unpack_from('<H', b, 10)[0], struct.unpack_from('<I', b, 4)[0]
    for name, kind, off, w in fields(b):
        if kind != 'N' or w != 24:
            continue
        for r in range(count):
            at = hl + r * rl + off
            text = ('%.15E' % float(b[at:at + w].decode())).rjust(w)
            b[at:at + w] = text.encode()
edit('gdal_points.dbf', 'gdal_points_enotation.dbf', enotation)
def linefeed(b):
    n = len(fields(b))
    b[32 + 32 * n] = 0x0A
edit('gdal_points.dbf', 'gdal_points_linefeed.dbf', linefeed)
def nofields(b):
    count = struct.unpack_from('<I', b, 4)[0]
    head = bytearray(b[:32]) + b'\r'
    struct.pack_into('<H', head, 8, 33)
    struct.pack_into('<H', head, 10, 1)
    b[:] = head + b' ' * count + b'\x1a'
edit('gdal_points.dbf', 'gdal_points_nofields.dbf', nofields)
def dbase4(b):
    b[0] = 0x8B
edit('dbf_db3_memo.dbf', 'dbf_dbase4_memo.dbf', dbase4)
def currency(b):
    # Visual FoxPro itself keeps a currency field's four decimals in the
    # decimal byte (python3-dbf writes 0 there).
    for i, (name, kind, off, w) in enumerate(fields(b)):
        if kind == 'Y':
            b[32 + 32 * i + 17] = 4
edit('dbf_vfp_types.dbf', 'dbf_vfp_currency.dbf', currency)
# dBASE level 7: a 68-byte header (with a language driver name), one 48-byte
# descriptor, the end mark, one row.
head = bytearray(68)
head[0:4] = bytes([0x04, 126, 1, 1])
struct.pack_into('<IHH', head, 4, 1, 68 + 48 + 1, 1 + 10)
head[32:36] = b'DB\x00\x00'
desc = bytearray(48)
desc[0:4] = b'NAME'
desc[32] = ord('C')
desc[33] = 10
open('level7.dbf', 'wb').write(bytes(head + desc + b'\r' + b' ' + b'level seven'[:10] + b'\x1a'))
open('onebyte.dbf', 'wb').write(b'\x03')
PYTHON
cp dbf_db3_memo.dbt dbf_dbase4_memo.dbt
cp dbf_vfp_types.fpt dbf_vfp_currency.fpt
