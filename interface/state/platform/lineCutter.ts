// A text's lines from its bytes as they come, in chunks.

/**
 * Cuts a text's bytes, chunk by chunk, into its lines without their line feeds, each line the
 * views of the chunks it lies in: nothing is copied. The last line is the rest after the last
 * line feed, empty when the text ends with one.
 */
export class LineCutter {
  readonly lines: Uint8Array[][] = [];
  private pieces: Uint8Array[] = [];

  push(chunk: Uint8Array): void {
    let start = 0;
    for (let i = chunk.indexOf(10); i >= 0; i = chunk.indexOf(10, start)) {
      this.close(chunk.subarray(start, i));
      start = i + 1;
    }
    if (start < chunk.length) this.pieces.push(chunk.subarray(start));
  }

  end(): Uint8Array[][] {
    this.close(new Uint8Array(0));
    return this.lines;
  }

  private close(tail: Uint8Array): void {
    if (tail.length) this.pieces.push(tail);
    this.lines.push(this.pieces);
    this.pieces = [];
  }
}
