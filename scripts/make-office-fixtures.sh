#!/usr/bin/env bash
# Writes office documents made by LibreOffice into the folder given as $1: a
# flat OpenDocument sheet written here by hand (a hidden first sheet, a merged
# title, numbers, a date, a wide column and 2,500 repeated rows), converted by
# LibreOffice to .xlsx and .ods; and an HTML page with a stored picture, a
# picture linked from outside and a table, converted to .docx.
set -euo pipefail
out=${1:?usage: make-office-fixtures.sh FOLDER}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/punkte.fods" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:config="urn:oasis:names:tc:opendocument:xmlns:config:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:settings><config:config-item-set config:name="ooo:view-settings"><config:config-item-map-indexed config:name="Views"><config:config-item-map-entry><config:config-item config:name="ViewId" config:type="string">view1</config:config-item><config:config-item config:name="ActiveTable" config:type="string">Punkte</config:config-item></config:config-item-map-entry></config:config-item-map-indexed></config:config-item-set></office:settings>
<office:automatic-styles>
<style:style style:name="ta1" style:family="table"><style:table-properties table:display="true"/></style:style>
<style:style style:name="taHidden" style:family="table"><style:table-properties table:display="false"/></style:style>
<style:style style:name="coWide" style:family="table-column"><style:table-column-properties style:column-width="2in"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet>
<table:table table:name="Intern" table:style-name="taHidden"><table:table-row><table:table-cell office:value-type="string"><text:p>geheim</text:p></table:table-cell></table:table-row></table:table>
<table:table table:name="Punkte" table:style-name="ta1">
<table:table-column table:style-name="coWide"/><table:table-column table:number-columns-repeated="2"/>
<table:table-row><table:table-cell table:number-columns-spanned="3" office:value-type="string"><text:p>Grenzpunkte Berger</text:p></table:table-cell><table:covered-table-cell table:number-columns-repeated="2"/></table:table-row>
<table:table-row><table:table-cell office:value-type="string"><text:p>Punkt</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Ost</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Nord</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell office:value-type="float" office:value="1"><text:p>1</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="100.5"><text:p>100.5</text:p></table:table-cell><table:table-cell office:value-type="date" office:date-value="2026-03-02"><text:p>2026-03-02</text:p></table:table-cell></table:table-row>
</table:table>
<table:table table:name="Lang" table:style-name="ta1">
<table:table-row table:number-rows-repeated="2500"><table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row>
</table:table>
</office:spreadsheet></office:body></office:document>
XML
for ext in xlsx ods; do
  soffice -env:UserInstallation="file://$work/lo" --headless --convert-to "$ext" --outdir "$out" "$work/punkte.fods" > /dev/null 2>&1
done
# LibreOffice writes every sheet of an .xlsx as visible; the first one is marked hidden here with Python's zipfile.
python3 - "$out/punkte.xlsx" <<'PY'
import sys, zipfile, os
path = sys.argv[1]
tmp = path + '.tmp'
with zipfile.ZipFile(path) as src, zipfile.ZipFile(tmp, 'w', zipfile.ZIP_DEFLATED) as dst:
    for item in src.infolist():
        data = src.read(item.filename)
        if item.filename == 'xl/workbook.xml':
            data = data.replace(b'state="visible"', b'state="hidden"', 1)
        dst.writestr(item, data)
os.replace(tmp, path)
PY

convert -size 40x30 xc:'rgb(40,160,90)' "$work/pic.png"
cat > "$work/bericht.html" <<HTML
<html><head><meta charset="utf-8"><title>Bericht</title></head><body>
<h1>Grenzpunkte Berger</h1><p>Aufmaß vom März mit <b>fetter</b> Schrift.</p>
<p><img src="data:image/png;base64,$(base64 -w0 "$work/pic.png")" width="40" height="30" alt="Plan"></p>
<p><img src="http://example.com/aussen.png" width="40" height="30" alt="Aussen"></p>
<table border="1"><tr><td>Punkt</td><td>Ost</td></tr><tr><td>1</td><td>100,5</td></tr></table>
</body></html>
HTML
soffice -env:UserInstallation="file://$work/lo" --headless --convert-to 'docx:MS Word 2007 XML' --outdir "$out" "$work/bericht.html" > /dev/null 2>&1
