// The archive bomb both archive tests extract: the browser page and the desktop program must
// refuse it from its central directory, before anything is inflated.
import { Zip, ZipDeflate } from 'fflate';

/** 1 GiB of zeros deflated in pieces: about 1 MB of archive. */
export function zipBomb() {
  const parts = [];
  const zip = new Zip((err, chunk) => {
    if (err) throw err;
    parts.push(chunk);
  });
  const member = new ZipDeflate('Nullen.bin', { level: 9 });
  zip.add(member);
  const piece = new Uint8Array(1024 * 1024);
  for (let i = 0; i < 1024; i++) member.push(piece, i === 1023);
  zip.end();
  return Buffer.concat(parts.map((p) => Buffer.from(p)));
}
