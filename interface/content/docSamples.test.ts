import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, test } from "vitest";
import { SAMPLE_DOCS, sampleBlob } from "./docSamples";

// Python's zipfile and XML parser read the package as any other program would.
const CHECK = `
import sys, zipfile, xml.dom.minidom
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
names = z.namelist()
assert "[Content_Types].xml" in names and "_rels/.rels" in names, names
doc = xml.dom.minidom.parseString(z.read("word/document.xml"))
for p in doc.getElementsByTagName("w:p"):
    print("".join(t.firstChild.data if t.firstChild else "" for t in p.getElementsByTagName("w:t")))
`;

function paragraphsOf(bytes: Uint8Array): string[] {
  const dir = mkdtempSync(join(tmpdir(), "docx-"));
  const file = join(dir, "sample.docx");
  writeFileSync(file, bytes);
  return execFileSync("python3", ["-c", CHECK, file], { encoding: "utf8" }).replace(/\n$/, "").split("\n");
}

describe("sample Word documents", () => {
  test.each(Object.keys(SAMPLE_DOCS))("%s opens with zipfile and holds its paragraphs", (name) => {
    const blob = sampleBlob(`sample:docx:${name}`)!;
    expect(blob.mime).toBe("application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    const expected = SAMPLE_DOCS[name].map((p) => (typeof p === "string" ? p : p.runs.join("")));
    expect(paragraphsOf(blob.bytes)).toEqual(expected);
  });

  test("the order confirmation keeps the parcel placeholder split over two runs", () => {
    const xml = new TextDecoder().decode(sampleBlob("sample:docx:auftragsbestaetigung")!.bytes);
    expect(xml).toContain(">f{variablen.flu</w:t></w:r><w:r><w:t xml:space=\"preserve\">rstueck}<");
    expect(paragraphsOf(sampleBlob("sample:docx:auftragsbestaetigung")!.bytes)).toContain("Gemarkung f{variablen.gemarkung}, Flurstück f{variablen.flurstueck}");
  });

  test("an unknown name gives no document", () => {
    expect(sampleBlob("sample:docx:gibt-es-nicht")).toBeNull();
  });
});
