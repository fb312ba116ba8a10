// Word to PDF through OneDrive: upload the document into a temporary folder
// of the user's OneDrive, let OneDrive render it as PDF, and remove the
// temporary file again, also when the conversion failed.
import { fromBase64, toBase64 } from "../files/textCodec";

export interface GraphRequest {
  method: string;
  path: string;
  bodyBase64?: string;
  contentType?: string;
  responseType?: "json" | "text" | "base64";
}

export interface GraphAnswer {
  status: number;
  body: unknown;
}

export type GraphCall = (request: GraphRequest) => Promise<GraphAnswer>;

const DOCX = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

function tempName(): string {
  let random = "";
  for (let i = 0; i < 6; i++) random += Math.floor(Math.random() * 36).toString(36);
  return `${Date.now().toString(36)}-${random}.docx`;
}

function itemIdOf(body: unknown): string | undefined {
  let value = body;
  if (typeof value === "string") {
    try {
      value = JSON.parse(value);
    } catch {
      return undefined;
    }
  }
  const id = (value as { id?: unknown } | null)?.id;
  return typeof id === "string" && id ? id : undefined;
}

/** The PDF of a Word document; fails with "upload <status>" or "convert <status>". */
export async function docxToPdf(graph: GraphCall, bytes: Uint8Array): Promise<Uint8Array> {
  const upload = await graph({
    method: "PUT",
    path: `/me/drive/root:/.drovanta/tmp/${tempName()}:/content`,
    bodyBase64: toBase64(bytes),
    contentType: DOCX,
  });
  const itemId = upload.status < 300 ? itemIdOf(upload.body) : undefined;
  if (!itemId) throw new Error(`upload ${upload.status}`);
  try {
    const pdf = await graph({ method: "GET", path: `/me/drive/items/${itemId}/content?format=pdf`, responseType: "base64" });
    if (pdf.status >= 300) throw new Error(`convert ${pdf.status}`);
    return fromBase64(String(pdf.body ?? ""));
  } finally {
    try {
      await graph({ method: "DELETE", path: `/me/drive/items/${itemId}` });
    } catch {
      // The temporary file stays; nothing the user could do about it here.
    }
  }
}
