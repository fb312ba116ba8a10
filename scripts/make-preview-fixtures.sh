#!/usr/bin/env bash
# Writes preview fixtures made by independent tools into the folder given as $1:
# LibreOffice documents (ODT and ODS carry their own thumbnail; LibreOffice puts
# none into DOCX, so a copy gets an ImageMagick JPEG and its relationship added
# with Python's zipfile), ZIP64 copies of it by bsdtar, Photoshop files from
# ImageMagick, tar, tgz and gz from GNU tar, gzip and bsdtar, a mail from Python's
# email package, drawings and maps from GDAL's ogr2ogr (one projected source with
# three layers, as DXF, GeoJSON, KML, GPX and a shapefile), a height raster with
# no-data cells and reduced pages from gdal_translate and gdaladdo, and an Outlook
# message from our libgsf writer together with msgconvert's MIME of it.
set -euo pipefail
# A missing tool fails the run with its name instead of leaving fixtures out.
missing=()
for tool in soffice convert python3 /usr/bin/python3 bsdtar tar gzip ogr2ogr gdal_translate gdaladdo msgconvert; do
  command -v "$tool" > /dev/null 2>&1 || missing+=("$tool")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "make-preview-fixtures: missing ${missing[*]} (scripts/install-deps.sh installs them)" >&2
  exit 1
fi
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: make-preview-fixtures.sh FOLDER}
mkdir -p "$out"
cd "$out"
work=$(mktemp -d)
trap 'jobs -p | xargs -r kill 2> /dev/null; rm -rf "$work"' EXIT

# The maps, the raster and the Outlook message need nothing from above: they are written while
# LibreOffice converts.
maps_and_message() {
  # One projected source (ETRS89 / UTM zone 32N): two boundary stones, a boundary line and a
  # building, named with umlauts, in one CSV; the VRT splits it into three layers for the formats
  # that keep layers apart.
  cat > "$work/quelle.csv" <<'CSV'
WKT,Layer,name
"POINT (565010 5934010)",Grenzpunkte,Grenzstein Süd
"POINT (565090 5934070)",Grenzpunkte,Grenzstein Nord
"LINESTRING (565000 5934000,565100 5934000,565100 5934080)",Flurgrenze,Grenze Müller
"POLYGON ((565020 5934020,565060 5934020,565060 5934050,565020 5934050,565020 5934020))",Gebäude,Wohnhaus Größe
CSV
  {
    echo '<OGRVRTDataSource>'
    for layer in "grenzpunkte Grenzpunkte wkbPoint" "flurgrenze Flurgrenze wkbLineString" "gebaeude Gebäude wkbPolygon"; do
      set -- $layer
      echo "<OGRVRTLayer name=\"$1\"><SrcDataSource relativeToVRT=\"1\">quelle.csv</SrcDataSource>"
      echo "<SrcSQL>SELECT * FROM quelle WHERE Layer = '$2'</SrcSQL><GeometryType>$3</GeometryType>"
      echo '<LayerSRS>EPSG:25832</LayerSRS><GeometryField encoding="WKT" field="WKT"/><Field name="Layer"/><Field name="name"/></OGRVRTLayer>'
    done
    echo '</OGRVRTDataSource>'
  } > "$work/quelle.vrt"
  csv=(-a_srs EPSG:25832 -oo KEEP_GEOM_COLUMNS=NO)
  # DXF and GeoJSON hold one layer per file; DXF keeps only the layer name of the attributes.
  ogr2ogr -f DXF plan.dxf "$work/quelle.csv" "${csv[@]}" -select Layer
  ogr2ogr -f GeoJSON plan.geojson "$work/quelle.csv" "${csv[@]}" -nln plan
  ogr2ogr -f KML plan.kml "$work/quelle.vrt"
  # GPX has waypoints and routes but no areas, and only its own fields.
  ogr2ogr -f GPX plan.gpx "$work/quelle.vrt" grenzpunkte flurgrenze -t_srs EPSG:4326 -select name
  # The attributes in windows-1252, named by the .cpg; the .prj names the projection.
  ogr2ogr -f 'ESRI Shapefile' gebaeude.shp "$work/quelle.vrt" gebaeude -lco ENCODING=CP1252

  # Heights on a 16 × 8 grid of 5 m cells, the top left 2 × 2 cells without a value, with two
  # reduced pages.
  python3 - "$work/hoehen.asc" <<'PY'
import sys
rows = [' '.join('-9999' if x < 2 and y < 2 else f'{10 + x + y * 0.5:g}' for x in range(16)) for y in range(8)]
open(sys.argv[1], 'w').write('ncols 16\nnrows 8\nxllcorner 565000\nyllcorner 5934000\ncellsize 5\n' + '\n'.join(rows) + '\n')
PY
  gdal_translate -q -of GTiff -ot Float32 -a_srs EPSG:25832 -a_nodata -9999 "$work/hoehen.asc" dgm.tif
  gdaladdo -q -r nearest dgm.tif 2 4
  rm -f dgm.tif.aux.xml

  # An Outlook message with a Unicode subject and a plain body, and msgconvert's MIME of it.
  /usr/bin/python3 "$here/make-msg-fixture.py" --plain gruss.msg
  msgconvert --outfile gruss.eml gruss.msg
}
maps_and_message &
maps=$!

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
PY

# The same document as ZIP64 from bsdtar: so small that its classic end record still holds the
# real directory offset; and a copy with that offset set to FFFFFFFF, as in a file past 4 GiB.
mkdir "$work/docx"
bsdtar -xf bericht-thumb.docx -C "$work/docx"
bsdtar --format zip --options zip:zip64 -cf bericht-zip64.docx -C "$work/docx" '[Content_Types].xml' _rels docProps word
python3 - <<'PY'
data = bytearray(open('bericht-zip64.docx', 'rb').read())
assert b'PK\x06\x06' in data, 'bsdtar wrote no ZIP64 end record'
end = data.rfind(b'PK\x05\x06')
data[end + 16:end + 20] = b'\xff\xff\xff\xff'
open('bericht-zip64-marked.docx', 'wb').write(bytes(data))
PY

convert -size 2600x1300 xc:'rgb(200,100,50)' -depth 8 rgb.psd
convert -size 300x200 xc:'rgb(200,100,50)' -colorspace CMYK -depth 8 cmyk.psd

mkdir -p "$work/tar/docs"
printf 'hallo' > "$work/tar/docs/a.txt"
printf 'Aufmaß' > "$work/tar/$(printf 'langer-ordnername-%.0s' 1 2 3 4 5 6 7 8)plan.txt"
tar --format=gnu -cf archiv.tar -C "$work/tar" .
tar --format=gnu -czf archiv.tgz -C "$work/tar" .
# bsdtar writes pax: the long name goes into an "x" header instead of GNU's "L".
bsdtar -cf archiv-bsdtar.tar -C "$work/tar" .
bsdtar -czf archiv-bsdtar.tgz -C "$work/tar" .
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

wait "$maps"
