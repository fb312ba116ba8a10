#!/usr/bin/env bash
# Writes preview fixtures made by independent tools into the folder given as $1:
# LibreOffice documents (ODT and ODS carry their own thumbnail; LibreOffice puts
# none into DOCX, so a copy gets an ImageMagick JPEG and its relationship added
# with Python's zipfile), a ZIP64-marked copy, Photoshop files from ImageMagick,
# tar, tgz and gz from GNU tar and gzip, and a mail from Python's email package.
set -euo pipefail
out=${1:?usage: make-preview-fixtures.sh FOLDER}
mkdir -p "$out"
cd "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf 'Lageplan Berger\nGrenzpunkte und Gebäude\n' > "$work/bericht.txt"
printf 'Punkt;Ost;Nord\n1;100,5;200\n2;110;205\n' > "$work/tabelle.csv"
for spec in "odt bericht.txt" "docx bericht.txt" "ods tabelle.csv"; do
  set -- $spec
  soffice -env:UserInstallation="file://$work/lo" --headless --convert-to "$1" --outdir "$out" "$work/$2" > /dev/null 2>&1
done

convert -size 160x120 xc:'rgb(40,160,90)' "$work/thumb.jpg"
python3 - "$work/thumb.jpg" <<'PY'
import sys, zipfile
thumb = open(sys.argv[1], 'rb').read()
with zipfile.ZipFile('bericht.docx') as src, zipfile.ZipFile('bericht-thumb.docx', 'w', zipfile.ZIP_DEFLATED) as dst:
    for item in src.infolist():
        data = src.read(item.filename)
        if item.filename == '_rels/.rels':
            data = data.replace(b'</Relationships>', b'<Relationship Id="rIdThumb" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail" Target="docProps/thumbnail.jpeg"/></Relationships>')
        dst.writestr(item, data)
    dst.writestr('docProps/thumbnail.jpeg', thumb)
# The same document marked as ZIP64: the directory offset of the end record set to FFFFFFFF.
data = bytearray(open('bericht-thumb.docx', 'rb').read())
end = data.rfind(b'PK\x05\x06')
data[end + 16:end + 20] = b'\xff\xff\xff\xff'
open('bericht-zip64.docx', 'wb').write(bytes(data))
PY

convert -size 2600x1300 xc:'rgb(200,100,50)' -depth 8 rgb.psd
convert -size 300x200 xc:'rgb(200,100,50)' -colorspace CMYK -depth 8 cmyk.psd

mkdir -p "$work/tar/docs"
printf 'hallo' > "$work/tar/docs/a.txt"
printf 'Aufmaß' > "$work/tar/$(printf 'langer-ordnername-%.0s' 1 2 3 4 5 6 7 8)plan.txt"
tar --format=gnu -cf archiv.tar -C "$work/tar" .
tar --format=gnu -czf archiv.tgz -C "$work/tar" .
printf 'Protokoll der Messung\n' > bericht.txt
gzip -kf bericht.txt
rm bericht.txt

python3 - <<'PY'
from email.message import EmailMessage
from email.headerregistry import Address, Group
m = EmailMessage()
m['Subject'] = 'Grenzpunkte Berger'
m['From'] = Address('Jonas Keller', addr_spec='jonas@example.com')
m['To'] = Group('Team', [Address('Ana', addr_spec='ana@example.com'), Address('Bo', addr_spec='bo@example.com')])
m['Date'] = 'Mon, 02 Mar 2026 08:00:00 +0100'
m.set_content('Hallo Team')
m.add_alternative('<p>Plan: <img src="cid:plan@x"></p>', subtype='html')
m.get_payload()[1].add_related(b'\x89PNG\r\n\x1a\nbild', maintype='image', subtype='png', cid='<plan@x>')
m.add_attachment(b'%PDF-1.7 test', maintype='application', subtype='pdf', filename='Angebot.pdf')
open('mail.eml', 'wb').write(bytes(m))
PY
