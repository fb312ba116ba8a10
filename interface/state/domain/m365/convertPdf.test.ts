import { describe, expect, it } from "vitest";
import { docxToPdf, type GraphAnswer, type GraphRequest } from "./convertPdf";

function fakeGraph(answers: Record<string, GraphAnswer | Error>) {
  const calls: GraphRequest[] = [];
  const graph = async (req: GraphRequest): Promise<GraphAnswer> => {
    calls.push(req);
    const answer = answers[req.method];
    if (answer instanceof Error) throw answer;
    return answer ?? { status: 204, body: null };
  };
  return { graph, calls };
}

describe("Word to PDF", () => {
  const word = new Uint8Array([80, 75, 3, 4, 255]);

  it("uploads, converts and removes the temporary file", async () => {
    const { graph, calls } = fakeGraph({ PUT: { status: 201, body: { id: "item-1" } }, GET: { status: 200, body: btoa("%PDF-1.7") } });
    const pdf = await docxToPdf(graph, word);
    expect(new TextDecoder().decode(pdf)).toBe("%PDF-1.7");
    expect(calls.map((c) => c.method)).toEqual(["PUT", "GET", "DELETE"]);
    expect(calls[0].path).toMatch(/^\/me\/drive\/root:\/\.drovanta\/tmp\/[0-9a-z]+-[0-9a-z]{6}\.docx:\/content$/);
    expect(calls[0].bodyBase64).toBe(btoa(String.fromCharCode(...word)));
    expect(calls[1]).toMatchObject({ path: "/me/drive/items/item-1/content?format=pdf", responseType: "base64" });
    expect(calls[2].path).toBe("/me/drive/items/item-1");
  });

  it("still deletes the uploaded file when the conversion fails", async () => {
    const { graph, calls } = fakeGraph({ PUT: { status: 201, body: JSON.stringify({ id: "item-2" }) }, GET: { status: 406, body: "" }, DELETE: new Error("offline") });
    await expect(docxToPdf(graph, word)).rejects.toThrow("convert 406");
    expect(calls.map((c) => `${c.method} ${c.path}`).at(-1)).toBe("DELETE /me/drive/items/item-2");
  });

  it.each([
    [{ status: 507, body: { id: "x" } }, "upload 507"],
    [{ status: 201, body: {} }, "upload 201"],
  ])("fails the upload on %j", async (answer, message) => {
    const { graph, calls } = fakeGraph({ PUT: answer });
    await expect(docxToPdf(graph, word)).rejects.toThrow(message);
    expect(calls).toHaveLength(1);
  });
});
