#!/usr/bin/env bash
# Benchmarks the document readers: the title (and a PDF's page count) of 1,600 documents against
# exiftool -fast, and the page texts of 200 twenty-page PDFs against pdftotext -raw run per file,
# over the same files in the same run; prints the ratios (goals: at least 5 and 3 times faster).
#
#   scripts/bench_documents.sh [benchmark flags]
#
# The documents are made here in a temporary folder and removed at the end: 900 text PDFs of 1
# to 20 pages from ghostscript (half of them rewritten by qpdf with object streams), 100 PDFs of
# about 5 MB holding one photo, and 600 DOCX, ODT and EPUB archives written with python's
# zipfile. ghostscript, qpdf, ffmpeg, poppler-utils and exiftool (with the ZIP module it needs
# for Office files) are installed when missing. The release build goes to
# ${ZELV_BENCH_BUILD_DIR:-build/bench}.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install_packages.sh bench ghostscript qpdf ffmpeg poppler-utils libimage-exiftool-perl \
  libarchive-zip-perl
bash scripts/deps.sh

BUILD_DIR="${ZELV_BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELV_BUILD_BENCH=ON \
  -DZELV_BUILD_TESTS=OFF -DZELV_SANITIZE=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "${ZELV_JOBS:-$(nproc)}" --target bench_documents

WORK=$(mktemp -d "${TMPDIR:-/tmp}/zelv-bench-documents.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/base" "$WORK/docs" "$WORK/texts"
export TZ=UTC LC_ALL=C

echo "bench: making 1,600 documents in $WORK"
# Text PDFs of 1, 2, 5, 10 and 20 pages, each page a few lines of running text.
for pages in 1 2 5 10 20; do
  {
    echo "%!PS"
    echo "[ /Title (Bench document of $pages pages) /Author (Bench Writer) /DOCINFO pdfmark"
    echo "/Helvetica findfont 11 scalefont setfont"
    for p in $(seq 1 "$pages"); do
      for l in $(seq 1 30); do
        echo "72 $((760 - 22 * l)) moveto (Page $p line $l of the bench text with several plain words) show"
      done
      echo "showpage"
    done
  } >"$WORK/base/text_$pages.ps"
  gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -o "$WORK/base/text_$pages.pdf" "$WORK/base/text_$pages.ps"
  qpdf --object-streams=generate "$WORK/base/text_$pages.pdf" "$WORK/base/objstm_$pages.pdf"
  rm "$WORK/base/text_$pages.ps"
done
# A PDF of about 5 MB around one noisy photo (a JPEG image stream).
ffmpeg -v error -y -f lavfi -i "nullsrc=size=2400x1800,geq=random(1)*255:128:128" -frames:v 1 -q:v 2 \
  "$WORK/base/photo.jpg"
python3 - "$WORK/base" <<'EOF'
import os, sys, zipfile
base = sys.argv[1]
jpeg = open(base + "/photo.jpg", "rb").read()
objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 4 0 R >> >> /Contents 5 0 R >>",
        b"<< /Type /XObject /Subtype /Image /Width 2400 /Height 1800 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length %d >>\nstream\n" % len(jpeg) + jpeg + b"\nendstream",
        b"<< /Length 35 >>\nstream\nq 612 0 0 459 0 0 cm /Im1 Do Q\nendstream",
        b"<< /Title (Bench photo) /Author (Bench Writer) >>"]
out = bytearray(b"%PDF-1.4\n")
offsets = []
for i, o in enumerate(objs, 1):
    offsets.append(len(out))
    out += b"%d 0 obj\n" % i + o + b"\nendobj\n"
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
for off in offsets:
    out += b"%010d 00000 n \n" % off
out += b"trailer\n<< /Size %d /Root 1 0 R /Info 6 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
open(base + "/photo.pdf", "wb").write(out)
os.remove(base + "/photo.jpg")

def write(name, entries):
    with zipfile.ZipFile(base + "/" + name, "w", zipfile.ZIP_DEFLATED) as z:
        for path, text in entries:
            z.writestr(zipfile.ZipInfo(path, date_time=(2024, 1, 2, 3, 4, 6)), text)
body = "<w:p><w:r><w:t>" + "Some running text of the bench document. " * 200 + "</w:t></w:r></w:p>"
core = ('<?xml version="1.0" encoding="UTF-8"?><cp:coreProperties '
        'xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>Bench word document</dc:title>'
        '<dc:creator>Bench Writer</dc:creator></cp:coreProperties>')
app = ('<?xml version="1.0" encoding="UTF-8"?><Properties '
       'xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"><Pages>3</Pages></Properties>')
types = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="xml" ContentType="application/xml"/>'
         '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
         '<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>'
         '<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/></Types>')
rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
        '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>'
        '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/></Relationships>')
write("doc.docx", [("[Content_Types].xml", types), ("_rels/.rels", rels),
                   ("word/document.xml", '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>' + body + '</w:body></w:document>'),
                   ("docProps/core.xml", core), ("docProps/app.xml", app)])
meta = ('<?xml version="1.0" encoding="UTF-8"?><office:document-meta xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" xmlns:dc="http://purl.org/dc/elements/1.1/" office:version="1.3">'
        '<office:meta><dc:title>Bench text document</dc:title><dc:creator>Bench Writer</dc:creator>'
        '<meta:document-statistic meta:page-count="3"/></office:meta></office:document-meta>')
write("doc.odt", [("mimetype", "application/vnd.oasis.opendocument.text"), ("meta.xml", meta),
                  ("content.xml", "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">" + "text " * 2000 + "</office:document-content>")])
opf = ('<?xml version="1.0" encoding="UTF-8"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="id">'
       '<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:identifier id="id">urn:uuid:1</dc:identifier>'
       '<dc:title>Bench book</dc:title><dc:creator>Bench Writer</dc:creator><dc:language>en</dc:language></metadata>'
       '<manifest><item id="c" href="c.xhtml" media-type="application/xhtml+xml"/></manifest><spine><itemref idref="c"/></spine></package>')
container = ('<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
             '<rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/></rootfiles></container>')
write("book.epub", [("mimetype", "application/epub+zip"), ("META-INF/container.xml", container), ("OEBPS/content.opf", opf),
                    ("OEBPS/c.xhtml", "<html><body><p>" + "Chapter text. " * 2000 + "</p></body></html>")])
EOF
n=0
copy() { cp "$1" "$WORK/docs/DOC_$(printf %05d "$n").${1##*.}"; n=$((n + 1)); }
pagesets=(1 2 5 10 20)
for i in $(seq 0 899); do
  p=${pagesets[$((i % 5))]}
  if [ $((i % 2)) -eq 0 ]; then copy "$WORK/base/text_$p.pdf"; else copy "$WORK/base/objstm_$p.pdf"; fi
done
for i in $(seq 0 99); do copy "$WORK/base/photo.pdf"; done
for i in $(seq 0 599); do
  case $((i % 3)) in 0) copy "$WORK/base/doc.docx" ;; 1) copy "$WORK/base/doc.odt" ;; 2) copy "$WORK/base/book.epub" ;; esac
done
for i in $(seq 0 199); do
  if [ $((i % 2)) -eq 0 ]; then src="$WORK/base/text_20.pdf"; else src="$WORK/base/objstm_20.pdf"; fi
  cp "$src" "$WORK/texts/TEXT_$(printf %05d "$i").pdf"
done
echo "bench: $(du -sh "$WORK/docs" | cut -f1) in $(find "$WORK/docs" -type f | wc -l) documents," \
  "$(find "$WORK/texts" -type f | wc -l) PDFs for page texts"

"$BUILD_DIR/bench/bench_documents" --docs-dir="$WORK/docs" --texts-dir="$WORK/texts" --work-dir="$WORK" "$@"
