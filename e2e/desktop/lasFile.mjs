// A LAS point cloud the desktop tests and benchmarks write for the host's summary.

/** A LAS 1.2 file of point format 0: a sloped 60 × 40 m patch, 60 % ground and 40 % high vegetation. */
export function lasFile(count) {
  const header = 227;
  const out = Buffer.alloc(header + count * 20);
  out.write('LASF', 0, 'latin1');
  out[24] = 1;
  out[25] = 2;
  out.writeUInt16LE(header, 94);
  out.writeUInt32LE(header, 96);
  out[104] = 0;
  out.writeUInt16LE(20, 105);
  out.writeUInt32LE(count, 107);
  for (let k = 0; k < 3; k++) {
    out.writeDoubleLE(0.001, 131 + k * 8);
    out.writeDoubleLE([32500, 97000, 480][k], 155 + k * 8);
  }
  // Dense enough that the top view's pixels meet, as in a real scan.
  const cols = 500;
  for (let i = 0; i < count; i++) {
    const x = (i % cols) * (60 / cols);
    const y = Math.floor(i / cols) * (40 / (count / cols));
    const z = 2 + x * 0.2 + Math.sin(y / 4) * 2;
    const at = header + i * 20;
    out.writeInt32LE(Math.round(x / 0.001), at);
    out.writeInt32LE(Math.round(y / 0.001), at + 4);
    out.writeInt32LE(Math.round(z / 0.001), at + 8);
    out[at + 15] = i % 5 < 3 ? 2 : 5;
  }
  out.writeDoubleLE(32560, 179);
  out.writeDoubleLE(32500, 187);
  out.writeDoubleLE(97040, 195);
  out.writeDoubleLE(97000, 203);
  out.writeDoubleLE(496, 211);
  out.writeDoubleLE(480, 219);
  return out;
}
