import { describe, expect, it } from 'vitest';
import { initLang, withLang } from '../../shell/lang';
import { statusText } from './ContentsSection';
import { registerFilesViewMessages } from './messages';

registerFilesViewMessages();
await initLang(['en-US']);

describe('full-text state in the contents tip', () => {
  it('shows the host’s missing readers through the message tables, not its German reason', () => {
    const status = { enabled: true, documents: 3, bytes: 2048, pdf: false, ocrMissing: 'tesseract nicht installiert', running: false };
    const en = withLang('en', () => statusText(status));
    expect(en).toContain('PDF reader missing – PDFs are not read');
    expect(en).toContain('Text recognition not available on this device');
    expect(en).not.toContain('tesseract');
    expect(withLang('de', () => statusText(status))).toContain('Texterkennung auf diesem Gerät nicht verfügbar');
    expect(withLang('en', () => statusText({ enabled: false }))).toBe('File contents are not read on this device. Turn on: View › Search file contents');
  });
});
