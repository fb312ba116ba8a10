// Names and kinds of file nodes: splitting and checking names, unique names
// per folder, categories, MIME types and type labels.

import type { AppState, FileNode } from "../../core/records";
import { msg } from "../shared/domainMessages";
import { utf8Size } from "../shared/fileNames";
import { peekChildren } from "./fileLookups";

// ------------------------------------------------------------ names and kinds

/** Stem and extension (with its dot); a leading dot does not start an extension. */
export function splitName(name: string): { stem: string; ext: string } {
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return { stem: name, ext: "" };
  return { stem: name.slice(0, dot), ext: name.slice(dot) };
}

export function extOf(name: string): string {
  return splitName(name ?? "").ext.slice(1).toLowerCase();
}

const FORBIDDEN = /[\\/:*?"<>|]/;

/** A problem with a name (as a message), or null when it is usable. */
export function validateName(name: string): string | null {
  const trimmed = (name ?? "").trim();
  if (!trimmed) return msg("files.theNameCanTBe");
  if (FORBIDDEN.test(trimmed)) return msg("files.aNameCanTContain");
  if (/^\.+$/.test(trimmed)) return msg("files.invalidName");
  if (trimmed.length > 200) return msg("files.theNameIsTooLong");
  return null;
}

export interface UniqueNameOptions {
  folder?: boolean;
  copy?: boolean;
  excludeId?: string;
}

/** A name no other live child of the folder has (ignoring case): a copy name first when asked, then " (2)", " (3)" … */
export function uniqueName(state: AppState, rootId: string, parentId: string | null, name: string, options: UniqueNameOptions = {}): string {
  return freeName(takenNames(state, rootId, parentId, options.excludeId), name, options);
}

/** The lower-cased names of the folder's live children. */
export function takenNames(state: AppState, rootId: string, parentId: string | null, excludeId?: string): Set<string> {
  return new Set(
    peekChildren(state, rootId, parentId)
      .filter((c) => c.id !== excludeId)
      .map((c) => c.name.toLowerCase()),
  );
}

/** The name, or the first of its copy and numbered forms, that is not among the lower-cased `taken`. */
export function freeName(taken: ReadonlySet<string>, name: string, options: UniqueNameOptions = {}): string {
  const { stem, ext } = options.folder ? { stem: name, ext: "" } : splitName(name);
  const base = options.copy ? msg("files.copy", { base0: stem }) : stem;
  let candidate = `${base}${ext}`;
  for (let n = 2; taken.has(candidate.toLowerCase()); n++) candidate = `${base} (${n})${ext}`;
  return candidate;
}

const IMAGE_EXTS = new Set(["jpg", "jpeg", "png", "gif", "webp", "bmp", "svg", "heic", "tif", "tiff"]);

export type FileCategory =
  | "folder" | "pdf" | "image" | "sheet" | "doc" | "csv" | "text" | "cad" | "points" | "archive" | "code" | "mail" | "other";

export function categoryOf(node: Pick<FileNode, "name" | "kind" | "mime">): FileCategory {
  if (node.kind === "folder") return "folder";
  const ext = extOf(node.name);
  const mime = (node.mime ?? "").toLowerCase();
  if (ext === "pdf") return "pdf";
  if (IMAGE_EXTS.has(ext)) return "image";
  if (["xlsx", "xls", "ods"].includes(ext)) return "sheet";
  if (["docx", "doc", "odt", "rtf"].includes(ext)) return "doc";
  if (ext === "csv") return "csv";
  if (["txt", "md", "log", "ini"].includes(ext)) return "text";
  if (["dwg", "dxf", "dgn"].includes(ext)) return "cad";
  if (["las", "laz", "e57", "xyz", "ply"].includes(ext)) return "points";
  if (["zip", "7z", "rar"].includes(ext)) return "archive";
  if (["xml", "json", "html", "js", "ts", "gml"].includes(ext)) return "code";
  if (["eml", "msg"].includes(ext)) return "mail";
  if (mime.startsWith("image/")) return "image";
  if (mime === "text/plain") return "text";
  return "other";
}

const MIMES: Record<string, string> = {
  txt: "text/plain",
  md: "text/markdown",
  csv: "text/csv",
  pdf: "application/pdf",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  png: "image/png",
  xml: "application/xml",
  json: "application/json",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  xlsx: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
  dxf: "image/vnd.dxf",
  dwg: "application/acad",
  zip: "application/zip",
};

export function mimeFor(name: string): string {
  return MIMES[extOf(name)] ?? "application/octet-stream";
}

const TEXT_EXTS = new Set(["txt", "md", "csv", "xml", "json", "log", "ini", "gml", "html"]);

export function isTextLike(node: Pick<FileNode, "name" | "mime">): boolean {
  return TEXT_EXTS.has(extOf(node.name)) || (node.mime ?? "").toLowerCase().startsWith("text/");
}

const DOCUMENT_FORMATS: Record<string, string> = { pdf: "PDF", xml: "XML" };
const IMAGE_FORMATS: Record<string, string> = { jpg: "JPEG", jpeg: "JPEG", png: "PNG", gif: "GIF", webp: "WebP", svg: "SVG", heic: "HEIC", tif: "TIFF", tiff: "TIFF" };
const CLOUD_FORMATS: Record<string, string> = { las: "LAS", laz: "LAZ", e57: "E57" };
const NAMED_TYPES: Record<string, string> = {
  xlsx: "files.excelWorkbook",
  xls: "files.excelWorkbook",
  docx: "files.wordDocument",
  doc: "files.wordDocument",
  txt: "files.textDocument",
  md: "files.markdownDocument",
  dwg: "files.autocadDrawing",
  dxf: "files.dxfDrawing",
  zip: "files.compressedZippedFolder",
  pptx: "files.powerpointPresentation",
  eml: "files.emailMessage",
  msg: "files.outlookItem",
};

/** The type shown in lists and properties, as the desktop's file manager names it. */
export function typeLabel(node: Pick<FileNode, "name" | "kind">): string {
  if (node.kind === "folder") return msg("files.fileFolder");
  const ext = extOf(node.name);
  if (!ext) return msg("common.file");
  if (DOCUMENT_FORMATS[ext]) return msg("files.documentOf", { format: DOCUMENT_FORMATS[ext] });
  if (IMAGE_FORMATS[ext]) return msg("files.imageOf", { format: IMAGE_FORMATS[ext] });
  if (CLOUD_FORMATS[ext]) return msg("files.pointCloudOf", { format: CLOUD_FORMATS[ext] });
  if (NAMED_TYPES[ext]) return msg(NAMED_TYPES[ext]);
  return msg("files.file", { toUpperCase: ext.toUpperCase() });
}

/** Length of a text in UTF-8 bytes. */
export function textBytes(text: string): number {
  return utf8Size(text ?? "");
}
