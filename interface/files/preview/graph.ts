// Thumbnails, content and the web viewer of files that Microsoft 365 keeps,
// over the running sync engine's Graph client. Every failure (no client, no
// answer, another status) gives null and never reaches the user as a message.
import { appLog } from '../../shell/applog';
import { cached } from '../diskCache';
import { graphSync, type GraphTransport } from '../graphSync';
import type { PreviewSource } from './source';

function base64(bytes: Uint8Array): string {
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(bin);
}

function fromBase64(text: string): Uint8Array {
  const bin = atob(text);
  const out = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
  return out;
}

/** Graph's share id of a web address: "u!" and the unpadded base64url of its UTF-8 bytes. */
export function shareId(address: string): string {
  return `u!${base64(new TextEncoder().encode(address)).replace(/=+$/, '').replaceAll('+', '-').replaceAll('/', '_')}`;
}

function transport(): GraphTransport | null {
  return graphSync()?.transport ?? null;
}

/** Whether a signed-in sync engine can answer Graph requests. */
export function hasGraph(): boolean {
  return transport() !== null;
}

async function ask(req: Parameters<GraphTransport['request']>[0]): Promise<{ status: number; headers?: Record<string, string>; body: unknown } | null> {
  const t = transport();
  if (!t) return null;
  try {
    return await t.request(req);
  } catch {
    return null;
  }
}

/** A data address of the large Microsoft 365 thumbnail, kept on disk; null without one. */
export async function graphThumbUrl(source: PreviewSource): Promise<string | null> {
  const url = source.webUrl;
  if (!url || !hasGraph()) return null;
  const got = await cached('thumb2', `${url}@${source.key}`, async () => {
    const a = await ask({ method: 'GET', path: `/shares/${shareId(url)}/driveItem/thumbnails/0/large/content`, responseType: 'base64' });
    if (!a || a.status !== 200 || typeof a.body !== 'string' || !a.body) return null;
    const type = Object.entries(a.headers ?? {}).find(([k]) => k.toLowerCase() === 'content-type')?.[1] ?? '';
    return `data:${/png/i.test(type) ? 'image/png' : 'image/jpeg'};base64,${a.body}`;
  });
  return typeof got === 'string' ? got : null;
}

/** The content of a shared file, or null. */
export async function graphContent(address: string): Promise<Uint8Array | null> {
  const a = await ask({ method: 'GET', path: `/shares/${shareId(address)}/driveItem/content`, responseType: 'base64' });
  if (!a || a.status !== 200 || typeof a.body !== 'string') return null;
  try {
    return fromBase64(a.body);
  } catch {
    return null;
  }
}

const VIEWER_HOSTS = ['.sharepoint.com', '.officeapps.live.com', 'onedrive.live.com'];

/** Whether an address is an https page of Microsoft's SharePoint, Office Online or OneDrive web hosts. */
export function isViewerAddress(address: unknown): address is string {
  if (typeof address !== 'string') return false;
  let u: URL;
  try {
    u = new URL(address);
  } catch {
    return false;
  }
  if (u.protocol !== 'https:' || u.username || u.password) return false;
  const host = u.hostname.toLowerCase();
  return VIEWER_HOSTS.some((s) => (s.startsWith('.') ? host.endsWith(s) && host.length > s.length : host === s || host.endsWith(`.${s}`)));
}

/** The address of Microsoft 365's own viewer of the file, or null (with a warning in the log). */
export async function graphPreviewUrl(address: string): Promise<string | null> {
  const a = await ask({ method: 'POST', path: `/shares/${shareId(address)}/driveItem/preview`, body: {} });
  const got = a && a.status >= 200 && a.status < 300 && a.body && typeof a.body === 'object' ? (a.body as { getUrl?: unknown }).getUrl : undefined;
  if (isViewerAddress(got)) return got;
  appLog('warn', 'preview', `Microsoft-Ansicht nicht verfügbar: HTTP ${a?.status ?? 0}`);
  return null;
}
