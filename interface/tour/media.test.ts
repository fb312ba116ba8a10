// The tour's committed clips and stills, as the browser gets them: every
// chapter in both languages, read by Debian's ffprobe and by their JPEG
// headers.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { TOUR } from '../state/domain/setup/tour';
import { clipUrl } from './media';

const publicDir = fileURLToPath(new URL('../public', import.meta.url));
const file = (url: string) => join(publicDir, url);

interface Probe {
  streams: { codec_type: string; codec_name: string; width?: number; height?: number; r_frame_rate?: string; avg_frame_rate?: string }[];
  format: { duration: string; format_name: string };
}

function probe(path: string): Probe {
  const out = execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type,codec_name,width,height,r_frame_rate,avg_frame_rate:format=duration,format_name', '-of', 'json', path], { encoding: 'utf8' });
  return JSON.parse(out) as Probe;
}

/** The frame header of a JPEG: which start-of-frame marker, size and components; and whether it carries a JFIF header. */
function jpegHeader(bytes: Uint8Array): { sof: number; width: number; height: number; components: number; jfif: boolean } | null {
  if (bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  let jfif = false;
  let at = 2;
  while (at + 4 <= bytes.length) {
    if (bytes[at] !== 0xff) return null;
    const marker = bytes[at + 1];
    const length = (bytes[at + 2] << 8) | bytes[at + 3];
    if (marker === 0xe0 && String.fromCharCode(...bytes.subarray(at + 4, at + 8)) === 'JFIF') jfif = true;
    // Start-of-frame markers: C0 to CF except DHT (C4), JPG (C8) and DAC (CC).
    if (marker >= 0xc0 && marker <= 0xcf && ![0xc4, 0xc8, 0xcc].includes(marker)) {
      return { sof: marker, height: (bytes[at + 5] << 8) | bytes[at + 6], width: (bytes[at + 7] << 8) | bytes[at + 8], components: bytes[at + 9], jfif };
    }
    at += 2 + length;
  }
  return null;
}

const clips = ['de', 'en'].flatMap((lang) => TOUR.map((c) => ({ lang, topic: c.id as string })));

describe('tour clips', () => {
  it.each(clips)('$lang/$topic.webm: VP9 only, 960 × 600, 20 fps, 5.9 to 11.9 s', ({ lang, topic }) => {
    const p = probe(file(clipUrl(topic, 'webm', lang)));
    expect(p.format.format_name).toContain('webm');
    expect(p.streams.map((s) => s.codec_type)).toEqual(['video']);
    const [video] = p.streams;
    expect(video).toMatchObject({ codec_name: 'vp9', width: 960, height: 600, r_frame_rate: '20/1' });
    const seconds = Number(p.format.duration);
    expect(seconds).toBeGreaterThanOrEqual(5.9);
    expect(seconds).toBeLessThanOrEqual(11.9);
  });
});

describe('tour stills', () => {
  const stills = [...clips.map((c) => ({ ...c, width: 960, height: 600 })), ...['de', 'en'].map((lang) => ({ lang, topic: 'guide-access', width: 720, height: 578 }))];
  it.each(stills)('$lang/$topic.jpg: baseline JFIF, $width × $height, three components', ({ lang, topic, width, height }) => {
    const header = jpegHeader(readFileSync(file(clipUrl(topic, 'jpg', lang))));
    expect(header).toEqual({ sof: 0xc0, width, height, components: 3, jfif: true });
  });

  it('reads a progressive JPEG as not baseline', () => {
    const progressive = Uint8Array.from([0xff, 0xd8, 0xff, 0xc2, 0x00, 0x11, 0x08, 0x02, 0x58, 0x03, 0xc0, 0x03, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1]);
    expect(jpegHeader(progressive)).toMatchObject({ sof: 0xc2, width: 960, height: 600, components: 3, jfif: false });
  });

  it('the media stay a few megabytes all told', () => {
    let total = 0;
    for (const lang of ['de', 'en']) for (const name of readdirSync(join(publicDir, 'tour', lang))) total += statSync(join(publicDir, 'tour', lang, name)).size;
    expect(total).toBeLessThan(4_500_000);
  });
});
