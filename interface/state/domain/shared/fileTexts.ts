// German and English texts of the file tree, storage, project state, folder
// project and Microsoft 365 link operations. They join the domain library's
// table when this module is first imported; a key the table already holds
// keeps its text there.

import { DOMAIN_MESSAGES } from "./domainMessages";

const TEXTS: Record<string, readonly [string, string]> = {
  // names
  "files.theNameCanTBe": ["Der Name darf nicht leer sein.", "The name can't be empty."],
  "files.aNameCanTContain": [
    "Ein Name darf keines dieser Zeichen enthalten: \\ / : * ? \" < > |",
    "A name can't contain any of these characters: \\ / : * ? \" < > |",
  ],
  "files.invalidName": ["Ungültiger Name.", "Invalid name."],
  "files.theNameIsTooLong": ["Der Name ist zu lang.", "The name is too long."],
  "files.copy": ["{base0} - Kopie", "{base0} - Copy"],
  "common.newFolder": ["Neuer Ordner", "New folder"],
  "files.itemNotFound": ["Element nicht gefunden.", "Item not found."],
  "files.alreadyExistsInThisFolder": ["„{trimmed}“ existiert in diesem Ordner bereits.", "“{trimmed}” already exists in this folder."],

  // type labels
  "files.fileFolder": ["Dateiordner", "File folder"],
  "files.documentOf": ["{format}-Dokument", "{format} document"],
  "files.imageOf": ["{format}-Bild", "{format} image"],
  "files.pointCloudOf": ["{format}-Punktwolke", "{format} point cloud"],
  "files.file": ["{toUpperCase}-Datei", "{toUpperCase} file"],
  "files.excelWorkbook": ["Microsoft Excel-Arbeitsmappe", "Microsoft Excel Workbook"],
  "files.wordDocument": ["Microsoft Word-Dokument", "Microsoft Word Document"],
  "files.textDocument": ["Textdokument", "Text Document"],
  "files.markdownDocument": ["Markdown-Dokument", "Markdown Document"],
  "files.autocadDrawing": ["AutoCAD-Zeichnung", "AutoCAD Drawing"],
  "files.dxfDrawing": ["DXF-Zeichnung", "DXF Drawing"],
  "files.compressedZippedFolder": ["ZIP-komprimierter Ordner", "Compressed (zipped) Folder"],
  "files.powerpointPresentation": ["Microsoft PowerPoint-Präsentation", "Microsoft PowerPoint Presentation"],
  "files.emailMessage": ["E-Mail-Nachricht", "Email Message"],
  "files.outlookItem": ["Outlook-Element", "Outlook Item"],
  "common.file": ["Datei", "File"],

  // shares
  "files.peopleIn": ["Personen in {name}", "People in {name}"],
  "common.edit": ["Bearbeiten", "Edit"],
  "common.show": ["Anzeigen", "Show"],

  // storage and project bases
  "setup.networkDrive": ["Netzlaufwerk", "Network drive"],
  "common.company": ["Unternehmen", "Company"],
  "common.projects": ["Projekte", "Projects"],
  "common.archive": ["Archiv", "Archive"],
  "projectFolders.overlaps": [
    "Liegt in bzw. über dem Projekt-Überordner „{name}“ – sonst wären Ordner doppelt Projekte",
    "Lies inside or above the project parent folder “{name}” – folders would otherwise be projects twice",
  ],
  "bez.missing": ["Bezeichnung fehlt", "Name missing"],

  // folder projects and linked folders
  "folderProjects.alreadyInProject": ["Ordner gehört schon zu einem Projekt", "Folder already belongs to a project"],
  "folderProjects.noLocation": ["Für diese Ablage ist noch kein Ort eingerichtet", "This storage has no location yet"],
  "common.folder": ["Ordner", "Folder"],

  // Microsoft 365 links
  "m365.documentsOnenoteNotebooks": ["{oneDriveOf}/Documents/Notizbücher/{enc}", "{oneDriveOf}/Documents/OneNote Notebooks/{enc}"],
  "common.untitledPage": ["Unbenannte Seite", "Untitled page"],
};

for (const [key, texts] of Object.entries(TEXTS)) {
  if (!(key in DOMAIN_MESSAGES)) DOMAIN_MESSAGES[key] = texts;
}

/** Imported for its effect: the texts above are in the table. */
export const FILE_TEXTS_READY = true;
