import { describe, expect, it } from "vitest";
import { LineCutter } from "./lineCutter";

const encoder = new TextEncoder();
const decoder = new TextDecoder();
const joined = (pieces: Uint8Array[]) => decoder.decode(Uint8Array.from(pieces.flatMap((p) => [...p])));

describe("LineCutter", () => {
  // Every way of cutting each text into three chunks gives the text's own lines.
  it.each([
    ["one line", '{"a":1}'],
    ["a text ending with a line feed", '{"a":1}\n{"b":2}\n'],
    ["empty lines and line feeds at both ends", '\n\n{"a":1}\n\n{"b":"zwölf"}\n'],
    ["nothing", ""],
  ])("cuts %s into its lines wherever the chunks end", (_what, text) => {
    const bytes = encoder.encode(text);
    for (let a = 0; a <= bytes.length; a++) {
      for (let b = a; b <= bytes.length; b++) {
        const cutter = new LineCutter();
        for (const chunk of [bytes.subarray(0, a), bytes.subarray(a, b), bytes.subarray(b)]) cutter.push(chunk);
        expect(cutter.end().map(joined), `cut at ${a} and ${b}`).toEqual(text.split("\n"));
      }
    }
  });
});
